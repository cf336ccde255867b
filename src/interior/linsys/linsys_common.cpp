/*
 * Carries a sparse symmetric system of the barrier method from pattern layout through analysis and
 * factorization to solve, in one code path for two matrices and three solvers. A LinSysView
 * gathers the fields of the KKT or the augmented matrix from the shared BarrierLinSys record, and
 * the later steps work through that view and branch only on its solver kind. The layout is built
 * in the order begin, size, end, with the caller counting entries after the first step and placing
 * them after the second. Controls have to be set before the analysis, and the analysis has to
 * precede the factorization and the solves. Both matrices share the status arrays, the solve work
 * and the PARDISO constants, so a status must be read before the other matrix is processed.
 */
#include "interior/linsys/linsys_common.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <numeric>
#include <vector>

#include "context/runtime.h"
#include "factor/factor_routines.h"
#include "factor/factor_storage.h"
#include "interior/linsys/kkt.h"
#include "linalg/sorting.h"
#include "linalg/sparse.h"
#include "report/debug_files.h"

namespace {
bool debugOn(VPR_context *ctx) { return ctx->opt.debug == 1; }
}  // namespace

// Does nothing unless debug is 1 and the summary file is open, so callers may log without checking
// either.
void linSysDebug(VPR_context *ctx, const char *format, ...) {
  if (ctx->opt.debug != 1 || !ctx->ps.barDebugFiles || !ctx->ps.barDebugFiles->summary) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(ctx->ps.barDebugFiles->summary, format, ap);
  va_end(ap);
}

// Allocates either the row-wise arrays of PARDISO (column indices plus the sorting permutation) or
// the triplet index arrays of MA27 and MA57; the pointers of the other storage kind are left
// untouched.
void linSysAllocatePattern(VPR_context *ctx, uint64_t nnz, bool pardiso, bool boundsEliminated,
                           long long **colIdx, long long **perm, int32_t **irn, int32_t **jcn,
                           double **val, double **bndDiag, double **bndRhs) {
  if (pardiso) {
    vpr_malloc_nnzint(ctx, colIdx, nnz);
    vpr_malloc_nnzint(ctx, perm, nnz);
  } else {
    vpr_malloc_int(ctx, irn, nnz);
    vpr_malloc_int(ctx, jcn, nnz);
  }
  vpr_malloc_double(ctx, val, nnz);
  if (boundsEliminated) {
    // At least one element is requested, so a problem without bound rows still gets an array of
    // nonzero length.
    const uint64_t nb = (uint64_t)std::max(ctx->ps.bar.numBndRows, 1);
    vpr_malloc_double(ctx, bndDiag, nb);
    vpr_malloc_double(ctx, bndRhs, nb);
  }
}

// Expects pardisoInexactOn to be settled already, since the PARDISO controls depend on it. The
// control arrays are indexed from 0 here, so icntl[6] is ICNTL(7) in the HSL numbering. For
// PARDISO the handle is marked live, which is what later lets linSysPardisoRelease free it, and
// the phase is set to 11 so that an analysis comes first.
void linSysInitControls(VPR_context *ctx, LinSysView &v, long long *pardisoLive,
                        long long *pardisoPhase) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  const FactorRoutines &r = factorRoutines();
  if (v.kind == LINSOLVER_MA27) {
    r.ma27id(v.icntl, v.cntl);
    // Switches off the solver's own message streams; MA57 below uses negative unit numbers for the
    // same purpose.
    v.icntl[0] = v.icntl[1] = 0;
    // The pivot threshold is kept at 2^-52 or above, so an option value of 0 still leaves MA27 a
    // positive threshold. MA57 takes the option as it is, and the retry functions further down
    // raise it when needed.
    v.cntl[0] = std::max(ctx->opt.linsolver_pivottol, std::ldexp(1.0, -52));
  } else if (v.kind == LINSOLVER_MA57) {
    r.ma57id(v.cntl, v.icntl);
    v.icntl[0] = v.icntl[1] = -1;
    v.icntl[5] = 2;
    // For linear and quadratic problems MA57 starts without numerical pivoting, which is faster
    // but can stop on an unsuitable pivot; linSysSwitchPivotingOn then sets this control back to
    // 1.
    if (ctx->tr.isLP || ctx->tr.isQP) v.icntl[6] = 3;
    v.icntl[7] = 1;
    v.icntl[14] = 0;
    v.icntl[15] = 0;
    v.cntl[0] = ctx->opt.linsolver_pivottol;
    *v.factorRetries = 0;
  } else if (v.kind == LINSOLVER_MKLPARDISO) {
    // The fields shared by the two matrices hold the same constants whichever matrix is
    // initialised first.
    L.pardisoMtype = -2;
    L.pardisoMaxfct = 1;
    L.pardisoMnum = 1;
    L.pardisoMsglvl = 0;
    L.pardisoNrhs = 1;
    *pardisoLive = 1;
    // pardisoInit fills iparm with defaults for the matrix type, so the type must be set before it
    // and our own controls written after it, or they would be overwritten.
    r.pardisoInit(v.pt, &L.pardisoMtype, v.iparm);
    linSysPardisoControls(ctx, v.iparm);
    *pardisoPhase = 11;
  }
}

// First layout step. It returns zeroed row pointers of length order + 1, in which the caller
// counts the entries of row i at rowPtr[i + 1]; linSysSizeLayout turns those counts into offsets.
// The index arrays do not exist yet, because their length follows from the counts.
LinSysLayout linSysBeginLayout(VPR_context *ctx, int which) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const bool kkt = which == LINSYS_KKT;
  LinSysLayout lay{};
  lay.which = which;
  lay.order = kkt ? b.kktOrder : b.augOrder;
  lay.pardiso = linSysView(ctx, which).kind == LINSOLVER_MKLPARDISO;
  long long **rowPtr = kkt ? &L.kktRowPtr : &L.augRowPtr;
  int32_t **rowCount = kkt ? &L.kktRowCount : &L.augRowCount;
  vpr_malloc_nnzint(ctx, rowPtr, (uint64_t)lay.order + 1);
  vpr_malloc_int(ctx, rowCount, (uint64_t)std::max(lay.order, 1LL));
  if (kkt) {
    vpr_malloc_nnzint(ctx, &L.kktDiagPos, (uint64_t)std::max(b.numPrimal, 1));
    // No entry sits at position -1, so variables whose diagonal position is not filled in stay
    // recognisable. Only the KKT matrix has this array; for the augmented matrix lay.diagPos stays
    // null.
    std::fill(L.kktDiagPos, L.kktDiagPos + std::max(b.numPrimal, 1), -1LL);
    lay.diagPos = L.kktDiagPos;
  }
  lay.rowPtr = *rowPtr;
  lay.rowCount = *rowCount;
  std::fill(lay.rowPtr, lay.rowPtr + lay.order + 1, 0LL);
  return lay;
}

// Second layout step: turns counts into start offsets, stores the entry count in the context and
// allocates the pattern and value arrays.
void linSysSizeLayout(VPR_context *ctx, LinSysLayout &lay) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  const long long order = lay.order;
  // The shift by one makes a running sum in place sufficient: counts 2, 0, 3 are stored as 0, 2,
  // 0, 3 and become 0, 2, 2, 5, so row 2 occupies positions 2 to 4 and the last element is the
  // total.
  for (long long i = 0; i < order; i++) lay.rowPtr[i + 1] += lay.rowPtr[i];
  long long &nnzOut = lay.which == LINSYS_KKT ? b.kktNnz : b.augNnz;
  nnzOut = lay.rowPtr[order];
  const uint64_t nnz = (uint64_t)std::max(nnzOut, 1LL);
  // rowCount starts again from 0 here, ready to count the entries placed in each row while the
  // pattern is filled.
  std::fill(lay.rowCount, lay.rowCount + std::max(order, 1LL), 0);
  if (lay.which == LINSYS_KKT)
    linSysAllocatePattern(ctx, nnz, lay.pardiso, b.kktForm == 2, &L.kktColIdx, &L.kktPerm,
                          &L.kktIrn, &L.kktJcn, &L.kktVal, &L.kktBndDiag, &L.kktBndRhs);
  else
    linSysAllocatePattern(ctx, nnz, lay.pardiso, b.augForm == 2, &L.augColIdx, &L.augPerm,
                          &L.augIrn, &L.augJcn, &L.augVal, &L.augBndDiag, &L.augBndRhs);
  // The view copies array pointers, so it has to be taken after the allocation above; one taken
  // earlier would hold the old addresses.
  const LinSysView v = linSysView(ctx, lay.which);
  lay.colIdx = v.colIdx;
  lay.irn = v.irn;
  lay.jcn = v.jcn;
}

// Last layout step, to be called once the pattern is filled. It sorts the rows for PARDISO, moves
// the row pointers to base 1, and allocates the work arrays for the HSL solvers.
void linSysEndLayout(VPR_context *ctx, const LinSysLayout &lay) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  if (lay.pardiso)
    linSysSortSegments(lay.order, lay.rowPtr, lay.colIdx,
                       lay.which == LINSYS_KKT ? L.kktPerm : L.augPerm);
  // The sort above uses the pointers as offsets from 0, so this shift has to come after it. From
  // here on rowPtr is 1-based, which is the form linSysPermuteValues expects.
  for (long long i = 0; i <= lay.order; i++) lay.rowPtr[i] += 1;
  if (!lay.pardiso) {
    LinSysView v = linSysView(ctx, lay.which);
    linSysAllocateSolverWork(ctx, v);
  }
}

// Work arrays of MA27 / MA57 for the matrix of the view at their initial lengths.
void linSysAllocateSolverWork(VPR_context *ctx, LinSysView &v) {
  BarrierData &b = ctx->ps.bar;
  const long long N = (long long)b.numPrimal + b.barNumRows;
  const long long nnz = v.nnz;
  // Starting length for the factor arrays, with a floor of 100000. For N = 10000 and nnz = 50000,
  // Lw is 130001, so the real array gets 130001 and the integer array 195001; for N = 1000 and nnz
  // = 5000, Lw is 13001 and both get 100000. These are only first guesses, which the analysis and
  // the factorization can enlarge.
  const long long Lw = 2 * nnz + 3 * N + 1;
  const bool ma27 = v.kind == LINSOLVER_MA27;
  *v.lkeep = ma27 ? 3 * N : 2 * nnz + 6 * N + 42;
  *v.liwork = ma27 ? 2 * N : 5 * N;
  *v.lifact = Lw + Lw / 2 > 99999 ? Lw + Lw / 2 : 100000;
  *v.lfact = Lw > 99999 ? Lw : 100000;
  vpr_malloc_work_hslint(ctx, v.keep, (uint64_t)*v.lkeep);
  vpr_malloc_work_hslint(ctx, v.iwork, (uint64_t)*v.liwork);
  vpr_malloc_work_hslint(ctx, v.ifact, (uint64_t)*v.lifact);
  vpr_malloc_work_double(ctx, v.fact, (uint64_t)*v.lfact);
}

// The view owns nothing. Arrays that may be reallocated during the solve (keep, iwork, ifact,
// fact) and their lengths are held by address, so growth is seen through an existing view. Kind,
// order, nnz, val and the index arrays are copied, so a new view is needed after these change.
LinSysView linSysView(VPR_context *ctx, int which) {
  BarrierData &b = ctx->ps.bar;
  BarrierLinSys &L = b.lin;
  LinSysView v{};
  v.which = which;
  if (which == LINSYS_KKT) {
    v.kind = b.kktSolverKind;
    v.order = b.kktOrder;
    v.nnz = b.kktNnz;
    v.val = L.kktVal;
    v.rowPtr = L.kktRowPtr;
    v.irn = L.kktIrn;
    v.jcn = L.kktJcn;
    v.colIdx = L.kktColIdx;
    v.icntl = L.kktIcntl;
    v.cntl = L.kktCntl;
    v.keep = &L.kktKeep;
    v.lkeep = &L.kktLkeep;
    v.iwork = &L.kktIwork;
    v.liwork = &L.kktLiwork;
    v.ifact = &L.kktIfact;
    v.lifact = &L.kktLifact;
    v.fact = &L.kktFact;
    v.lfact = &L.kktLfact;
    v.nsteps = &L.kktNsteps;
    v.maxfrt = &L.kktMaxfrt;
    v.factorRetries = &L.kktFactorRetries;
    v.pt = L.kktPardisoPt;
    v.iparm = L.kktIparm;
    v.tag = "KKT";
  } else {
    // The augmented matrix has no internal solver of its own here, so that setting is mapped to
    // MA27.
    v.kind = b.augSolverKind == LINSOLVER_INTERNAL ? LINSOLVER_MA27 : b.augSolverKind;
    v.order = b.augOrder;
    v.nnz = b.augNnz;
    v.val = L.augVal;
    v.rowPtr = L.augRowPtr;
    v.irn = L.augIrn;
    v.jcn = L.augJcn;
    v.colIdx = L.augColIdx;
    v.icntl = L.augIcntl;
    v.cntl = b.augCntl;
    v.keep = &L.augKeep;
    v.lkeep = &L.augLkeep;
    v.iwork = &L.augIwork;
    v.liwork = &L.augLiwork;
    v.ifact = &L.augIfact;
    v.lifact = &L.augLifact;
    v.fact = &L.augFact;
    v.lfact = &L.augLfact;
    v.nsteps = &L.augNsteps;
    v.maxfrt = &L.augMaxfrt;
    v.factorRetries = &L.augFactorRetries;
    v.pt = L.augPardisoPt;
    v.iparm = L.augIparm;
    v.tag = "AUG";
  }
  return v;
}

// Enlarges the real factor array of the matrix named by the selector that linSysMa27Factor passes
// into the factorization. The array may move, so the caller must continue with the returned
// address; the context already holds the new pointer and length.
double *barrierMa27GrowReal(VPR_context *ctx, long long selector, long long need) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  double **arr = selector == LINSYS_AUG ? &L.augFact : &L.kktFact;
  long long *len = selector == LINSYS_AUG ? &L.augLfact : &L.kktLfact;
  factorGrowDouble(ctx, arr, len, need);
  return *arr;
}

// Integer counterpart of barrierMa27GrowReal, with the same rule about the returned address.
long long *barrierMa27GrowInt(VPR_context *ctx, long long selector, long long need) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  long long **arr = selector == LINSYS_AUG ? &L.augIfact : &L.kktIfact;
  long long *len = selector == LINSYS_AUG ? &L.augLifact : &L.kktLifact;
  factorGrowHsl(ctx, arr, len, need);
  return *arr;
}

// ---------------------------------------------------------------------------------------------
// PARDISO.
// ---------------------------------------------------------------------------------------------
void linSysPardisoControls(VPR_context *ctx, long long *iparm) {
  const int ls = ctx->opt.par_lsnumthreads;
  // The fill-reducing ordering is the minimum-degree one whatever the thread count: which
  // ordering suits a matrix depends on the matrix, not on the threads, and switching to nested
  // dissection when threads are asked for made most of our interior-point solves slower than
  // with one thread.
  iparm[1] = 0;
  iparm[2] = 0;
  iparm[9] = 12;
  iparm[10] = 2;
  iparm[12] = 1;
  iparm[18] = 0;
  iparm[20] = 3;
  if (ls > 8) iparm[23] = 1;
  iparm[24] = 1;
  // Inexact mode solves by iteration with a factorization as preconditioner. iparm[3] is coded as
  // 10 * L + 2, where L is the exponent of the stopping tolerance 10^-L. A tolerance of 0.03 gives
  // -log10 = 1.52, rounded up to L = 2 and so to 22. Rounding up keeps the result at least as
  // strict as requested. Values of 0 or less fall back to L = 3, and values of 1 or more to L = 1.
  if (ctx->ps.bar.pardisoInexactOn) {
    const double tol = ctx->opt.linsolver_inexacttol;
    if (tol <= 0)
      iparm[3] = 32;
    else if (tol >= 1)
      iparm[3] = 12;
    else
      iparm[3] = 10 * (long long)std::ceil(-std::log10(tol)) + 2;
    iparm[26] = 0;
    iparm[33] = 1;
  }
  iparm[59] = ctx->opt.linsolver_ooc;
}

namespace {
// Runs one PARDISO phase on the matrix of the view: 11 analyses, 22 factorizes, 33 solves and 23
// factorizes and solves. The right-hand side b is used only by the solving phases, so the others
// pass null. The error is returned and also kept in the context.
long long pardisoPhase(VPR_context *ctx, LinSysView &v, long long phase, double *b) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  long long perm = 0;
  long long n = v.order;
  long long error = 0;
  factorRoutines().pardiso64(v.pt, &L.pardisoMaxfct, &L.pardisoMnum, &L.pardisoMtype, &phase, &n,
                             v.val, v.rowPtr, v.colIdx, &perm, &L.pardisoNrhs, v.iparm,
                             &L.pardisoMsglvl, b, L.pardisoSolWork, &error);
  L.pardisoError = error;
  return error;
}
}  // namespace

// The live flag makes this callable for a handle that was never initialised and makes a second
// call a no-op.
void linSysPardisoRelease(VPR_context *ctx, void **pt, long long *iparm, long long *live) {
  if (!*live) return;
  BarrierLinSys &L = ctx->ps.bar.lin;
  // Phase -1 frees the solver's internal memory and reads no matrix, so an empty 1-based pattern
  // and dummy values are enough.
  long long phase = -1, n = 0, perm = 0, error = 0;
  double dummy = 0.0;
  long long ia[1] = {1};
  factorRoutines().pardiso64(pt, &L.pardisoMaxfct, &L.pardisoMnum, &L.pardisoMtype, &phase, &n,
                             &dummy, ia, ia, &perm, &L.pardisoNrhs, iparm, &L.pardisoMsglvl,
                             &dummy, &dummy, &error);
  *live = 0;
}

// Numerical factorization only, so the analysis of the same pattern must have been done with the
// same handle. The pivot counts in iparm are logged only when PARDISO reports an error;
// linSysSingular reads them in the other cases as well.
long long linSysPardisoFactor(VPR_context *ctx, LinSysView &v) {
  const long long error = pardisoPhase(ctx, v, 22, nullptr);
  if (error != 0) {
    const char *wa = v.which == LINSYS_KKT ? "WA" : "AA";
    if (v.iparm[29] > 0)
      linSysDebug(ctx, " WARNING: %lld zero or negative pivots found in %s Pardiso factorization\n",
                  v.iparm[29], wa);
    if (v.iparm[13] > 0)
      linSysDebug(ctx, " WARNING: %lld perturbed pivots found in %s Pardiso factorization\n",
                  v.iparm[13], wa);
    if (v.which == LINSYS_KKT)
      linSysDebug(ctx, "Error detected during PARDISO factorization (WA): %lld\n", error);
    else
      linSysDebug(ctx, "Error detected during PARDISO factorization: %lld\n", error);
    handlePardisoError(ctx, error);
  }
  return error;
}

// ---------------------------------------------------------------------------------------------
// Analysis.
// ---------------------------------------------------------------------------------------------
long long linSysAnalyse(VPR_context *ctx, LinSysView &v) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  const FactorRoutines &r = factorRoutines();
  long long *info = L.hslInfo;
  if (v.kind == LINSOLVER_MKLPARDISO) {
    const long long error = pardisoPhase(ctx, v, 11, nullptr);
    if (error != 0) {
      if (debugOn(ctx)) {
        if (v.which == LINSYS_KKT)
          vpr_printf(ctx, "Error detected during PARDISO ordering (WA): %d\n", (int)error);
        else
          vpr_printf(ctx, "Error detected during PARDISO ordering: %d\n", (int)error);
      }
      handlePardisoError(ctx, error);
    }
    return error;
  }
  hslint n = v.order, ne = v.nnz;
  if (v.kind == LINSOLVER_MA27) {
    // With iflag 0, MA27 chooses the pivot order itself.
    hslint iflag = 0;
    double ops = 0.0;
    r.ma27ad(&n, &ne, v.irn, v.jcn, *v.ifact, v.lifact, *v.keep, *v.iwork, v.nsteps, &iflag,
             v.icntl, v.cntl, info, &ops);
  } else {
    r.ma57ad(&n, &ne, v.irn, v.jcn, v.lkeep, *v.keep, *v.iwork, v.icntl, info, L.hslRinfo);
    if (info[0] != 0) {
      if (v.which == LINSYS_KKT)
        linSysDebug(ctx, "MA57AD: KKT INFO[0]=%lld\n", info[0]);
      else
        linSysDebug(ctx, "MA57AD: AUG INFO[0]=%lldd\n", info[0]);
    }
  }
  const long long status = info[0];
  if (status < 0) return status;
  // The solvers report the estimated real and integer space at different places of info. Growing
  // the arrays now avoids a factorization that would run out of room at once, though numerical
  // pivoting can still need more than the estimate.
  const long long realNeed = v.kind == LINSOLVER_MA27 ? info[4] : info[8];
  const long long intNeed = v.kind == LINSOLVER_MA27 ? info[5] : info[9];
  if (*v.lifact < intNeed) factorGrowHsl(ctx, v.ifact, v.lifact, intNeed);
  if (*v.lfact < realNeed) factorGrowDouble(ctx, v.fact, v.lfact, realNeed);
  return status;
}

// ---------------------------------------------------------------------------------------------
// Factorization.
// ---------------------------------------------------------------------------------------------
long long linSysMa27Factor(VPR_context *ctx, LinSysView &v) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  // MA27 overwrites its input values with the factors, so the matrix is copied into fact and v.val
  // stays intact for residuals and for another attempt. The array must hold all nnz values before
  // the copy.
  if (*v.lfact < v.nnz) factorGrowDouble(ctx, v.fact, v.lfact, v.nnz);
  std::copy(v.val, v.val + v.nnz, *v.fact);
  hslint n = v.order, ne = v.nnz;
  // Passed along with ctx so that growth from inside the factorization reaches the arrays of the
  // right matrix.
  int selector = v.which;
  factorRoutines().ma27bd(&n, &ne, v.irn, v.jcn, *v.fact, v.lfact, *v.ifact, v.lifact, *v.keep,
                          v.nsteps, v.maxfrt, *v.iwork, v.icntl, v.cntl, L.hslInfo, ctx,
                          &selector);
  return L.hslInfo[0];
}

long long linSysMa57Factor(VPR_context *ctx, LinSysView &v) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  // fact and ifact go in by address with their lengths, so arrays replaced during the retries end
  // up in the context.
  Ma57FactorArgs a{v.order, v.nnz,    v.val,    v.fact,  v.lfact,   v.ifact,   v.lifact,
                   v.lkeep, *v.keep,  *v.iwork, v.icntl, v.cntl,    L.hslInfo, L.hslRinfo};
  return ma57FactorWithRetries(ctx, a, v.factorRetries, nullptr, nullptr);
}

long long linSysFactor(VPR_context *ctx, LinSysView &v) {
  if (v.kind == LINSOLVER_MA27) return linSysMa27Factor(ctx, v);
  if (v.kind == LINSOLVER_MA57) return linSysMa57Factor(ctx, v);
  // In inexact mode nothing is factorized here and 0 is returned; linSysSolveOnce does the
  // factorization together with the solve through phase 23.
  return ctx->ps.bar.pardisoInexactOn ? 0 : linSysPardisoFactor(ctx, v);
}

// Translates solver-specific results into one answer. MA27 and MA57 have both a warning for a
// rank-deficient matrix that was still factorized (3 and 4) and an error (-5). For PARDISO the
// count of zero or negative pivots matters even when the status is 0, while perturbed pivots count
// only if the caller asks for it.
bool linSysSingular(VPR_context *ctx, const LinSysView &v, long long status,
                    bool perturbedPivots) {
  if (v.kind == LINSOLVER_MA27) return status == 3 || status == -5;
  if (v.kind == LINSOLVER_MA57) return status == 4 || status == -5;
  // No separate factorization has run in this mode, so the pivot counts say nothing about the
  // current matrix.
  if (ctx->ps.bar.pardisoInexactOn) return false;
  return (perturbedPivots && v.iparm[13] > 0) || v.iparm[29] > 0 || status == -4 ||
         status == -7;
}

// Makes sure that the retry uses a positive pivot threshold. The raised value stays in the control
// array for later factorizations too. PARDISO has no such control and is skipped.
void linSysBeforeRegularisedRetry(VPR_context *ctx, LinSysView &v, int count) {
  if (v.kind == LINSOLVER_MKLPARDISO) return;
  if (v.cntl[0] <= 0) v.cntl[0] = 1e-15;
  if (ctx->opt.outlev > 0) {
    const bool kkt = v.which == LINSYS_KKT;
    linSysDebug(ctx, "*** Singular %s matrix: pivot = %e, regularize_%s = %d\n", v.tag, v.cntl[0],
                kkt ? "kkt" : "aug", count);
  }
}

// Returns true when pivoting has just been switched on and the same matrix should be factorized
// again. Once icntl[6] is 1 it returns false, so a caller looping on the result repeats at most
// once. Pivoting then stays on until the controls are initialised again.
bool linSysSwitchPivotingOn(VPR_context *ctx, LinSysView &v, long long status) {
  if (v.kind != LINSOLVER_MA57 || (status != -5 && status != -6) || v.icntl[6] == 1)
    return false;
  v.icntl[6] = 1;
  v.cntl[0] = std::max(v.cntl[0], 1e-15);
  const BarrierLinSys &L = ctx->ps.bar.lin;
  linSysDebug(ctx, "Enable pivoting for %s: # of sign changes=%lld, status=%lld, pivot=%e\n",
              v.which == LINSYS_KKT ? "WA" : "AA", L.hslInfo[25], L.hslInfo[0], v.cntl[0]);
  return true;
}

// Counting the consecutive failures is up to the caller; the message prints the fixed limit as the
// number of attempts.
void linSysPersistentFailure(VPR_context *ctx, const char *which, long long status) {
  vpr_printf(ctx,
             "ERROR: The linear solver failed to factorize the %s matrix in %d consecutive "
             "attempts (last status %lld).\n",
             which, (int)BARRIER_FACTOR_FAIL_LIMIT, status);
  vpr_error_exit(ctx, VPR_RC_LINEAR_SOLVER_FAILURE);
}

double linSysNorm2(const double *x, long long n) {
  double s = 0.0;
  for (long long i = 0; i < n; i++) s += x[i] * x[i];
  return std::sqrt(s);
}

// ---------------------------------------------------------------------------------------------
// Solve and residual.
// ---------------------------------------------------------------------------------------------
void linSysSolveOnce(VPR_context *ctx, LinSysView &v, double *x) {
  BarrierLinSys &L = ctx->ps.bar.lin;
  const FactorRoutines &r = factorRoutines();
  hslint n = v.order;
  if (v.kind == LINSOLVER_MKLPARDISO) {
    long long phase = 33;
    if (ctx->ps.bar.pardisoInexactOn) {
      phase = 23;
      v.iparm[7] = 0;
    } else {
      // Makes PARDISO write the solution over the right-hand side, so pardisoSolWork serves only
      // as work space. The next control allows up to two refinement steps.
      v.iparm[5] = 1;
      v.iparm[7] = 2;
    }
    const long long error = pardisoPhase(ctx, v, phase, x);
    if (error != 0) {
      if (debugOn(ctx)) {
        if (v.which == LINSYS_KKT)
          vpr_printf(ctx, "Error detected during PARDISO backsolve (WA): %d (%d)\n", (int)error,
                     (int)v.iparm[19]);
        else
          vpr_printf(ctx, "Error detected during PARDISO backsolve: %d\n", (int)error);
      }
      handlePardisoError(ctx, error);
    }
  } else if (v.kind == LINSOLVER_MA27) {
    r.ma27cd(&n, *v.fact, v.lfact, *v.ifact, v.lifact, L.hslSolveWork, v.maxfrt, x, *v.iwork,
             v.nsteps, v.icntl, L.hslInfo);
  } else {
    hslint job = 1, nrhs = 1;
    r.ma57cd(&job, &n, *v.fact, v.lfact, *v.ifact, v.lifact, &nrhs, x, &n, L.hslSolveWork,
             &L.hslSolveWorkLen, *v.iwork, v.icntl, L.hslInfo, ctx);
  }
  // Entries that overflowed or became NaN are set to 0, so the step stays finite. The vector is
  // then not a true solution, which only a residual computed afterwards can show.
  for (long long i = 0; i < n; i++)
    if (!std::isfinite(x[i])) x[i] = 0.0;
}

// The first argument selects the storage: row pointers with column indices for PARDISO, triplets
// for the HSL solvers.
void linSysResidual(const LinSysView &v, const double *b, const double *x, double *r) {
  symTriangleResidual(v.kind == LINSOLVER_MKLPARDISO, v.order, v.nnz, v.val, v.rowPtr, v.colIdx,
                      v.irn, v.jcn, b, x, r);
}

// Expects 0-based row pointers and column indices of at least 1. On return perm[p] gives, relative
// to the start of the segment, where the entry now at p was laid out. A segment starting at 4 with
// columns 7, 3, 5 becomes 3, 5, 7 with perm 1, 2, 0.
void linSysSortSegments(long long order, const long long *rowPtr, long long *colIdx,
                        long long *perm) {
  // Identity in every segment; the entries of the segments that are not ascending then go
  // through one stable counting sort by column and back to their segments in that order.
  std::vector<long long> keys, seg, pos;  // column, segment and laid-out position of each entry
  long long maxKey = 0;
  for (long long s = 0; s < order; s++) {
    const long long start = rowPtr[s], len = rowPtr[s + 1] - rowPtr[s];
    std::iota(perm + start, perm + start + len, 0LL);
    // Segments already in order keep the identity and add nothing to the sort, so a fully ordered
    // pattern returns early.
    if (len < 2 || indicesAreOrdered64((int)len, colIdx + start)) continue;
    for (long long k = start; k < start + len; k++) {
      keys.push_back(colIdx[k]);
      seg.push_back(s);
      pos.push_back(k);
      maxKey = std::max(maxKey, colIdx[k]);
    }
  }
  if (keys.empty()) return;
  const long long count = (long long)keys.size();
  std::vector<long long> sorted((size_t)count), from((size_t)count), work((size_t)maxKey);
  icountingsort1_64(nullptr, keys.data(), sorted.data(), from.data(), work.data(), (int)maxKey,
                    count);
  // Back to the segments in column order; equal columns keep their laid-out order.
  std::vector<long long> next(rowPtr, rowPtr + order);
  // The sorted entries of all segments are interleaved by column, and a cursor per segment puts
  // each one at the next free place of its own row. Overwriting colIdx is possible because keys
  // and positions were copied beforehand.
  for (long long t = 0; t < count; t++) {
    const long long e = from[(size_t)t], s = seg[(size_t)e];
    const long long p = next[(size_t)s]++;
    colIdx[p] = sorted[(size_t)t];
    perm[p] = pos[(size_t)e] - rowPtr[s];
  }
}

// Brings values written in laid-out order into the sorted order of linSysSortSegments. With perm
// 1, 2, 0 the values a, b, c become b, c, a. It must run exactly once after each refill of val,
// since a second run would permute them again.
void linSysPermuteValues(VPR_context *, long long order, const long long *rowPtr1,
                         const long long *perm, double *val) {
  std::vector<double> seg;
  for (long long s = 0; s < order; s++) {
    // rowPtr1 is the 1-based form left by linSysEndLayout, hence the subtraction.
    const long long start = rowPtr1[s] - 1, len = rowPtr1[s + 1] - rowPtr1[s];
    if (len < 2) continue;
    const long long *p = perm + start;
    bool identity = true;
    for (long long k = 0; k < len && identity; k++) identity = p[k] == k;
    if (identity) continue;
    // A copy of the segment is needed because writing in place would overwrite values that are
    // still to be read.
    seg.assign(val + start, val + start + len);
    for (long long k = 0; k < len; k++) val[start + k] = seg[(size_t)p[k]];
  }
}
