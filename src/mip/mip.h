// Mixed-integer results kept in the context.
#pragma once

#include <cstdint>

// The node evaluation record (EvalWrapper) is read by the evaluation dispatch.
#include "eval/subcontext.h"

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
