// Mixed-integer results kept in the context, and the node evaluation record that the evaluation
// dispatch reads in a node sub-context.
#pragma once

#include <cstdint>

struct VPR_context;
struct MINLPrecord;
struct MODELrecord;

struct MipData {
  int32_t unused_;  // fields are added here as the subsystem is built
  double incumbentObj;   // objective of the incumbent (read by the model-building getters)
  double relaxationBnd;  // bound from the relaxations
  double lastNodeObj;    // objective of the last node solved
  MINLPrecord *minlpRecord;  // the driver record while a mixed-integer solve runs
  double improveTolAbs;      // incumbent improvement test: opttolabs at solve start
  double improveTolRel;      // and opttol
  MODELrecord *modelTransformRecord;  // the integer-variable transformation while it runs
};

// The user pointer of a mixed-integer node sub-context. A node marked NLP-F or feasibility pump
// replaces the user objective by the sum of the slack variables that follow the user's variables
// (indices userN .. subN - 1).
struct EvalWrapper {
  int32_t isNLPF;        // 1: NLP-F node
  int32_t isFeasPump;    // 1: feasibility-pump node
  int32_t userN;         // variables of the user problem
  int32_t userM;         // constraints of the user problem
  int32_t subN;          // variables of the node problem
  long long subNnzH;     // Hessian nonzeros of the node problem
  VPR_context *parent;   // the user problem's context
  void *userParams;      // the parent solve's user pointer, handed to the parent's routines
};
