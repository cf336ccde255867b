// The hybrid method: an LP/NLP-based branch and bound whose master LP (the n variables and
// eta, which carries the objective) holds the linear rows and outer-approximation cuts taken
// at NLP solutions. Re-entrant like the driver: HQGsolve returns the evaluation requests it
// needs, or those of its sub-solves, and resumes from its state on the next call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"

struct MINLPrecord;
struct TREErecord;
struct NODErecord;
struct PseudoCostsRecord;
struct MIPLCrecord;
struct ROUNDrecord;

struct HQGrecord {
  VPR_context *ctx;
  MINLPrecord *minlp;
  int32_t state;  // 0 at construction, 17 when finished
  int32_t debugOn;
  FILE *debugFile;
  TREErecord *tree;
  NODErecord *currentNode;
  MIPLCrecord *cuts;
  PseudoCostsRecord *pseudoCosts;  // kept, not read
  ROUNDrecord *roundRecord;
  double *workLoBnds;
  double *workUpBnds;
  int32_t roundingStarted;
  int32_t lastIinf;  // -1 while the current node's master is built or solved
  MIPLCrecord *masterStore;
  int32_t numNonlinCons;
  int32_t numNonlinNnz;
  int32_t fixedImproved;
  // The evaluation asked for at the point of a fixed-integer or feasibility NLP failed: the
  // values in obj, c, objGrad and jac are not those of the point, so no cut is taken from them.
  int32_t evalFailed;
  // The master solution that gave the current node's integer assignment (n): the next
  // master's start when the NLP point the cuts were taken at lies at or beyond bndrange.
  double *masterX;
  // The point handed back when the method ends without an incumbent (n): the root relaxation's
  // solution moved into the variables' bounds, with f and c there once they are known.
  double *fallbackX;
  double *fallbackC;
  double fallbackObj;
  int32_t fallbackState;  // 0 no point kept yet, 1 fallbackX kept, 2 with its f and c
  int32_t fallbackMoved;  // fallbackX differs from the root point evaluated at the start
  int32_t finalCode;      // the code returned after the evaluation at fallbackX
};

HQGrecord *HQGconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, MINLPrecord *minlp,
                        TREErecord *tree, PseudoCostsRecord *pseudoCosts, MIPLCrecord *cuts,
                        double *workLoBnds, double *workUpBnds);
void HQGdestruct(HQGrecord *hqg);
int HQGsolve(HQGrecord *hqg, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);

// One cut pass into masterStore: feasMode 0 linearizes the objective (unless it is linear) and
// the nonlinear rows with a nonzero multiplier at x, feasMode 1 the nonlinear rows violated at
// x (a NaN value counts as violated). obj, c, objGrad and jac are the values at x.
void addValidIneqs(VPR_context *ctx, HQGrecord *hqg, int feasMode, const double *x,
                   const double *lambda, const double *c, double obj, const double *objGrad,
                   const double *jac, MIPLCrecord *masterStore);

// One line of the method's node log (kind 0 plain, 1 pruned, 2 fathomed, 3 re-queued, 4 fixed
// NLP infeasible, 5 final line).
void printNodeIter(HQGrecord *hqg, int iinf, int rc, int kind, double obj);
