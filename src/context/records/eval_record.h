// The evaluation work record of the context (eval/eval.h holds its release).
//
// The context record embeds it by value. The context sits at the bottom of the system and includes
// no header of a folder above it, so the declaration lives here.
#pragma once

#include <cstdint>

struct FinDiffMap;

struct EvalData {
  // Objective gradient (n) and Jacobian (nnzJ; least squares lsqNnzJ) returned by the last
  // combined evaluation when eval_fcga is on (model-building contexts).
  double *fcgaObjGrad;
  double *fcgaJac;

  // Finite differences: the thread-count line has been printed (never cleared), and the map from
  // each variable to its Jacobian entries in the context's pattern (built on first use).
  int32_t fdMessagePrinted;
  FinDiffMap *fdMap;

  // Derivative checker: work arrays (row values, gradient, Jacobian) shared by both entries.
  double *dcRows;
  double *dcGrad;
  double *dcJac;
  // Reverse communication of VPR_check_first_ders: state (0 idle, 1, 2, 3), perturbed
  // variable, method (1 forward, 2 central), saved objective, saved coordinate, divisor.
  int32_t dcState;
  int32_t dcVarIndex;
  int32_t dcMethod;
  double dcObj;
  double dcSavedX;
  double dcDivisor;
  // Set when a check met a value that is not a finite number (NaN or infinite).
  int32_t dcNonFinite;
};
