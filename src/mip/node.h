// Node records of the mixed-integer search tree: place in the tree, branching decision,
// relaxation result and, while its sub-problem is solved, the node's sub-context.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"
#include "mip/gub.h"
#include "mip/mip.h"

enum NodeTreeStatus : int32_t {
  NODE_STATUS_NONE = 0,
  NODE_STATUS_BRANCHED = 1,
  NODE_STATUS_INTEGER_FEASIBLE = 2,
  NODE_STATUS_BOUND_NOT_GOOD_ENOUGH = 3,
  NODE_STATUS_INFEASIBLE = 4,
  NODE_STATUS_ERROR = 5,
};

struct NODErecord {
  int32_t memRefNum;
  int32_t isUnused;
  NODErecord *parent;
  NODErecord *child1;
  NODErecord *child2;
  int32_t treeStatus;
  int32_t treeLevel;
  int32_t hasRelaxationSol;
  double relaxationObj;
  double *relaxationSol;
  int32_t *relaxationVarStatus;
  int32_t *relaxationConStatus;
  int32_t numSolVars;
  int32_t numSolCons;
  int32_t objGoal;
  int32_t hasRelaxationBound;
  double relaxationBound;
  int32_t child1Status;
  int32_t child2Status;
  double child1Bound;
  double child2Bound;
  int32_t nBranchDecType;  // 0 none, 1 one variable, 2 GUB, 3 bound list
  int32_t branchVar;
  int32_t branchDir;
  double branchLoBnd;
  double branchUpBnd;
  int32_t gubNumber;
  int32_t gubConNumber;
  int32_t numGubVarsZero;
  int32_t *gubVarsZero;
  int32_t numGubVarsOne;
  int32_t *gubVarsOne;
  int32_t numFixedVars;
  int32_t fixedVarsAlloc;
  int32_t *fixedVarIndex;
  double *fixedVarValue;
  int32_t numVarBounds;
  int32_t varBoundsAlloc;
  int32_t *varBoundIndex;
  int32_t *varBoundType;
  double *varBoundValue;
  int32_t isNLP;
  int32_t isNLPF;
  int32_t isFixedInt;
  int32_t isFeasPump;
  int32_t isSBranch;
  int32_t isMPEC;
  int32_t isResolvingHQG;
  double *resolvingHQGx;
  int32_t warmStarted;
  int32_t mipDebug;
  int32_t mipOutsub;
  FILE *debugFile;
  int32_t isMILP;
  EvalWrapper *evalWrapper;
  VPR_context *subContext;
  double *subX;
  double *subLambda;
  double *subC;
  double *subObjGrad;
  double *subJac;
  double *subHess;
  double *subHessVector;
  double *appClbkX;
  double *appClbkY;
  // The mixed-integer context whose armed error exit every allocation of the node's own data
  // goes through (never a sub-context, whose error exit is not armed outside its own solve).
  // Kept across recycling.
  VPR_context *ctx;
};

// Life cycle.
NODErecord *NODEconstruct(VPR_context *ctx, int memRefNum, int mipDebug, FILE *debugFile,
                          int isMILP);
void NODEallocateForUse(NODErecord *node, NODErecord *parent, int objGoal, int mipOutsub);
void freeAsUnused(NODErecord *node, int freeSubContext);
void NODEdestruct(NODErecord *node, int freeSubContext);
void NODEsetTreeStatus(int status, NODErecord *node);
void NODEfreeVC(NODErecord *node);

// Accessors.
int NODEisUnused(const NODErecord *node);
int NODEgetMemRefNum(const NODErecord *node);
NODErecord *NODEgetParent(const NODErecord *node);
NODErecord *NODEgetChild1(const NODErecord *node);
NODErecord *NODEgetChild2(const NODErecord *node);
void NODEsetChild1(NODErecord *child, NODErecord *node);
void NODEsetChild2(NODErecord *child, NODErecord *node);
int NODEisRoot(const NODErecord *node);
int NODEgetTreeStatus(const NODErecord *node);
int NODEgetTreeLevel(const NODErecord *node);
double NODEgetRelaxationObj(const NODErecord *node);
void NODEsetWarmStarted(NODErecord *node, int value);
int NODEgetBranchDec1V(const NODErecord *node);
int NODEgetBranchDir1V(const NODErecord *node);
double NODEgetBranchLoBnd1V(const NODErecord *node);
double NODEgetBranchUpBnd1V(const NODErecord *node);

// Branching decisions.
void NODEsetBranchDec1V(NODErecord *node, VPR_context *ctx, int var, int dir, const double *xLo,
                        const double *xUp, double lo, double up, const GUBrecord *gubs);
void NODEsetBranchDecGub(NODErecord *node, VPR_context *ctx, int gubNumber, int gubConNumber,
                         int numZero, const int *zeroVars, int numOne, const int *oneVars);
void NODEsetBranchDecSB(NODErecord *node);
void NODEaddVarBound(NODErecord *node, VPR_context *ctx, int var, int type, double value);
void addFixedVarToNode(NODErecord *node, VPR_context *ctx, int var, double value);

// Bounds along the path to the root.
double getVarLoBndHere(const NODErecord *node, int var);
double getVarUpBndHere(const NODErecord *node, int var);
int isVarInBranchDecHere(const NODErecord *node, int var);
double NODEgetVarLoBnd(const NODErecord *node, const double *xLo, int var);
double NODEgetVarUpBnd(const NODErecord *node, const double *xUp, int var);
int NODEisVarFullyBranched(const NODErecord *node, int var);
void modifyVarBoundsWithAncestors(const NODErecord *node, int n, double *lo, double *up);
int NODEgetVarsGubSetMembership(const NODErecord *node, int gubNumber, int var);

// Branch rows of GUB decisions.
void getSizeForBranchCons(const NODErecord *node, int *numRows, int64_t *numNnz);
void appendBranchConstraints(const NODErecord *node, int firstRow, int64_t firstNnz, int *cType,
                             double *cLo, double *cUp, int *jacIndexCons, int *jacIndexVars);

// Relaxation results and bounds.
void NODEsetRelaxationSol(const double *x, NODErecord *node, double obj);
int NODEgetRelaxationSol(const NODErecord *node, double *xOut);
double NODEgetRelaxationBound(const NODErecord *node);
void NODEsetRelaxationBound(NODErecord *node, double value);
void NODEsetRelaxationBoundImpossible(NODErecord *node);
void NODEpropagateBoundUpTheTree(NODErecord *node);

// HQG re-solve marks.
void NODEsetIsResolvingHQG(const double *x, VPR_context *ctx, NODErecord *node);
int NODEisResolvingSameHQG(const double *x, VPR_context *ctx, const NODErecord *node);

// Warm start.
void NODEinitForWarmStart(VPR_context *subContext, EvalWrapper *evalWrapper, double *subX,
                          double *subLambda, double *subC, double *subObjGrad, double *subJac,
                          double *subHess, double *subHessVector, double *appClbkX,
                          double *appClbkY, NODErecord *node);
VPR_context *NODEgetVC(NODErecord *node, EvalWrapper **evalWrapper, double **subX,
                       double **subLambda, double **subC, double **subObjGrad, double **subJac,
                       double **subHess, double **subHessVector, double **appClbkX,
                       double **appClbkY);

// Solves the node's prepared sub-context and returns its return code (a new-point request
// becomes -502). x (n), obj and c (m) receive the application part of the result; lambda (m + n)
// may be NULL. The trailing outputs receive the sub-solve's LP iterations, its final errors and
// its evaluation time.
int NODEsolveRelaxation(NODErecord *node, double *x, double *lambda, int evalStatus, double *obj,
                        double *c, void *userParams, int *lpIters, double *absFeasErr,
                        double *relFeasErr, double *absOptErr, double *relOptErr,
                        float *evalTime);

// User node routine and debug output.
int NODEcallback(VPR_context *ctx, NODErecord *node, void *userParams);
void NODEprintVorpexResults(const NODErecord *node, FILE *file);
void NODEdump(FILE *file, const NODErecord *node, const char *title);
