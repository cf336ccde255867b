// Strong branching: at one node, trial solves of the most promising (variable, direction)
// pairs with the variable's bound tightened. Each trial's objective change becomes a
// pseudo-cost observation; a trial branch found infeasible tightens the node's own bounds, and
// crossing tightenings make the node infeasible. SBnext is re-entrant: the evaluation requests
// of a trial solve are returned and the trial resumes on the next call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"

struct MINLPrecord;
struct NODErecord;
struct MIPLCrecord;
struct PseudoCostsRecord;

struct SBrecord {
  VPR_context *ctx;
  int32_t state;  // 0 choose, 1 set up, 2 trial solve under way, 3 finished
  int32_t debugOn;
  FILE *debugFile;
  double relaxObj;
  double *relaxSol;  // n: the node's relaxation point
  int32_t branchInfeasible;
  int32_t nodeInfeasible;
  double *candScore;  // 2n; candidate 2j is (j, down), 2j+1 is (j, up)
  int32_t *candVar;
  int32_t *candDir;  // 1 down (upper bound lowered), 2 up (lower bound raised)
  int32_t *candOrder;  // candidate indices by ascending initial score
  int32_t candPos;
  int32_t numTried;
  int32_t candLimit;
  int32_t numNoImprove;
  int32_t noImproveLimit;
  double bestScore;
  int32_t haveRelaxSol;  // a node's point has been saved into relaxSol
};

SBrecord *SBconstruct(VPR_context *ctx, int debugOn, FILE *debugFile);
void SBdestruct(SBrecord *sb);
// 1 when a candidate list was built, 0 when the node has no relaxation point.
int SBstart(PseudoCostsRecord *pseudoCosts, NODErecord *node, SBrecord *sb);
// A request of the trial solve (call again), 0 after a finished trial with more to come, -1
// when strong branching is over at this node.
int SBnext(SBrecord *sb, MINLPrecord *minlp, PseudoCostsRecord *pseudoCosts, NODErecord *node,
           MIPLCrecord *cutStore, double *x, double *lambda, int evalStatus, double *obj,
           double *c, double *objGrad, double *jac, double *hess, double *hessVector,
           void *userParams, double *absFeasErr, double *relFeasErr, double *absOptErr,
           double *relOptErr);
void SBrestorePoint(const SBrecord *sb, double *x);
int SBbranchInfeasible(const SBrecord *sb);
int SBnodeInfeasible(const SBrecord *sb);
