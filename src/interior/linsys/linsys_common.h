// Steps shared by the KKT and the augmented matrix: one view of either matrix's pattern and
// solver arrays, the analysis, the MA57 factorization loop with storage growth, one solve with
// the current factors, the residual with the stored triangle and the PARDISO column sort.
#pragma once

#include <cstdint>

struct VPR_context;
typedef long long hslint;

// Which of the two matrices a view describes (also the MA27 selector).
enum LinSysWhich : int { LINSYS_AUG = 1, LINSYS_KKT = 2 };

struct LinSysView {
  int which;              // LINSYS_AUG or LINSYS_KKT
  int kind;               // LinsolverKind in use for this matrix (4 MA27, 5 MA57, 6 PARDISO)
  long long order;
  long long nnz;
  double *val;
  long long *rowPtr;      // 1-based segment starts
  int32_t *irn, *jcn;     // MA27/MA57 triplets
  long long *colIdx;      // PARDISO columns
  long long *icntl;
  double *cntl;
  long long **keep, *lkeep;
  long long **iwork, *liwork;
  long long **ifact, *lifact;
  double **fact;
  long long *lfact;
  long long *nsteps, *maxfrt;
  int32_t *factorRetries;
  void **pt;
  long long *iparm;
  const char *tag;        // "KKT" or "AUG" (debug texts)
};

// The view of the KKT or the augmented matrix of the context.
LinSysView linSysView(VPR_context *ctx, int which);

// Solver controls of the view's matrix: the MA27 or MA57 defaults with the barrier's settings
// (messages off, pivot threshold from linsolver_pivottol, no pivoting for LPs and QPs under
// MA57), or a PARDISO handle initialised and marked live in *pardisoLive, its next phase
// (*pardisoPhase) the analysis.
void linSysInitControls(VPR_context *ctx, LinSysView &v, long long *pardisoLive,
                        long long *pardisoPhase);

// Laying out the pattern of either matrix (one segment per smaller index, upper triangle): the
// segment sizes from a first walk over the entries, the pattern arrays, the entries from a
// second walk, then the PARDISO column sort, 1-based pointers and the MA27 / MA57 work arrays.
// linSysLayOutPattern drives the steps; walk(put) must call put(segment, other, isXDiagonal) for
// every entry in the matrix's fixed order, the same both times.
struct LinSysLayout {
  int which;
  long long order;
  bool pardiso;
  long long *rowPtr;    // 0-based while laying out
  int32_t *rowCount;
  long long *diagPos;   // KKT only: position of each x diagonal; null for the augmented matrix
  long long *colIdx;
  int32_t *irn, *jcn;
};
// Allocates the segment arrays (and the KKT diagonal positions) and clears the segment sizes.
LinSysLayout linSysBeginLayout(VPR_context *ctx, int which);
// Prefix sums of the sizes, the stored entry count and the pattern and value arrays.
void linSysSizeLayout(VPR_context *ctx, LinSysLayout &lay);
// PARDISO column sort, 1-based pointers, MA27 / MA57 work arrays.
void linSysEndLayout(VPR_context *ctx, const LinSysLayout &lay);
template <class Walk>
void linSysLayOutPattern(VPR_context *ctx, int which, Walk &&walk) {
  LinSysLayout lay = linSysBeginLayout(ctx, which);
  walk([&](long long segment, long long, bool) { lay.rowPtr[segment + 1]++; });
  linSysSizeLayout(ctx, lay);
  walk([&](long long segment, long long other, bool xDiag) {
    const long long pos = lay.rowPtr[segment] + lay.rowCount[segment]++;
    if (xDiag && lay.diagPos) lay.diagPos[segment] = pos;
    if (lay.pardiso) {
      lay.colIdx[pos] = other + 1;
    } else {
      lay.irn[pos] = (int32_t)(other + 1);
      lay.jcn[pos] = (int32_t)(segment + 1);
    }
  });
  linSysEndLayout(ctx, lay);
}

// Whether a factorization status means a singular matrix. PARDISO: zero or negative pivots
// (and, with perturbedPivots, perturbed ones) or its singular-matrix errors; never while it runs
// inexact.
bool linSysSingular(VPR_context *ctx, const LinSysView &v, long long status,
                    bool perturbedPivots);
// Numerical factorization with the view's solver; PARDISO running inexact factorizes inside its
// solves, so that counts as success here.
long long linSysFactor(VPR_context *ctx, LinSysView &v);
// Before the regularised re-form of a singular matrix: MA27 / MA57 get a pivot threshold of at
// least 1e-15 and the debug line with the matrix's regularisation count.
void linSysBeforeRegularisedRetry(VPR_context *ctx, LinSysView &v, int count);
// A MA57 pivot failure (-5, -6) while pivoting is off switches threshold pivoting on (ICNTL(7)
// 1, pivot threshold at least 1e-15) and returns true: the caller analyses and factorizes again.
bool linSysSwitchPivotingOn(VPR_context *ctx, LinSysView &v, long long status);
// Ends the solve when factorizations keep failing: the method has nothing left to step with.
[[noreturn]] void linSysPersistentFailure(VPR_context *ctx, const char *which, long long status);
// Euclidean norm by the plain sum of squares (the refinement tests compare such norms).
double linSysNorm2(const double *x, long long n);

// Pattern and value arrays of one matrix with nnz stored entries: sorted columns and their
// value permutation for PARDISO, triplets for MA27 / MA57; the bound vectors of formulation 2.
void linSysAllocatePattern(VPR_context *ctx, uint64_t nnz, bool pardiso, bool boundsEliminated,
                           long long **colIdx, long long **perm, int32_t **irn, int32_t **jcn,
                           double **val, double **bndDiag, double **bndRhs);
// Work arrays of MA27 / MA57 for the matrix of the view at their initial lengths.
void linSysAllocateSolverWork(VPR_context *ctx, LinSysView &v);
// Symbolic analysis; returns the solver status (MA27/MA57 INFO(1), PARDISO error after
// handlePardisoError let it through). On MA27/MA57 success the factor arrays are grown to the
// forecast plus a quarter.
long long linSysAnalyse(VPR_context *ctx, LinSysView &v);
// MA57 factorization with the storage-growth loop (real and integer storage, CNTL(1) lowered at
// the second and fifth real retry, static pivoting after the retry limit). Returns INFO(1).
long long linSysMa57Factor(VPR_context *ctx, LinSysView &v);
// MA27 factorization (values copied into the factor array first). Returns INFO(1).
long long linSysMa27Factor(VPR_context *ctx, LinSysView &v);
// PARDISO numerical factorization (phase 22); returns the error after handlePardisoError.
long long linSysPardisoFactor(VPR_context *ctx, LinSysView &v);
// Solves in place on x (order entries) with the current factors; non-finite results become 0.
void linSysSolveOnce(VPR_context *ctx, LinSysView &v, double *x);
// r := b - K x with the stored triangle (each off-diagonal entry used for both triangles).
void linSysResidual(const LinSysView &v, const double *b, const double *x, double *r);
// Sorts each segment of the pattern by column (stable) and records the source positions in perm;
// segments already ascending get the identity. rowPtr is 0-based here.
void linSysSortSegments(long long order, const long long *rowPtr, long long *colIdx,
                        long long *perm);
// Rewrites each segment of val through perm (sorted position p takes laid-out value perm[p]).
void linSysPermuteValues(VPR_context *ctx, long long order, const long long *rowPtr1,
                         const long long *perm, double *val);
// Releases a live PARDISO handle (phase -1) and clears the live flag.
void linSysPardisoRelease(VPR_context *ctx, void **pt, long long *iparm, long long *live);
// PARDISO controls common to both matrices (after pardisoinit filled iparm).
void linSysPardisoControls(VPR_context *ctx, long long *iparm);
// Writes a debug line to the barrier summary debug file (debug problem only).
void linSysDebug(VPR_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
