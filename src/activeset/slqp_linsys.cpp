// The two linear systems of the working set: the augmented system K_A = [I A_W^T; A_W -dc I]
// (least-squares multipliers, normal step, projections) and the KKT system
// K_H = [H + s I A_W^T; A_W -dc I] (direct EQP step, SQP only). Each is formed from the
// working-set Jacobian, analysed and factorized anew for every working set (MA27, MA57 or
// PARDISO; with the qr solver the dense QR of A_W stands in), and solved with optional
// iterative refinement that keeps the best iterate.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_linsys.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "report/debug_files.h"
#include "factor/factor_routines.h"
#include "factor/factor_storage.h"
#include "factor/ma57_internal.h"
#include "linalg/sorting.h"
#include "linalg/sparse.h"

namespace {

bool debugProblem(const VPR_context *ctx) { return ctx->opt.debug == 1; }

// A line for the summary debug file of the active-set method (open only with debug and outlev).
void summaryLine(VPR_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void summaryLine(VPR_context *ctx, const char *format, ...) {
  if (!debugProblem(ctx) || ctx->opt.outlev <= 0 || !ctx->ps.slqpDebugFiles ||
      !ctx->ps.slqpDebugFiles->summary)
    return;
  va_list ap;
  va_start(ap, format);
  vfprintf(ctx->ps.slqpDebugFiles->summary, format, ap);
  va_end(ap);
}

// The sparse solver of the working-set systems: internal counts as MA27; 0 for qr.
int sparseKind(const VPR_context *ctx) {
  const int k = ctx->ps.as.linsolverAS;
  if (k == LINSOLVER_INTERNAL || k == LINSOLVER_MA27) return LINSOLVER_MA27;
  if (k == LINSOLVER_MA57 || k == LINSOLVER_MKLPARDISO) return k;
  return 0;
}

// One of the two systems with its arrays in the context.
struct AsSystem {
  bool kkt;
  int kind;
  long long order;
  long long nnz;
  double *val;
  int32_t *irn, *jcn;
  long long *ia, *ja;
  long long *icntl;
  double *cntl;
  long long *keep, keepLen;
  long long **iw, *liw;
  double **fact;
  long long *la;
  long long *iwork;
  long long *nsteps, *maxfrt;
  long long *laNeed, *liwNeed;
  long long *patOrder, *patNnz;
  int32_t **patRow, **patCol;
  void **pt;
  long long *iparm;
  int32_t *regCount, *regPending, *valid;
  const char *tag;
};

AsSystem systemOf(VPR_context *ctx, bool kkt) {
  ActiveSetData &as = ctx->ps.as;
  AsSystem s{};
  s.kkt = kkt;
  s.kind = sparseKind(ctx);
  if (kkt) {
    s.order = as.augOrderAS;  // overwritten by the KKT form (n with hessOnly)
    s.nnz = as.kktNnzAS;
    s.val = as.kktValAS;
    s.irn = as.kktRowAS;
    s.jcn = as.kktColAS;
    s.ia = as.kktPardisoIaAS;
    s.ja = as.kktPardisoJaAS;
    s.icntl = as.kktIcntlAS;
    s.cntl = as.kktCntlAS;
    s.keep = as.kktKeepAS;
    s.keepLen = as.kktKeepLenAS;
    s.iw = &as.kktIwAS;
    s.liw = &as.kktLiwAS;
    s.fact = &as.kktFactAS;
    s.la = &as.kktLaAS;
    s.iwork = as.kktIworkAS;
    s.nsteps = &as.kktNstepsAS;
    s.maxfrt = &as.kktMaxfrtAS;
    s.laNeed = &as.kktLaNeedAS;
    s.liwNeed = &as.kktLiwNeedAS;
    s.patOrder = &as.kktPatOrderAS;
    s.patNnz = &as.kktPatNnzAS;
    s.patRow = &as.kktPatRowAS;
    s.patCol = &as.kktPatColAS;
    s.pt = as.kktPardisoPtAS;
    s.iparm = as.kktIparmAS;
    s.regCount = &as.kktRegCount;
    s.regPending = &as.kktRegPending;
    s.valid = &as.kktFactorsValid;
    s.tag = "KKT";
  } else {
    s.order = as.augOrderAS;
    s.nnz = as.augNnzAS;
    s.val = as.augValAS;
    s.irn = as.augRowAS;
    s.jcn = as.augColAS;
    s.ia = as.augPardisoIaAS;
    s.ja = as.augPardisoJaAS;
    s.icntl = as.augIcntlAS;
    s.cntl = as.augCntlAS;
    s.keep = as.augKeepAS;
    s.keepLen = as.augKeepLenAS;
    s.iw = &as.augIwAS;
    s.liw = &as.augLiwAS;
    s.fact = &as.augFactAS;
    s.la = &as.augLaAS;
    s.iwork = as.augIworkAS;
    s.nsteps = &as.augNstepsAS;
    s.maxfrt = &as.augMaxfrtAS;
    s.laNeed = &as.augLaNeedAS;
    s.liwNeed = &as.augLiwNeedAS;
    s.patOrder = &as.augPatOrderAS;
    s.patNnz = &as.augPatNnzAS;
    s.patRow = &as.augPatRowAS;
    s.patCol = &as.augPatColAS;
    s.pt = as.augPardisoPtAS;
    s.iparm = as.augIparmAS;
    s.regCount = &as.augRegCount;
    s.regPending = &as.augRegPending;
    s.valid = &as.augFactorsValid;
    s.tag = "AUG";
  }
  return s;
}


// Constraint regularisation of the matrix about to be formed: on once the system's counter has
// passed 2 or while a regularised re-form is in progress.
double constraintRegularisation(VPR_context *ctx, int32_t count, int32_t pending,
                                const char *tag) {
  if (count <= 2 && pending == 0) return 0.0;
  const double v = 1e-8 * std::max(ctx->ps.absFeasError, ctx->ps.absOptError);
  double dc = std::isnan(v) ? 1e-8 : std::min(v, 1e-8);
  if (ctx->counters[SC_numMinorIters] == 0 && (std::isnan(v) || v <= 1e-15)) dc = 1e-8;
  summaryLine(ctx, "*** %s regvalue = %e\n", tag, dc);
  return dc;
}

// Entries of one system laid out in compressed rows (PARDISO): ia from 1 of the given row
// counts, the entries placed in the order given, then each row sorted by column where it is
// not ascending already (stable counting sort over all entries of such rows).
struct CsrBuilder {
  long long order;
  long long *ia, *ja;
  double *val;
  int32_t *rowOut;  // row of every entry (KKT), or null
  int rowBase;      // 1 or 0 for rowOut
  std::vector<long long> next;
  void start(const std::vector<long long> &counts) {
    ia[0] = 1;
    for (long long r = 0; r < order; r++) ia[r + 1] = ia[r] + counts[r];
    next.assign(ia, ia + order);
  }
  void put(long long row1, long long col1, double v) {
    const long long p = next[row1 - 1]++ - 1;
    ja[p] = col1;
    val[p] = v;
  }
  long long finish() {
    const long long nnz = ia[order] - 1;
    // The entries of the rows whose columns are not ascending, in storage order, go through one
    // stable counting sort by column and back to their rows in that order.
    std::vector<long long> keys, rowOf;
    std::vector<double> vals;
    for (long long r = 0; r < order; r++) {
      const long long start = ia[r] - 1, len = ia[r + 1] - ia[r];
      if (len < 2 || indicesAreOrdered64((int)len, ja + start)) continue;
      for (long long p = start; p < start + len; p++) {
        keys.push_back(ja[p]);
        rowOf.push_back(r);
        vals.push_back(val[p]);
      }
    }
    if (!keys.empty()) {
      const long long count = (long long)keys.size();
      std::vector<long long> sorted((size_t)count), from((size_t)count), work((size_t)order);
      icountingsort1_64(nullptr, keys.data(), sorted.data(), from.data(), work.data(), (int)order,
                        count);
      next.assign(ia, ia + order);
      for (long long t = 0; t < count; t++) {
        const long long e = from[(size_t)t];
        const long long p = next[(size_t)rowOf[(size_t)e]]++ - 1;
        ja[p] = sorted[(size_t)t];
        val[p] = vals[(size_t)e];
      }
    }
    if (rowOut)
      for (long long r = 0; r < order; r++)
        for (long long p = ia[r] - 1; p < ia[r + 1] - 1; p++) rowOut[p] = (int32_t)(r + rowBase);
    return nnz;
  }
};

// Whether the system's pattern is the one of its last successful MA27 analysis. The analysis
// controls are set once per solve, so the pattern alone decides the ordering.
bool sameMa27Pattern(const AsSystem &s) {
  if (*s.patOrder < 0 || *s.patOrder != s.order || *s.patNnz != s.nnz) return false;
  return std::equal(s.irn, s.irn + s.nnz, *s.patRow) &&
         std::equal(s.jcn, s.jcn + s.nnz, *s.patCol);
}

void rememberMa27Pattern(VPR_context *ctx, const AsSystem &s) {
  vpr_malloc_int(ctx, s.patRow, (uint64_t)std::max(1LL, s.nnz));
  vpr_malloc_int(ctx, s.patCol, (uint64_t)std::max(1LL, s.nnz));
  std::copy(s.irn, s.irn + s.nnz, *s.patRow);
  std::copy(s.jcn, s.jcn + s.nnz, *s.patCol);
  *s.patNnz = s.nnz;
  *s.patOrder = s.order;
}

// Symbolic analysis and storage (MA27, MA57) or phase 11 (PARDISO); MA27's is skipped while the
// pattern is unchanged.
void analyse(VPR_context *ctx, AsSystem &s) {
  ActiveSetData &as = ctx->ps.as;
  const FactorRoutines &r = factorRoutines();
  long long *info = as.augInfoAS;
  const bool dbg = debugProblem(ctx);
  if (dbg) startTimer(ctx->timers, s.kkt ? TIMER_KKT_FORM : TIMER_AUG_FORM);
  if (s.kind == LINSOLVER_MKLPARDISO) {
    long long phase = 11, n = s.order, perm = 0, error = 0;
    r.pardiso64(s.pt, &as.pardisoMaxfctAS, &as.pardisoMnumAS, &as.pardisoMtypeAS, &phase, &n,
                s.val, s.ia, s.ja, &perm, &as.pardisoNrhsAS, s.iparm, &as.pardisoMsglvlAS,
                nullptr, as.pardisoXAS, &error);
    as.pardisoErrorAS = error;
    if (error != 0) {
      if (dbg) vpr_printf(ctx, "Error detected during PARDISO ordering: %d\n", (int)error);
      handlePardisoError(ctx, error);
    }
  } else {
    hslint n = s.order, ne = s.nnz;
    if (s.kind == LINSOLVER_MA27 && sameMa27Pattern(s)) {
      // The ordering, tree and forecasts of the last analysis stand (the factorization only
      // reads IKEEP and NSTEPS, and the arrays were sized to the forecasts then).
      info[0] = 0;
      if (dbg) stopTimer(ctx->timers, s.kkt ? TIMER_KKT_FORM : TIMER_AUG_FORM);
      return;
    }
    if (s.kind == LINSOLVER_MA27) {
      *s.patOrder = -1;  // until this analysis succeeds
      for (;;) {
        as.ma27IflagAS = 0;
        r.ma27ad(&n, &ne, s.irn, s.jcn, *s.iw, s.liw, s.keep, s.iwork, s.nsteps,
                 &as.ma27IflagAS, s.icntl, s.cntl, info, &as.ma27OpsAS);
        if (info[0] != -3) break;
        *s.liw = info[1] + info[1] / 4;
        vpr_malloc_work_hslint(ctx, s.iw, (uint64_t)*s.liw);
      }
    } else {
      r.ma57ad(&n, &ne, s.irn, s.jcn, &s.keepLen, s.keep, s.iwork, s.icntl, info, as.rinfoAS);
      if (info[0] != 0) summaryLine(ctx, "MA57AD: %s INFO[0]=%lld\n", s.tag, info[0]);
    }
    if (info[0] >= 0) {
      const bool ma27 = s.kind == LINSOLVER_MA27;
      if (ma27) rememberMa27Pattern(ctx, s);
      *s.laNeed = ma27 ? info[4] : info[8];
      *s.liwNeed = ma27 ? info[5] : info[9];
      const long long div = factorGrowthDivisor(ctx);
      if (*s.liw < *s.liwNeed) {
        *s.liw = *s.liwNeed + *s.liwNeed / div;
        vpr_malloc_work_hslint(ctx, s.iw, (uint64_t)*s.liw);
      }
      if (*s.la < *s.laNeed) {
        *s.la = *s.laNeed + *s.laNeed / div;
        vpr_malloc_work_double(ctx, s.fact, (uint64_t)*s.la);
      }
    }
  }
  if (dbg) {
    stopTimer(ctx->timers, s.kkt ? TIMER_KKT_FORM : TIMER_AUG_FORM);
    if (!s.kkt) ctx->ps.asDbg.numAugAnalyse++;
  }
}

void noteMa57Status(VPR_context *ctx, long long status, const void *tag) {
  summaryLine(ctx, "MA57BD: %s INFO[0]=%lld\n", static_cast<const char *>(tag), status);
}

// MA57 factorization with the storage retries; the augmented system's retries lower the pivot
// threshold and finally switch static pivoting on.
long long ma57Factor(VPR_context *ctx, AsSystem &s) {
  ActiveSetData &as = ctx->ps.as;
  Ma57FactorArgs a{s.order, s.nnz,   s.val,   s.fact,  s.la,       s.iw,      s.liw,
                   &s.keepLen, s.keep, s.iwork, s.icntl, s.cntl, as.augInfoAS, as.rinfoAS};
  return ma57FactorWithRetries(ctx, a, s.kkt ? nullptr : &as.augMa57State, noteMa57Status,
                               s.tag);
}

// MA27 factorization. The routine cannot grow the active-set arrays itself, so a shortage
// (-3 integer, -4 real, needed length in INFO(2)) grows the array here and the factorization
// starts again from the values.
long long ma27Factor(VPR_context *ctx, AsSystem &s) {
  ActiveSetData &as = ctx->ps.as;
  long long *info = as.augInfoAS;
  for (;;) {
    if (*s.la < s.nnz) factorGrowDouble(ctx, s.fact, s.la, s.nnz);
    std::copy(s.val, s.val + s.nnz, *s.fact);
    hslint n = s.order, ne = s.nnz;
    int selector = s.kkt ? 4 : 3;
    factorRoutines().ma27bd(&n, &ne, s.irn, s.jcn, *s.fact, s.la, *s.iw, s.liw, s.keep,
                            s.nsteps, s.maxfrt, s.iwork, s.icntl, s.cntl, info, ctx, &selector);
    if (info[0] == -3 && info[1] > *s.liw) {
      factorGrowHsl(ctx, s.iw, s.liw, info[1]);
      continue;
    }
    if (info[0] == -4 && info[1] > *s.la) {
      factorGrowDouble(ctx, s.fact, s.la, info[1]);
      continue;
    }
    return info[0];
  }
}

long long pardisoFactor(VPR_context *ctx, AsSystem &s) {
  ActiveSetData &as = ctx->ps.as;
  long long phase = 22, n = s.order, perm = 0, error = 0;
  factorRoutines().pardiso64(s.pt, &as.pardisoMaxfctAS, &as.pardisoMnumAS, &as.pardisoMtypeAS,
                             &phase, &n, s.val, s.ia, s.ja, &perm, &as.pardisoNrhsAS, s.iparm,
                             &as.pardisoMsglvlAS, nullptr, as.pardisoXAS, &error);
  as.pardisoErrorAS = error;
  if (error != 0) {
    if (debugProblem(ctx))
      vpr_printf(ctx, "Error detected during PARDISO factorization: %d\n", (int)error);
    handlePardisoError(ctx, error);
  }
  return error;
}

long long numericFactor(VPR_context *ctx, AsSystem &s) {
  const bool dbg = debugProblem(ctx);
  if (dbg) startTimer(ctx->timers, s.kkt ? TIMER_KKT_FACTOR : TIMER_AUG_FACTOR);
  // The negative-pivot stop of MA57 never fires for these systems.
  ctx->ps.negPivotLimit = (int32_t)std::min<long long>(s.order + 1, INT32_MAX);
  long long st;
  if (s.kind == LINSOLVER_MA27)
    st = ma27Factor(ctx, s);
  else if (s.kind == LINSOLVER_MA57)
    st = ma57Factor(ctx, s);
  else
    st = pardisoFactor(ctx, s);
  if (dbg) {
    stopTimer(ctx->timers, s.kkt ? TIMER_KKT_FACTOR : TIMER_AUG_FACTOR);
    if (!s.kkt) ctx->ps.asDbg.numAugFactor++;
  }
  return st;
}

bool singular(const VPR_context *ctx, const AsSystem &s, long long st) {
  if (s.kind == LINSOLVER_MA27) return st == 3 || st == -5;
  if (s.kind == LINSOLVER_MA57) return st == 4 || st == -5;
  (void)ctx;
  return s.iparm[13] > 0 || s.iparm[29] > 0 || st == -4 || st == -7;
}

// Whether the factors of the last factorization may be solved with: a complete factorization
// (MA57 marks incomplete factors itself, its negative-pivot count within negPivotLimit; MA27
// without an error; PARDISO without an error).
bool factorsUsable(const VPR_context *ctx, const AsSystem &s, long long st) {
  if (s.kind == LINSOLVER_MA57)
    return ma57FactorsUsable(*s.iw) && ctx->ps.as.augInfoAS[23] <= ctx->ps.negPivotLimit;
  if (s.kind == LINSOLVER_MA27) return st >= 0;
  return st == 0;
}

// Analysis, factorization and at most one regularised re-form per call.
void factorSystem(VPR_context *ctx, bool kkt, int dropIntegers) {
  ActiveSetData &as = ctx->ps.as;
  bool firstPass = true;
  long long st = 0;
  slqpAllocFactorWork(ctx, kkt);
  AsSystem s = systemOf(ctx, kkt);
  // Until this factorization completes the system has no usable factors: an error exit from
  // inside it (PARDISO's fatal errors) must not leave the mark of the previous factors, which
  // belong to another matrix or were replaced halfway (a solve would read incomplete factors).
  *s.valid = 0;
  for (;;) {
    s = systemOf(ctx, kkt);
    if (kkt) s.order = as.kktOrderAS;
    analyse(ctx, s);
    const long long ast = s.kind == LINSOLVER_MKLPARDISO ? 0 : as.augInfoAS[0];
    if (ast < 0) {
      // An analysis that fails leaves nothing to factorize with.
      st = ast;
      *s.valid = 0;
      if (s.kind == LINSOLVER_MA57) ma57MarkFactorsUnusable(*s.iw);
      break;
    }
    st = numericFactor(ctx, s);
    if (singular(ctx, s, st) && *s.regCount <= 2 && firstPass) {
      ++*s.regCount;
      *s.regPending = 1;
      if (s.kind != LINSOLVER_MKLPARDISO) {
        if (s.cntl[0] <= 0) s.cntl[0] = 1e-15;
        if (kkt)
          summaryLine(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n",
                      s.cntl[0], *s.regCount);
        else
          summaryLine(ctx, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n",
                      s.cntl[0], *s.regCount);
      }
      if (kkt)
        slqpKKTform(ctx, 0, 0, as.eqpHessShift);
      else
        slqpAUGform(ctx, dropIntegers, ctx->tr.nInternal, as.slqpNumRows, as.wsSize,
                    &as.augNnzAS, as.augMaxNnzAS, as.augValAS, as.augRowAS, as.augColAS,
                    as.wsNnz, as.wsJac, as.wsJacRow, as.wsJacCol);
      *s.regPending = 0;
      firstPass = false;
      continue;
    }
    *s.valid = factorsUsable(ctx, s, st) ? 1 : 0;
    break;
  }
  if (kkt) {
    if (s.kind == LINSOLVER_MA27)
      as.kktNegEigAS = as.augInfoAS[14];
    else if (s.kind == LINSOLVER_MA57)
      as.kktNegEigAS = as.augInfoAS[23];
    else
      as.kktNegEigAS = s.iparm[22];
  }
}

// One solve in place with the current factors. With zeroNonFinite, non-finite entries become 0
// (a refined solve repairs them from the residual); without, they stay, so that a step built
// from the solution is seen to be unusable and rejected instead of passing with silently zeroed
// entries. Factors that are not usable give the zero vector (no solve reads incomplete factors).
void solveOnce(VPR_context *ctx, AsSystem &s, double *v, bool zeroNonFinite) {
  ActiveSetData &as = ctx->ps.as;
  const FactorRoutines &r = factorRoutines();
  hslint n = s.order;
  if (!*s.valid) {
    std::fill(v, v + n, 0.0);
    return;
  }
  if (s.kind == LINSOLVER_MKLPARDISO) {
    long long phase = 33, perm = 0, error = 0;
    s.iparm[5] = 1;
    s.iparm[7] = 2;
    r.pardiso64(s.pt, &as.pardisoMaxfctAS, &as.pardisoMnumAS, &as.pardisoMtypeAS, &phase, &n,
                s.val, s.ia, s.ja, &perm, &as.pardisoNrhsAS, s.iparm, &as.pardisoMsglvlAS, v,
                as.pardisoXAS, &error);
    as.pardisoErrorAS = error;
    if (error != 0) {
      if (debugProblem(ctx))
        vpr_printf(ctx, "Error detected during PARDISO backsolve: %d\n", (int)error);
      // A failed solve gives no solution and the factors are not trusted again: fatal codes
      // end the solve here, the others (-4, -7) return and leave the zero vector.
      *s.valid = 0;
      handlePardisoError(ctx, error);
      std::fill(v, v + n, 0.0);
      return;
    }
  } else if (s.kind == LINSOLVER_MA27) {
    r.ma27cd(&n, *s.fact, s.la, *s.iw, s.liw, as.augWorkAS, s.maxfrt, v, s.iwork, s.nsteps,
             s.icntl, as.augInfoAS);
  } else {
    hslint job = 1, nrhs = 1, lw = as.augWorkLenAS;
    r.ma57cd(&job, &n, *s.fact, s.la, *s.iw, s.liw, &nrhs, v, &n, as.augWorkAS, &lw, s.iwork,
             s.icntl, as.augInfoAS, ctx);
    if (as.augInfoAS[0] != 0)
      summaryLine(ctx, "MA57CDa: %s INFO[0]=%lld\n", s.tag, as.augInfoAS[0]);
  }
  if (!zeroNonFinite) return;
  for (long long i = 0; i < n; i++)
    if (!std::isfinite(v[i])) v[i] = 0.0;
}

// r := b - K x with the stored triangle.
void residual(const AsSystem &s, const double *b, const double *x, double *r) {
  symTriangleResidual(s.kind == LINSOLVER_MKLPARDISO, s.order, s.nnz, s.val, s.ia, s.ja, s.irn,
                      s.jcn, b, x, r);
}

double norm2(const double *v, long long n) {
  double s = 0;
  for (long long i = 0; i < n; i++) s += v[i] * v[i];
  return std::sqrt(s);
}

void solveRefined(VPR_context *ctx, bool kkt, double *v, int maxRefine) {
  ActiveSetData &as = ctx->ps.as;
  slqpAllocStepArrays(ctx);  // solveWork
  AsSystem s = systemOf(ctx, kkt);
  if (kkt) s.order = as.kktOrderAS;
  const long long N = s.order;
  const bool dbg = debugProblem(ctx);
  if (dbg) startTimer(ctx->timers, kkt ? TIMER_KKT_SOLVE : TIMER_AUG_SOLVE);
  double r0 = 1.0;
  if (maxRefine >= 1) {
    r0 = std::max(1.0, norm2(v, N));
    std::copy(v, v + N, as.solveWork);
  }
  double best = 1e20;
  int it = 0;
  for (;;) {
    solveOnce(ctx, s, v, maxRefine >= 1);
    if (maxRefine < 1) break;
    if (it == 0)
      std::copy(v, v + N, as.solveAccum);
    else
      for (long long i = 0; i < N; i++) as.solveAccum[i] += v[i];
    residual(s, as.solveWork, as.solveAccum, v);
    it++;
    const double res = norm2(v, N) / r0;
    const bool converged = !(res > 1e-6);
    if (!converged && (it == 1 || res < best)) {
      std::copy(as.solveAccum, as.solveAccum + N, as.solveBest);
      best = res;
    }
    if (it > maxRefine) {
      const double *src = converged ? as.solveAccum : as.solveBest;
      std::copy(src, src + N, v);
      break;
    }
    if (converged) {
      std::copy(as.solveAccum, as.solveAccum + N, v);
      break;
    }
  }
  if (dbg) stopTimer(ctx->timers, kkt ? TIMER_KKT_SOLVE : TIMER_AUG_SOLVE);
}

}  // namespace

void slqpAUGform(VPR_context *ctx, int dropIntegers, int n, int /*rows*/, int wsSize,
                 long long *nnzOut, long long /*maxNnz*/, double *val, int32_t *row,
                 int32_t *col, long long wsNnz, const double *wsJac, const int32_t *wsJacRow,
                 const int32_t *wsJacCol) {
  ActiveSetData &as = ctx->ps.as;
  const int kind = sparseKind(ctx);
  if (kind == 0) return;  // qr: no sparse system
  const double dc = constraintRegularisation(ctx, as.augRegCount, as.augRegPending, "AUG");
  as.conReg = dc;
  const TransformData &t = ctx->tr;
  const bool drop = dropIntegers == 1 && as.misqpMode && t.numBinVars + t.numIntVars > 0;
  // Renumbering of the kept variables (1-based), 0 for a dropped one.
  std::vector<int32_t> renum;
  int p = n;
  if (drop) {
    renum.assign(n, 0);
    int kept = 0;
    for (int j = 0; j < n; j++)
      if (t.xTypesInternal[j] == 0) renum[j] = ++kept;
    p = kept;
  }
  auto varIndex = [&](int32_t col1) { return drop ? renum[col1 - 1] : col1; };
  if (kind != LINSOLVER_MKLPARDISO) {
    long long k = 0;
    for (int i = 1; i <= p; i++, k++) {
      row[k] = col[k] = i;
      val[k] = 1.0;
    }
    for (long long e = 0; e < wsNnz; e++) {
      const int32_t j = varIndex(wsJacCol[e]);
      if (j == 0) continue;
      row[k] = j;
      col[k] = p + wsJacRow[e];
      val[k++] = wsJac[e];
    }
    for (int r = 1; r <= wsSize; r++, k++) {
      row[k] = col[k] = p + r;
      val[k] = -dc;
    }
    *nnzOut = k;
    return;
  }
  const long long N = (long long)p + wsSize;
  std::vector<long long> counts(N, 1);
  for (long long e = 0; e < wsNnz; e++) {
    const int32_t j = varIndex(wsJacCol[e]);
    if (j) counts[j - 1]++;
  }
  CsrBuilder b{N, as.augPardisoIaAS, as.augPardisoJaAS, val, nullptr, 1, {}};
  b.start(counts);
  for (int i = 1; i <= p; i++) b.put(i, i, 1.0);
  for (long long e = 0; e < wsNnz; e++) {
    const int32_t j = varIndex(wsJacCol[e]);
    if (j) b.put(j, p + wsJacRow[e], wsJac[e]);
  }
  for (int r = 1; r <= wsSize; r++) b.put(p + r, p + r, -dc);
  *nnzOut = b.finish();
}

void slqpAUGfactor(VPR_context *ctx, int dropIntegers) {
  if (sparseKind(ctx) == 0) {
    slqpFactorJac(ctx);
    return;
  }
  factorSystem(ctx, false, dropIntegers);
}

void slqpAUGsolve(VPR_context *ctx, double *v, int maxRefine, int /*callerTag*/) {
  if (sparseKind(ctx) == 0) return;  // qr: the callers use the dense factors
  solveRefined(ctx, false, v, maxRefine);
}

void slqpKKTform(VPR_context *ctx, int hessOnly, int zeroBased, double sigma) {
  ActiveSetData &as = ctx->ps.as;
  const int kind = sparseKind(ctx);
  // With qr the steps solve through the dense QR factors and no KKT matrix exists; only the
  // Hessian block for the SQP QP is formed, in triplets as for MA27 and MA57, so that the QP
  // has the problem's curvature.
  if (kind == 0 && !hessOnly) {
    as.kktNnzAS = 0;
    return;
  }
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  const double dc = hessOnly ? 0.0
                             : constraintRegularisation(ctx, as.kktRegCount, as.kktRegPending,
                                                        "KKT");
  if (!hessOnly) as.conReg = dc;
  const bool addMissing =
      (ctx->opt.hessopt == 1 || ctx->opt.hessopt == 7) && as.hessDiagMissingAS != nullptr;
  const int ws = hessOnly ? 0 : as.wsSize;
  const long long N = (long long)n + ws;
  as.kktOrderAS = (int32_t)N;
  const int off = zeroBased ? 0 : 1;
  if (kind != LINSOLVER_MKLPARDISO) {
    long long k = 0;
    for (long long e = 0; e < t.nnzHInternal; e++, k++) {
      const int i = t.hessIndexRowsInternal[e], j = t.hessIndexColsInternal[e];
      as.kktRowAS[k] = std::min(i, j) + off;
      as.kktColAS[k] = std::max(i, j) + off;
      as.kktValAS[k] = t.hessInternal[e] + (i == j ? sigma : 0.0);
    }
    if (addMissing)
      for (int j = 0; j < n; j++)
        if (as.hessDiagMissingAS[j]) {
          as.kktRowAS[k] = as.kktColAS[k] = j + off;
          as.kktValAS[k++] = sigma;
        }
    if (!hessOnly) {
      for (long long e = 0; e < as.wsNnz; e++, k++) {
        as.kktRowAS[k] = as.wsJacCol[e];
        as.kktColAS[k] = n + as.wsJacRow[e];
        as.kktValAS[k] = as.wsJac[e];
      }
      for (int r = 1; r <= ws; r++, k++) {
        as.kktRowAS[k] = as.kktColAS[k] = n + r;
        as.kktValAS[k] = -dc;
      }
    }
    as.kktNnzAS = k;
    return;
  }
  std::vector<long long> counts(N, 0);
  for (long long e = 0; e < t.nnzHInternal; e++)
    counts[std::min(t.hessIndexRowsInternal[e], t.hessIndexColsInternal[e])]++;
  if (addMissing)
    for (int j = 0; j < n; j++) counts[j] += as.hessDiagMissingAS[j] ? 1 : 0;
  if (!hessOnly) {
    for (long long e = 0; e < as.wsNnz; e++) counts[as.wsJacCol[e] - 1]++;
    for (int r = 0; r < ws; r++) counts[n + r]++;
  }
  CsrBuilder b{N, as.kktPardisoIaAS, as.kktPardisoJaAS, as.kktValAS, as.kktRowAS, off, {}};
  b.start(counts);
  for (long long e = 0; e < t.nnzHInternal; e++) {
    const int i = t.hessIndexRowsInternal[e], j = t.hessIndexColsInternal[e];
    b.put(std::min(i, j) + 1, std::max(i, j) + 1, t.hessInternal[e] + (i == j ? sigma : 0.0));
  }
  if (addMissing)
    for (int j = 0; j < n; j++)
      if (as.hessDiagMissingAS[j]) b.put(j + 1, j + 1, sigma);
  if (!hessOnly) {
    for (long long e = 0; e < as.wsNnz; e++)
      b.put(as.wsJacCol[e], n + as.wsJacRow[e], as.wsJac[e]);
    for (int r = 1; r <= ws; r++) b.put(n + r, n + r, -dc);
  }
  as.kktNnzAS = b.finish();
}

void slqpKKTfactor(VPR_context *ctx) {
  if (sparseKind(ctx) == 0) {
    slqpFactorJac(ctx);
    return;
  }
  factorSystem(ctx, true, 0);
}

void slqpKKTsolve(VPR_context *ctx, double *rhs, int maxRefine, int /*callerTag*/) {
  if (sparseKind(ctx) == 0) return;
  solveRefined(ctx, true, rhs, maxRefine);
}
