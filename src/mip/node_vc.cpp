// The node sub-context: createNewVorpex, the node evaluation routines of a classic parent, the
// output routine, the classic sub-problem loader and the branch rows.
#include "mip/node_vc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "eval/evaluation.h"
#include "mip/lcstore.h"
#include "mip/node.h"
#include "model/model.h"
#include "model/vx_api.h"
#include "options/options_snapshot.h"
#include "platform/platform.h"

namespace {

// Supplies the sub-context in which a node's continuous problem is solved, and the callbacks that
// evaluate it. createNewVorpex keeps or makes the context with its wrapper and options. During the
// solve an NLP callback copies the application's part of the point, calls the parent's evaluation
// through parentEval and then writes slack terms, branch rows and cut rows around the parent's
// results; for the master LP the values come from the stores alone. The shared state is
// EvalWrapper, whose cells lead to the node and the stores, so its counts must match the rows the
// builders loaded.
const MIPLCrecord *cutsOf(const EvalWrapper *w) { return w->cutCell ? *w->cutCell : nullptr; }
const MIPLCrecord *masterOf(const EvalWrapper *w) {
  return w->masterCell ? *w->masterCell : nullptr;
}
int cutRows(const EvalWrapper *w) {
  const MIPLCrecord *s = cutsOf(w);
  return s ? MIPLCgetM(s) : 0;
}
int64_t cutNnz(const EvalWrapper *w) {
  const MIPLCrecord *s = cutsOf(w);
  return s ? MIPLCgetNNZ(s) : 0;
}
bool isIntegerType(int t) { return t == 1 || t == 2; }

// ---------------------------------------------------------------------------------------------
// The point of one evaluation. On the solving thread the wrapper's buffers receive it; a worker
// thread of the sub-solve (parallel finite differences) gets buffers of its own, so that two
// evaluations of the same node never share them. Those are taken without the error exit, which
// belongs to the parent's solving thread: a shortage is reported by the routine as -503.
// ---------------------------------------------------------------------------------------------
double *scratchDoubles(VPR_context *owner, size_t count) {
  // The countdown is atomic because several worker threads can come here at once. Set to 3, it
  // lets two allocations through and fails the third; at 0 the hook is off.
  if (owner && __atomic_load_n(&owner->testAllocCountdown, __ATOMIC_SEQ_CST) > 0 &&
      __atomic_sub_fetch(&owner->testAllocCountdown, 1, __ATOMIC_SEQ_CST) == 0)
    return nullptr;  // test hook: this allocation fails
  // A count of 0 still asks for one element, so null can only mean that memory ran out.
  return static_cast<double *>(calloc(count > 0 ? count : 1, sizeof(double)));
}

// Holds either the wrapper's buffers, which it must not free, or a pair of its own that the
// destructor releases; own tells the two apart.
struct PointBuffers {
  double *x = nullptr;
  double *lambda = nullptr;
  bool own = false;
  ~PointBuffers() {
    if (own) {
      free(x);
      free(lambda);
    }
  }
  // false: scratch memory not available.
  bool take(EvalWrapper *w) {
    // Outside a parallel team the wrapper's buffers are enough. Inside one, or if they are not
    // set, the evaluation goes on with its own pair.
    if (platformOmpNumThreads() <= 1 && w->x && w->lambda) {
      x = w->x;
      lambda = w->lambda;
      return true;
    }
    // Set before the allocations, so that x is released by the destructor when lambda cannot be
    // had.
    own = true;
    x = scratchDoubles(w->parent, (size_t)std::max(w->n, 0));
    lambda = x ? scratchDoubles(w->parent, (size_t)std::max(w->n + w->m, 0)) : nullptr;
    return x && lambda;
  }
};

// Copies the application part of the sub-solve's point (and multipliers) into the buffers.
void copyPoint(const EvalWrapper *w, int subM, const double *x, const double *lambda,
               PointBuffers &b) {
  if (w->n > 0) memcpy(b.x, x, sizeof(double) * (size_t)w->n);
  if (lambda) {
    for (int j = 0; j < w->m; j++) b.lambda[j] = lambda[j];
    // The sub-solve keeps bound multipliers behind its subM rows, the application behind its m
    // rows: with m = 3 and subM = 5, lambda[5] goes to b.lambda[3]. Multipliers of added rows and
    // variables are dropped.
    for (int i = 0; i < w->n; i++) b.lambda[w->m + i] = lambda[subM + i];
  } else if (w->n + w->m > 0) {
    // Without multipliers the buffer is zeroed, as it may still hold those of an earlier
    // evaluation.
    memset(b.lambda, 0, sizeof(double) * (size_t)(w->n + w->m));
  }
}

// Runs f for the parent, inside the named critical section unless the parent allows concurrent
// evaluations. Nothing thrown by the parent's dispatch leaves the section or this routine.
template <class F>
int parentEval(const EvalWrapper *w, F &&f) {
  int r = 0;
  // Exceptions are turned into codes inside the lambda because OpenMP does not let one leave a
  // critical region.
  auto guarded = [&] {
    try {
      r = f();
    } catch (const VprFatal &e) {
      r = e.code;
    } catch (const std::bad_alloc &) {
      r = VPR_RC_MEMORY_EXHAUSTED;
    } catch (...) {
      r = VPR_RC_INTERNAL_FAILURE;
    }
  };
  // A named critical section is one lock for the whole process, so with par_concurrent_evals at 0
  // evaluations from different nodes and threads also wait for each other.
  if (w->parent->opt.par_concurrent_evals == 0) {
#pragma omp critical(evalsminlp)
    guarded();
  } else {
    guarded();
  }
  return r;
}

// The rows and Jacobian entries every NLP kind ends with: branch rows, cut rows.
void branchAndCutValues(const EvalWrapper *w, int subM, const double *x, double *c, double *jac) {
  const MIPLCrecord *cuts = cutsOf(w);
  evalBranchConstraints(1, w, x, c, jac);
  // Cut rows are the last ones, so their start is found by counting back from subM.
  if (cuts && c) MIPLCevalC(cuts, x, c + (subM - MIPLCgetM(cuts)));
}
// Branch entries come first, then the cut entries at the tail of the array. Both are found by
// counting back from subNnzJ, which makes this independent of how many entries the kind itself
// added.
void branchAndCutJacobian(const EvalWrapper *w, const double *x, double *jac) {
  const MIPLCrecord *cuts = cutsOf(w);
  evalBranchConstraints(2, w, x, nullptr, jac);
  if (cuts && jac) MIPLCappendJacValues(cuts, w->subNnzJ - MIPLCgetNNZ(cuts), jac);
}

// A failed user routine fails the sub-solve; a user's request to stop and exhausted memory
// pass through unchanged, so that they end the whole search rather than one node.
int routineFailure(int code) {
  // Anything else, including a return of 0 where 1 means success, becomes VPR_RC_CALLBACK_FAILURE.
  return code == VPR_RC_MEMORY_EXHAUSTED || code == VPR_RC_USER_STOP ? code
                                                                      : VPR_RC_CALLBACK_FAILURE;
}

}  // namespace

// Classifies row j as 0 free, 1 lower bound only, 2 upper bound only, 3 range or 4 equality.
// Bounds 2 and 2 give 4, a lower bound of 0 alone gives 1. The builder sizes slacks with it and
// the evaluators walk them with it, so the answer for a row must not change between load and
// solve.
int nodeRowBoundKind(const VPR_context *parent, int j) {
  const ProblemData &p = parent->prob;
  const TransformData &t = parent->tr;
  // The internal types are used only when their row count equals the application's; otherwise
  // index j could mean another row.
  if (t.cBndTypeInternal && t.mInternal == p.m) return t.cBndTypeInternal[j];
  if (p.cBndType) return p.cBndType[j];
  const bool lo = p.cLoBnds[j] > -VPR_INFBOUND, up = p.cUpBnds[j] < VPR_INFBOUND;
  if (lo && up) return p.cLoBnds[j] == p.cUpBnds[j] ? 4 : 3;
  return lo ? 1 : up ? 2 : 0;
}

// ---------------------------------------------------------------------------------------------
// createNewVorpex
// ---------------------------------------------------------------------------------------------

// Option adjustments of a node's sub-context, in order (later ones override earlier ones).
static void adjustOptions(VPR_context *parent, VPR_context *sub, int subN, int subM, int isRoot,
                          const NODErecord *node) {
  const OptionValues &po = parent->opt;
  OptionValues &so = sub->opt;
  // A root node is also used for pump, fixed-integer and NLP-F problems, and these must not
  // inherit restarts or LP dumps.
  const bool rootRelaxation = NODEisRoot(node) && node->isNLP != 0 && node->isFeasPump == 0 &&
                              node->isNLPF == 0 && node->isFixedInt == 0;
  // 1. Restarts and LP dumps only for the root's own relaxation.
  so.restarts = rootRelaxation ? po.restarts : 0;
  so.act_lpdumpmps = rootRelaxation ? po.act_lpdumpmps : 0;
  // 2. Crossover iterations.
  if (node->isMILP == 1 || (NODEisRoot(node) && (int64_t)subN + subM <= 2999))
    so.bar_maxcrossit = std::max(5, po.bar_maxcrossit);
  // 3. Multistart: the copied options carry the parent's, but a node solve runs one only where
  // it is set below (the MPEC node); a multistart in every node would multiply each sub-solve
  // and make it report its best start's verdict as the node's.
  so.ms_enable = 0;
  // MPEC node.
  if (node->isMPEC == 1) {
    so.bar_penaltycons = 1;
    so.ms_enable = 1;
    so.ms_maxsolves = 1;
    so.ms_terminate = 2;
    so.maxit = 1000;
  }
  // 4. Strong-branching trials; every other node makes no simplex iterations of its own.
  const int strongIt = po.mip_strong_maxit > 0 ? po.mip_strong_maxit : 1;
  // The strong-branching limit goes to the iteration kind that does the work: simplex iterations
  // for MILP nodes, with maxit at 10, and maxit itself for NLP nodes.
  if (node->isSBranch == 1) {
    if (node->isMILP == 1) {
      so.simplex_maxit = strongIt;
      so.maxit = 10;
    } else {
      so.simplex_maxit = 0;
      so.maxit = strongIt;
    }
  } else {
    so.simplex_maxit = 0;
  }
  // 5. Checks and refinement.
  so.bar_refinement = 1;
  so.datacheck = 0;
  so.derivcheck = 0;
  // 6. Presolve.
  so.presolve = (node->isMILP == 1 && node->isFeasPump != 1) ? 0 : po.presolve;
  // 7. Algorithm.
  if (NODEisRoot(node))
    so.algorithm = node->isNLP == 1 ? po.mip_rootalg : node->isNLP == 0 ? po.mip_lpalg : po.mip_nodealg;
  else
    so.algorithm = node->isNLP == 0 ? po.mip_lpalg : po.mip_nodealg;
  // Placed after the choice above because a warm start overrides it at the root and below.
  if (node->warmStarted == 1) so.algorithm = 3;
  // 8. Output.
  const bool rootLog = isRoot == 1 && po.mip_outlevel > 2;
  // With mip_outsub 0 a sub-solve is silent unless it is the root relaxation and mip_outlevel
  // exceeds 2. Value 2 lifts the quiet set-up for every node, other values only for that root
  // case.
  if (po.mip_outsub == 0) {
    so.debug = 0;
    if (rootLog) {
      sub->quietSetup = 0;
    } else {
      so.outlev = 0;
      sub->quietSetup = 1;
    }
  } else if (po.mip_outsub == 2) {
    sub->quietSetup = 0;
  } else {
    sub->quietSetup = rootLog ? 0 : 1;
  }
  // 9. What is left of the mixed-integer time limits.
  const double cpuLeft = po.mip_maxtimecpu - getElapsedTimeCPU(parent->timers, CPU_TIMER_MIP);
  const double realLeft = po.mip_maxtimereal - getElapsedTime(parent->timers, TIMER_MIP);
  // A node may use the smaller of its own limit and what the search has left: with a search limit
  // of 100 seconds, 70 spent and a node limit of 50, it gets 30.
  so.ms_maxtime_cpu = std::min(po.ms_maxtime_cpu, cpuLeft);
  so.maxtimecpu = std::min(po.maxtimecpu, cpuLeft);
  so.ms_maxtime_real = std::min(po.ms_maxtime_real, realLeft);
  so.maxtime_real = std::min(po.maxtime_real, realLeft);
  // 10. Root flag.
  sub->isRootNode = NODEisRoot(node) ? 1 : 0;
  // 11. Feasibility pump.
  if (node->isFeasPump == 1) {
    so.honorbnds = 1;
    so.presolve = 1;
  }
}

// Returns 1 when the node has a usable sub-context and 0 when one cannot be made or a callback
// cannot be registered. It loads no problem data except the copy of a model-building parent;
// bounds, rows and start are the builder's work. The node's kind flags must be set before the
// call.
int createNewVorpex(VPR_context *parent, int subN, int subM, int64_t subNnzJ, int64_t subNnzH,
                    int isRoot, NODErecord *node) {
  const ProblemData &p = parent->prob;
  VPR_context *sub = nullptr;
  if (node->warmStarted == 1 && node->subContext) {
    sub = node->subContext;
  } else {
    NODEfreeVC(node);
    EvalWrapper *w = nullptr;
    // Allocated straight into the node's field, so the node already holds the pointer if a later
    // allocation leaves through the parent's error exit.
    vpr_malloc_typed(parent, &node->evalWrapper, 1);
    w = node->evalWrapper;
    vpr_malloc_typed(parent, &w->nodeCell, 1);
    vpr_malloc_typed(parent, &w->masterCell, 1);
    vpr_malloc_typed(parent, &w->cutCell, 1);
    w->isNLP = node->isNLP;
    w->isNLPF = node->isNLPF;
    w->isFixedInt = node->isFixedInt;
    w->isFeasPump = node->isFeasPump;
    w->isMPEC = node->isMPEC;
    // n, m, nnzJ and nnzH are the application's sizes, the sub fields those of the enlarged
    // problem. The evaluators find the added part as the difference, for instance slacks at n to
    // subN - 1.
    w->n = p.n;
    w->m = p.m;
    w->nnzJ = p.nnzJ;
    w->nnzH = p.nnzH;
    w->subN = subN;
    w->subM = subM;
    w->subNnzJ = subNnzJ;
    w->subNnzH = subNnzH;
    w->mipDebug = node->mipDebug;
    w->mipOutsub = node->mipOutsub;
    w->debugFile = node->debugFile;
    w->mipOutlevel = parent->opt.mip_outlevel;
    w->isRoot = isRoot;
    *w->nodeCell = node;
    // The wrapper given here is what minlpPuts gets back as its second argument, and the
    // evaluation callbacks also cast their user pointer to it. It must therefore live as long as
    // the sub-context.
    sub = parent->isModelApi ? vx_new_puts_subproblem(minlpPuts, w, SUBCTX_MINLP_NODE)
                             : VPR_new_puts_subproblem(minlpPuts, w, SUBCTX_MINLP_NODE);
    if (!sub) return 0;
    node->subContext = sub;
    // NLP kinds start from a copy of the parent's model and add only their extra parts; the master
    // LP shares no rows with it and starts without the copy.
    if (parent->isModelApi && node->isNLP != 0) vx_copy_problem(parent, sub, 0);
    copyNondefaultOptions(parent, sub);
    copyNondefaultParallelOptions(parent, sub);
  }
  // Runs for kept contexts as well, since the time left and the kind flags differ from solve to
  // solve, whereas the parent's options are copied only once.
  adjustOptions(parent, sub, subN, subM, isRoot, node);
  vpr_printf(sub, "\n");
  vpr_printf(sub, "*************************************************************************\n");
  vpr_printf(sub, "**  Beginning solve of a continuous subproblem\n");
  vpr_printf(sub, "*************************************************************************\n");
  vpr_printf(sub, "\n");
  if (node->warmStarted == 1) return 1;
  if (!sub->isModelApi) {
    // A callback is registered only where the parent has one, so that the sub-solve does not
    // expect derivatives the application cannot give.
    if ((parent->func_callback || parent->func_callback64) &&
        VPR_set_func_callback64(sub, minlpCallbackFC) != 0)
      return 0;
    if ((parent->grad_callback || parent->grad_callback64) &&
        VPR_set_grad_callback64(sub, minlpCallbackGA) != 0)
      return 0;
    if ((parent->hess_callback || parent->hess_callback64) &&
        VPR_set_hess_callback64(sub, minlpCallbackH) != 0)
      return 0;
  }
  // The node's arrays go through the parent, whose error exit is armed during the search.
  const uint64_t n = p.n > 0 ? (uint64_t)p.n : 0, m = p.m > 0 ? (uint64_t)p.m : 0;
  // Sized for the enlarged problem, while appClbkX and appClbkY further down have the
  // application's sizes n and n + m, as copyPoint fills them.
  vpr_malloc_double(parent, &node->subX, (uint64_t)std::max(subN, 0));
  vpr_malloc_double(parent, &node->subLambda, (uint64_t)std::max(subN + subM, 0));
  if (subM > 0) vpr_malloc_double(parent, &node->subC, (uint64_t)subM);
  vpr_malloc_double(parent, &node->subObjGrad, (uint64_t)std::max(subN, 0));
  if (subNnzJ > 0) vpr_malloc_double(parent, &node->subJac, (uint64_t)subNnzJ);
  if (subNnzH > 0) vpr_malloc_double(parent, &node->subHess, (uint64_t)subNnzH);
  vpr_malloc_double(parent, &node->subHessVector, (uint64_t)std::max(subN, 0));
  vpr_malloc_double(parent, &node->appClbkX, n);
  vpr_malloc_double(parent, &node->appClbkY, n + m);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Kind modifiers and the master LP's derivatives
// ---------------------------------------------------------------------------------------------

// The function routine also fills the derivative parts when it is handed the arrays (combined
// evaluations); each part is written only when its array is given.
void hqgmrEvalGA(const EvalWrapper *w, const double *, double *objGrad, double *jac) {
  if (objGrad) {
    for (int i = 0; i < w->subN - 1; i++) objGrad[i] = 0.0;
    // The master LP's objective is its last variable alone, so the gradient is 1 there and 0
    // elsewhere.
    if (w->subN > 0) objGrad[w->subN - 1] = 1.0;
  }
  if (!jac) return;
  // Master values start at entry 0 and cut values end the array. The branch entries between them
  // are left to evalBranchConstraints, which the callers run next.
  if (const MIPLCrecord *master = masterOf(w)) MIPLCappendJacValues(master, 0, jac);
  if (const MIPLCrecord *cuts = cutsOf(w))
    MIPLCappendJacValues(cuts, w->subNnzJ - MIPLCgetNNZ(cuts), jac);
}

// Replaces the application's gradient by that of the sum of the slacks: 0 for the n application
// variables, 1 behind them. It therefore has to run after the parent's evaluation.
static void slackObjectiveGradient(const EvalWrapper *w, double *objGrad) {
  if (!objGrad) return;
  for (int i = 0; i < w->n; i++) objGrad[i] = 0.0;
  for (int i = w->n; i < w->subN; i++) objGrad[i] = 1.0;
}

// Writes the slack coefficients of the NLP-F problem behind the parent's nnzJ entries, in the row
// order and with the signs rowsAndPattern used. The signs also match the terms minlpCallbackFC
// adds to c.
void hqgFeasModifyGA(const EvalWrapper *w, const double *, double *objGrad, double *jac) {
  slackObjectiveGradient(w, objGrad);
  if (!jac) return;
  int64_t k = w->nnzJ;
  for (int j = 0; j < w->m; j++) {
    const int kind = nodeRowBoundKind(w->parent, j);
    if (kind == 3 || kind == 4) {
      jac[k++] = -1.0;
      jac[k++] = 1.0;
    } else {
      jac[k++] = kind == 1 ? 1.0 : -1.0;
    }
  }
}

// Three entries 1, -1, 1 for an integer variable, matching the row x - s1 + s2 that rowsAndPattern
// laid out and minlpCallbackFC evaluates.
void feasPumpModifyGA(const EvalWrapper *w, const double *, double *objGrad, double *jac) {
  slackObjectiveGradient(w, objGrad);
  if (!jac) return;
  const int32_t *types = w->parent->prob.xTypes;
  int64_t k = w->nnzJ;
  for (int i = 0; i < w->n; i++) {
    if (!isIntegerType(types[i])) continue;
    jac[k++] = 1.0;
    jac[k++] = -1.0;
    jac[k++] = 1.0;
  }
}

// Leaves the objective gradient alone, since the MPEC kind keeps the application's objective; only
// the two ones of each row x + s = 1 are added.
void mpecModifyGA(const EvalWrapper *w, const double *, double *, double *jac) {
  if (!jac) return;
  const int32_t *types = w->parent->prob.xTypes;
  int64_t k = w->nnzJ;
  for (int i = 0; i < w->n; i++) {
    if (types[i] != 2) continue;
    jac[k++] = 1.0;
    jac[k++] = 1.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Branch rows
// ---------------------------------------------------------------------------------------------

void evalBranchConstraints(int kind, const EvalWrapper *w, const double *x, double *c,
                           double *jac) {
  // Kind 1 fills row values and needs c, kind 2 fills Jacobian values and needs jac. A missing
  // array makes the call do nothing, which is why the callbacks can pass their arguments on
  // untested.
  if ((kind != 1 || !c) && (kind != 2 || !jac)) return;
  const NODErecord *node = w->nodeCell ? *w->nodeCell : nullptr;
  // Branch rows sit just before the cut rows: with subM = 10, 3 cut rows and 4 branch rows they
  // are rows 3 to 6.
  const int end = w->subM - cutRows(w);
  const bool nlp = w->isNLP == 1;
  if (kind == 1) {
    for (int r = end - w->numBranchRows; r < end; r++) c[r] = 0.0;
    int r = end - w->numBranchRows;
    // Walks from the node up to the root and gives each GUB decision two rows, the sum over its
    // zero set and the sum over its one set. The rows must have been appended in this same order.
    // Decisions of another type own no rows and are skipped.
    for (const NODErecord *p = node; p; p = p->parent) {
      if (p->nBranchDecType != 2) continue;
      // The application's GUB row is blanked once a decision has split it, and its Jacobian
      // entries are zeroed below. The master LP has no application rows, hence the test.
      if (nlp) c[p->gubConNumber] = 0.0;
      double zero = 0.0, one = 0.0;
      for (int q = 0; q < p->numGubVarsZero; q++) zero += x[p->gubVarsZero[q]];
      for (int q = 0; q < p->numGubVarsOne; q++) one += x[p->gubVarsOne[q]];
      c[r] = zero;
      c[r + 1] = one;
      r += 2;
    }
    return;
  }
  if (nlp && node && node->subContext) {
    const ProblemData &sp = node->subContext->prob;
    for (const NODErecord *p = node; p; p = p->parent) {
      if (p->nBranchDecType != 2) continue;
      // Searches the sub-problem's own pattern for entries of that row, since the pattern need not
      // be sorted by row.
      for (int64_t k = 0; k < sp.nnzJ && sp.jacIndexCons; k++)
        if (sp.jacIndexCons[k] == p->gubConNumber) jac[k] = 0.0;
    }
  }
  const int64_t stop = w->subNnzJ - cutNnz(w);
  // The rows are plain sums of variables, so their coefficients are 1 at any point.
  for (int64_t k = stop - w->numBranchNnz; k < stop; k++) jac[k] = 1.0;
}

// ---------------------------------------------------------------------------------------------
// Evaluation routines
// ---------------------------------------------------------------------------------------------

int minlpCallbackFC(const int, const int, const int m, const long long, const long long,
                    const double *const x, const double *const, double *const obj,
                    double *const c, double *const objGrad, double *const jac, double *const,
                    double *const, void *userParams) {
  EvalWrapper *w = static_cast<EvalWrapper *>(userParams);
  if (!w) return VPR_RC_CALLBACK_FAILURE;
  try {
    // The LP branch needs no user function: objective, rows and derivatives come from the last
    // variable, the stores and the path to the root.
    if (w->isNLP != 1) {
      *obj = x[w->subN - 1];
      if (const MIPLCrecord *master = masterOf(w)) MIPLCevalC(master, x, c);
      evalBranchConstraints(1, w, x, c, jac);
      if (const MIPLCrecord *cuts = cutsOf(w)) MIPLCevalC(cuts, x, c + (m - MIPLCgetM(cuts)));
      hqgmrEvalGA(w, x, objGrad, jac);
      evalBranchConstraints(2, w, x, c, jac);
      return 0;
    }
    if (!w->parent) return VPR_RC_CALLBACK_FAILURE;
    PointBuffers b;
    if (!b.take(w)) return VPR_RC_MEMORY_EXHAUSTED;
    // A function evaluation gets no multipliers, so the buffer is handed on as zeros.
    copyPoint(w, m, x, nullptr, b);
    VPR_context *parent = w->parent;
    // On a worker thread the parent's solve state is not written (concurrent evaluations, the
    // default, run without a lock): the quiet evaluation applies the same tests.
    const bool worker = platformOmpNumThreads() > 1;
    const int rc = parentEval(w, [&] {
      if (worker) return evalValuesQuiet(parent, nullptr, b.x, obj, c, nullptr, w->userParams);
      parent->ps.evalOk = 1;
      return callbackForFC(parent, VPR_EVALFC, b.x, b.lambda, obj, c, objGrad, jac, nullptr,
                           nullptr, w->userParams);
    });
    // A point at which the functions cannot be evaluated is no reason to abort: the added rows are
    // still filled and the code is returned at the end. Other negative codes leave here.
    if (rc < 0 && rc != VPR_RC_EVALUATION_FAILURE) return routineFailure(rc);
    const int32_t *types = parent->prob.xTypes;
    if (w->isNLPF == 1) {
      double s = 0.0;
      for (int i = w->n; i < w->subN; i++) s += x[i];
      *obj = s;
      int k = w->n;
      for (int j = 0; j < w->m; j++) {
        const int kind = nodeRowBoundKind(parent, j);
        if (kind == 3 || kind == 4) {
          // For a range row with upper bound 5 and value 7, the first slack at 2 brings the row
          // back to 5; the second slack does the same for a value below the lower bound.
          c[j] = c[j] - x[k] + x[k + 1];
          k += 2;
        } else {
          // Only a row of kind 1 is lifted by its single slack; the others are lowered. k advances
          // as in the builder, so slack and row stay paired.
          c[j] += kind == 1 ? x[k] : -x[k];
          k += 1;
        }
      }
      hqgFeasModifyGA(w, x, objGrad, jac);
    } else if (w->isFeasPump == 1) {
      double s = 0.0;
      for (int i = w->n; i < w->subN; i++) s += x[i];
      *obj = s;
      int k = w->n, r = w->m;
      for (int i = 0; i < w->n; i++) {
        if (!isIntegerType(types[i])) continue;
        // Pump rows follow the application's m rows, one for each integer variable. The rounded
        // value is not subtracted because it is the row's bound on both sides.
        c[r++] = x[i] - x[k] + x[k + 1];
        k += 2;
      }
      feasPumpModifyGA(w, x, objGrad, jac);
    } else if (w->isMPEC == 1) {
      int k = w->n, r = w->m;
      for (int i = 0; i < w->n; i++) {
        if (types[i] != 2) continue;
        // The slack index moves together with the row, so the i-th variable of type 2 uses slack n
        // + i, the pairing buildNlp registers as complementary.
        c[r++] = x[i] + x[k++];
      }
      mpecModifyGA(w, x, objGrad, jac);
    }
    // Runs after the kind's own rows because blanking a decided GUB row has to overwrite what the
    // parent wrote into it.
    branchAndCutValues(w, m, x, c, jac);
    branchAndCutJacobian(w, x, jac);
    return rc;
  } catch (...) {
    return VPR_RC_CALLBACK_FAILURE;
  }
}

// The parent fills the application's derivatives, the kind's modifier then replaces or extends
// them, and the branch and cut entries come last. Reversing this would let the parent's gradient
// overwrite that of the slack objective.
int minlpCallbackGA(const int, const int, const int m, const long long, const long long,
                    const double *const x, const double *const lambda, double *const obj,
                    double *const c, double *const objGrad, double *const jac, double *const,
                    double *const, void *userParams) {
  EvalWrapper *w = static_cast<EvalWrapper *>(userParams);
  if (!w) return VPR_RC_CALLBACK_FAILURE;
  try {
    if (w->isNLP != 1) {
      hqgmrEvalGA(w, x, objGrad, jac);
      evalBranchConstraints(2, w, x, c, jac);
      return 0;
    }
    if (!w->parent) return VPR_RC_CALLBACK_FAILURE;
    PointBuffers b;
    if (!b.take(w)) return VPR_RC_MEMORY_EXHAUSTED;
    copyPoint(w, m, x, lambda, b);
    VPR_context *parent = w->parent;
    const int ok = parentEval(w, [&] {
      return callbackForGA(parent, b.x, b.lambda, obj, c, objGrad, jac, nullptr, nullptr,
                           w->userParams);
    });
    // The parent's dispatch returns 1 on success, so codes produced by parentEval's handlers are
    // caught by the same test.
    if (ok != 1) return routineFailure(ok);
    if (w->isNLPF == 1)
      hqgFeasModifyGA(w, x, objGrad, jac);
    else if (w->isFeasPump == 1)
      feasPumpModifyGA(w, x, objGrad, jac);
    else if (w->isMPEC == 1)
      mpecModifyGA(w, x, objGrad, jac);
    branchAndCutJacobian(w, x, jac);
    return 0;
  } catch (...) {
    return VPR_RC_CALLBACK_FAILURE;
  }
}

// Serves both the full Hessian and Hessian-vector products. The added rows are linear and the
// added variables enter linearly, so the application's Hessian is enough. The master LP is
// refused, as it has no second derivatives.
int minlpCallbackH(const int evalRequestCode, const int, const int m, const long long,
                   const long long, const double *const x, const double *const lambda,
                   double *const obj, double *const c, double *const objGrad, double *const jac,
                   double *const hessian, double *const hessVector, void *userParams) {
  EvalWrapper *w = static_cast<EvalWrapper *>(userParams);
  if (!w || w->isNLP != 1 || !w->parent) return VPR_RC_CALLBACK_FAILURE;
  try {
    PointBuffers b;
    if (!b.take(w)) return VPR_RC_MEMORY_EXHAUSTED;
    copyPoint(w, m, x, lambda, b);
    VPR_context *parent = w->parent;
    const ProblemData &pp = parent->prob;
    // NLP-F and feasibility-pump nodes minimise the sum of their slacks: the objective's
    // curvature is removed by weighting the constraints 1e20 times more and scaling back.
    const bool slackObjective = (w->isNLPF == 1 || w->isFeasPump == 1) && pp.objType != 1;
    bool scaled = false;
    if (slackObjective) {
      // Weighting helps only if a row of a type other than 1 has a nonzero multiplier. If none
      // has, only the objective's curvature would be left, and the result is set to zero further
      // down.
      for (int j = 0; j < w->m && !scaled; j++)
        scaled = pp.cTypes[j] != 1 && b.lambda[j] != 0.0;
      if (scaled)
        for (int j = 0; j < w->m; j++) b.lambda[j] *= 1e20;
    }
    // Two request codes ask for the full Hessian; every other code is treated as a product with
    // hessVector.
    const bool product = evalRequestCode != VPR_EVALH && evalRequestCode != VPR_EVALH_NO_F;
    const int ok = parentEval(w, [&] {
      return callbackForH(parent, evalRequestCode, b.x, b.lambda, obj, c, objGrad, jac, hessian,
                          hessVector, w->userParams);
    });
    if (ok != 1) return routineFailure(ok);
    // The extra variables never appear in the Hessian: their part of a product is zero.
    if (product && hessVector)
      for (int i = w->n; i < w->subN; i++) hessVector[i] = 0.0;
    if (slackObjective) {
      if (scaled)
        for (int j = 0; j < w->m; j++) b.lambda[j] /= 1e20;
      double *out = product ? hessVector : hessian;
      const int64_t count = product ? w->subN : w->subNnzH;
      // With an objective entry of 3, a row entry of 2 and multiplier 0.5, the parent returns 3 +
      // 1e20, which a double holds as 1e20; dividing gives 1, the row's share alone.
      for (int64_t k = 0; out && k < count; k++) out[k] = scaled ? out[k] / 1e20 : 0.0;
    }
    return 0;
  } catch (...) {
    return VPR_RC_CALLBACK_FAILURE;
  }
}

// ---------------------------------------------------------------------------------------------
// Output routine
// ---------------------------------------------------------------------------------------------

int minlpPuts(const char *text, void *wrapper) {
  const EvalWrapper *w = static_cast<const EvalWrapper *>(wrapper);
  if (!w || !text) return 0;
  // Text goes on to the parent only from a root relaxation and only at mip_outlevel 3 exactly.
  if (w->mipOutlevel == 3 && w->isRoot != 0 && w->parent) vpr_printf(w->parent, "%s", text);
  // The debug file is written independently of the parent's log and flushed after each piece, so
  // it keeps pace with the solve.
  if (w->mipDebug != 0 && w->debugFile && w->mipOutsub != 0) {
    fputs(text, w->debugFile);
    fflush(w->debugFile);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Classic loader
// ---------------------------------------------------------------------------------------------

int loadRelaxedSubproblem(VPR_context *parent, VPR_context *sub, int n, int objGoal, int objType,
                          const double *xLo, const double *xUp, int m, const int *cType,
                          const double *cLo, const double *cUp, int64_t nnzJ,
                          const int *jacIndexVars, const int *jacIndexCons, int64_t nnzH,
                          const int *hessIndexRows, const int *hessIndexCols,
                          const double *xInit, const double *lambdaInit) {
  const ProblemData &p = parent->prob;
  int rc = VPR_init_problem64(sub, n, objGoal, objType, xLo, xUp, m, cType, cLo, cUp, nnzJ,
                              jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols,
                              xInit, lambdaInit);
  if (rc) return rc;
  const int cc = p.numCompCons > 0 ? p.numCompCons : 0;
  // The parent's index lists can be passed unchanged because the application's variables come
  // first in the sub-problem.
  if (cc > 0) {
    rc = VPR_addcompcons(sub, cc, p.ccIndexList1, p.ccIndexList2);
    if (rc) return rc;
  }
  // Temporary arrays through the parent (its error exit is the armed one).
  struct Temp {
    double *a = nullptr, *b = nullptr, *c = nullptr;
    int32_t *i = nullptr;
    // Used between the settings so that the slots are empty before filled allocates into them
    // again; the destructor covers the early returns.
    void clear() {
      vpr_free_double(&a);
      vpr_free_double(&b);
      vpr_free_double(&c);
      vpr_free_int(&i);
    }
    ~Temp() { clear(); }
  } t;
  const int pn = std::min(p.n, n), pm = std::min(p.m, m);
  // Stretches a parent array to the sub-problem's length: with 4 application variables, 6 in the
  // sub-problem and filler 0, the first four entries are the parent's and the last two are 0. At
  // least one element is allocated, even for count 0.
  auto filled = [&](double **slot, int count, double value, const double *lead, int leadCount) {
    vpr_malloc_double(parent, slot, (uint64_t)std::max(count, 1));
    for (int k = 0; k < count; k++) (*slot)[k] = value;
    if (lead && leadCount > 0) memcpy(*slot, lead, sizeof(double) * (size_t)leadCount);
  };
  if (p.findiffRelStep) {
    filled(&t.a, n, 0.0, p.findiffRelStep, pn);
    rc = VPR_set_findiff_relstepsizes(sub, t.a);
    t.clear();
    if (rc) return rc;
  }
  if (p.feasTolsSet) {
    filled(&t.a, m, -1.0, p.cFeasTols, pm);
    filled(&t.b, n, -1.0, p.xFeasTols, pn);
    // Complementarity tolerances are filled only if there are pairs, and the call gets null
    // otherwise.
    if (cc > 0) filled(&t.c, cc, -1.0, p.ccFeasTols, cc);
    rc = VPR_set_feastols(sub, t.a, t.b, cc > 0 ? t.c : nullptr);
    t.clear();
    if (rc) return rc;
  }
  if (p.varScalingsSet) {
    // Added variables get the filler factor -1 and centre 0, the application's keep their own
    // scaling.
    filled(&t.a, n, -1.0, p.xScaleFactors, pn);
    filled(&t.b, n, 0.0, p.xScaleCenters, pn);
    rc = VPR_set_var_scalings(sub, t.a, t.b);
    t.clear();
    if (rc) return rc;
  }
  if (p.conScalingsSet) {
    filled(&t.a, m, -1.0, p.cScaleFactors, pm);
    if (cc > 0) filled(&t.c, cc, 1.0, p.ccScaleFactors, cc);
    rc = VPR_set_con_scalings(sub, t.a, cc > 0 ? t.c : nullptr);
    t.clear();
    if (rc) return rc;
  }
  if (p.objScaleSet) {
    rc = VPR_set_obj_scaling(sub, p.objScaleFactor);
    if (rc) return rc;
  }
  if (p.linearVarsSet && p.linearVars) {
    vpr_malloc_int(parent, &t.i, (uint64_t)std::max(n, 1));
    memcpy(t.i, p.linearVars, sizeof(int32_t) * (size_t)pn);
    // The status is returned directly, so a further setting has to be placed before this block.
    return VPR_set_linearvars(sub, t.i);
  }
  return 0;
}
