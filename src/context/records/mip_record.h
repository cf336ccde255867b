// Mixed-integer results kept in the context (mip/mip.h holds the node evaluation record).
//
// The context record embeds it by value. The context sits at the bottom of the system and includes
// no header of a folder above it, so the declaration lives here.
#pragma once

#include <cstdint>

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
