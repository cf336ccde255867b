// NLP branch and bound: the method record and its re-entrant step, the node log line, and the
// reset of a node's integer variables after a failed or untrusted solve.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"

struct MINLPrecord;
struct TREErecord;
struct NODErecord;
struct PseudoCostsRecord;
struct MIPLCrecord;

struct BBrecord {
  VPR_context *ctx;
  MINLPrecord *minlp;
  int32_t state;  // 0 first call .. 9 ended
  int32_t debugOn;
  FILE *debugFile;
  TREErecord *tree;
  NODErecord *node;  // node being processed
  MIPLCrecord *cuts;
  PseudoCostsRecord *pseudoCosts;
  void *sb;     // strong-branching record (SBrecord; NULL when not used)
  void *round;  // node-rounding record (ROUNDrecord)
  double *workLoBnds;
  double *workUpBnds;
  int32_t roundingStarted;
  int32_t nodeIntInfeas;  // -1 until known
  int32_t strongStarted;
  int32_t strongDone;
};

BBrecord *BBconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, MINLPrecord *minlp,
                      TREErecord *tree, PseudoCostsRecord *pseudoCosts, MIPLCrecord *cuts,
                      double *workLoBnds, double *workUpBnds);
void BBdestruct(BBrecord *bb);
int BBsolve(BBrecord *bb, double *x, double *lambda, int evalStatus, double *obj, double *c,
            double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);

// Moves every integer variable to the middle of its bounds at the node; continuous variables,
// and integer variables with an infinite bound at the node, keep their values.
void resetVarsAfterFailure(BBrecord *bb, NODErecord *node, double *x);
// One line of the node log (kind 0 plain, 1 pruned, 2 fixed-integer solve, 3 final line).
void printNodeIter(BBrecord *bb, int numIntInfeas, int status, int kind, double f);
