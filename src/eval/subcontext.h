// What the evaluation dispatch reads of the sub-contexts that the mixed-integer solver and the
// parallel solve drivers create: the records they receive as their user pointer, the drivers'
// stop flag and feasible flags with their atomic access, and the drivers' time-limit tests, which
// a sub-context runs before it evaluates.
#pragma once

#include <cstdint>
#include <cstdio>

struct VPR_context;

// The user pointer and output target of a tuner, multi-algorithm or multistart sub-context; its
// first member is the address of the parent context.
struct SubsolveOutput {
  VPR_context *parentCtx;
  int32_t parentDebug;   // the parent's debug at thread start
  int32_t parentOutlev;  // the parent's outlev at thread start; 0 once a sub-solve log failed
  FILE *logFile;         // the open per-sub-solve log, else NULL
  // The run's flag that switches the sub-solve logs off after a log could not be opened (read
  // and written atomically; the parent's own output option is never written by a worker).
  int32_t *logsOff;
  // Prints text on the parent inside the driver's output section (messages and traces of the
  // parent's evaluation dispatch for the forwarded evaluations).
  void (*printOnParent)(VPR_context *parent, const char *text);
};

// The stop flag stopSubsolves of a running driver and the feasible flags: they only go from 0 to
// 1 during a run and are read outside any lock, hence atomic access.
inline int32_t atomicRead(const int32_t *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
inline void atomicRaise(int32_t *flag) { __atomic_store_n(flag, 1, __ATOMIC_RELEASE); }
inline void atomicClear(int32_t *flag) { __atomic_store_n(flag, 0, __ATOMIC_RELEASE); }

// Time-limit tests on the parent context of a running driver: 0 while both of the driver's limits
// hold; otherwise the parent's stopSubsolves := 1 and the result is -401 when the driver has
// found a feasible solve, else -411.
int checkTimeLimitTuner(VPR_context *parent);
int checkTimeLimitMA(VPR_context *parent);
int checkTimeLimitMS(VPR_context *parent);

// The user pointer of a mixed-integer node sub-context (its evaluation wrapper). Layout of a node
// sub-problem: the n application variables first, then the kind's extra variables; the m
// application rows first (NLP kinds), then the kind's rows, then the GUB branch rows, then the
// cut rows (subM - Mcut .. subM - 1). The evaluation dispatch of a model-building node
// sub-context reads the leading fields: an NLP-F or feasibility-pump node replaces the user
// objective by the sum of the variables n .. subN - 1.
struct NODErecord;
struct MIPLCrecord;
struct EvalWrapper {
  int32_t isNLP;       // 1 NLP kinds, 0 the hybrid method's master LP
  int32_t isNLPF;      // feasibility problem with slacks
  int32_t isFixedInt;  // integer variables fixed
  int32_t isFeasPump;  // feasibility-pump problem
  int32_t isMPEC;      // binaries as complementarity pairs
  int32_t n;           // application variables
  int32_t m;           // application constraints
  int64_t nnzJ;        // application Jacobian nonzeros
  int64_t nnzH;        // application Hessian nonzeros
  int32_t subN;        // sub-problem variables
  int32_t subM;        // sub-problem constraints
  int64_t subNnzJ;
  int64_t subNnzH;
  int32_t numBranchRows;  // GUB branch rows (set by the builder)
  int64_t numBranchNnz;   // their Jacobian entries (set by the builder)
  NODErecord **nodeCell;  // the node that created the wrapper
  VPR_context *parent;    // the mixed-integer context (set by the builder)
  double *x;              // n: application part of the sub-solve's point (the node's appClbkX)
  double *lambda;         // m + n: application multipliers (the node's appClbkY)
  MIPLCrecord **masterCell;  // the hybrid method's master store
  MIPLCrecord **cutCell;     // the cut store
  int32_t mipDebug;
  int32_t mipOutsub;
  int32_t mipOutlevel;
  int32_t isRoot;  // 1 only for the root node's relaxation
  FILE *debugFile;
  void *userParams;  // the parent solve's user pointer, handed to the parent's routines
};
