// Evaluation work of the context: the combined-evaluation arrays, the finite-difference state and
// the derivative checker's work arrays and reverse-communication state.
#pragma once

#include <cstdint>

struct VPR_context;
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

// Releases the evaluation work (finite differences, combined evaluations, checker).
void evalFreeArrays(VPR_context *ctx);
