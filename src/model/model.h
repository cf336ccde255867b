// The model record of the model-building interface (one per model-building context) and the
// records passed to its evaluation callbacks.
#pragma once

#include <cstdint>

struct VPR_context;
struct VXCB;
struct VXLIN;
struct VXQUAD;
struct VXCONIC;

struct VXMOD {
  VPR_context *ctx;      // owning context
  VXCB **cbList;         // evaluation-callback structures in registration order
  VXCONIC **conicList;   // L2-norm records
  VXLIN *lin;            // linear structure
  VXQUAD *quad;          // quadratic structure
  int32_t varsAdded;
  int32_t consAdded;
  int32_t rsdsAdded;
  int32_t numVars;
  int32_t numCons;
  int32_t numRsds;
  int32_t numConics;     // L2-norm constraints
  int32_t numCallbacks;  // entries of cbList
  int32_t fdKinds;       // finite-difference kinds in use: bit 1 forward, bit 2 central
  int32_t userDerivs;    // 1 when some callback supplies first derivatives, or none exists
  double *objConstant;   // constant term of the objective
};
