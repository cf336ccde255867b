// The search heuristic of a mixed-integer solve: rounds a point, checks it, and otherwise pulls
// the continuous point towards the rounded one with a feasibility-pump distance problem (or
// solves the binaries as complementarity pairs); a point that looks integer-feasible gets a
// fixed-integer solve, whose success is an incumbent. Two equal rounded points in a row are
// perturbed by flips. Re-entrant: requests of the sub-solves are returned.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"

struct MINLPrecord;
struct NODErecord;
struct MIPLCrecord;

struct HEURrecord {
  VPR_context *ctx;
  int32_t state;  // 0 start .. 6 fixed-integer solve, 7 finished
  double *xCurrent;
  double *xRounded;
  double *xPrevRounded;
  double *cRounded;
  double fRounded;
  int32_t numIntVars;
  int32_t numBinVars;
  int32_t numIntInfeas;
  int32_t iter;
  NODErecord *node;
  int32_t outLevel;
  int32_t debugOn;
  FILE *debugFile;
};

HEURrecord *HEURconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, int outLevel,
                          int objGoal, int nodeOutsub, int useWarmStarts, int isMILP,
                          int numIntVars, int numBinVars);
void HEURdestruct(HEURrecord *heur);
NODErecord *HEURgetNode(const HEURrecord *heur);
int HEURgetIter(const HEURrecord *heur);
// A request of a sub-solve (call again), 0 with an integer-feasible point in x, -1 after an
// iteration without one, -2 when the heuristic cannot go on.
int HEURnext(HEURrecord *heur, MINLPrecord *minlp, NODErecord *node, MIPLCrecord *cutStore,
             double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad,
             double *jac, double *hess, double *hessVector, void *userParams, double *absFeasErr,
             double *relFeasErr, double *absOptErr, double *relOptErr);
// dst := xCurrent with every integer variable at its integral value or the nearer of floor and
// ceiling (ties to the floor), clamped into its bounds.
void roundToIntegers(const HEURrecord *heur, double *dst);
// The flips of a repeated rounding: the integer variables with the largest rounding distance
// first, at most 10 + trunc(20 r) of them with r drawn from the seed iter; fixed variables are
// passed over.
void perturbRounded(VPR_context *ctx, int iter, const double *xCurrent, double *xRounded);
