// Layout of the barrier problem: sizes, index maps, bounds, Jacobian pattern and the starting
// values of the slacks.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/runtime.h"
#include "interior/barrier.h"
#include "interior/barrier_steps.h"
#include "interior/cone/cone_barrier.h"

namespace {

// Turns the internal problem into the rows and columns of the barrier problem. Columns run x,
// elastic variables, relaxation variables, inequality slacks, cone slacks, bound slacks; rows run
// equalities, inequalities, cones, fixed variables, bounds. Everything is kept in ctx->ps.bar:
// barrierBuildLayout counts the sizes, allocates, has initchar fill the maps and bounds, then
// counts and writes the Jacobian pattern. Each stage reads what the one before it stored, so the
// order is fixed. Row and column numbers in the maps are 1-based, with row 0 meaning no row.
// initializeSlacks later fills the slack columns of a start point by the same order.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// Both tests are strict, so a bound exactly at bndrange in size counts as missing.
bool finiteLo(const VPR_context *ctx, double lo) { return lo > -ctx->opt.bndrange; }
bool finiteUp(const VPR_context *ctx, double up) { return up < ctx->opt.bndrange; }

bool algorithmIsBarrier(const VPR_context *ctx) {
  return ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
}

// Scale factor of internal constraint i (1 when scaling is off).
double conScale(const VPR_context *ctx, int i) {
  if (ctx->opt.scale == 0 || !ctx->tr.scaleFactors) return 1.0;
  return ctx->tr.scaleFactors[i];
}

// The size of the relaxation of the constraints: a hundredth of the feasibility tolerance, but
// never below the machine epsilon nor above 1e-10.
double relaxTol(const VPR_context *ctx) {
  // With both tolerances at 1e-6, a hundredth is 1e-8 and the cap gives 1e-10; if the smaller one
  // is 1e-9, the result is 1e-11.
  return std::min(1e-10, std::max(kEps, 0.01 * std::min(ctx->opt.feastol, ctx->opt.feastolabs)));
}

}  // namespace

double barrierMissingBound(const VPR_context *ctx) { return ctx->isModelApi ? DBL_MAX : 1e20; }

// Must run before barrierLayoutSizes, which reads relaxEqOn to decide on relaxation columns, and
// before initchar, which reads both tolerances. Options 1 and 3 relax equalities through extra
// variables; 2 and 3 relax inequalities by moving their bounds, which adds no column.
void barrierRelaxSetup(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const int rc = ctx->opt.bar_relaxcons;
  const int feas = ctx->opt.bar_feasible;
  b.relaxEqOn = (rc == 1 || rc == 3) && algorithmIsBarrier(ctx);
  b.relaxEqTol = (rc == 1 || rc == 3) ? relaxTol(ctx) : 0.0;
  // bar_feasible 1 or 3 asks iterates to stay feasible, so the inequality bounds are then left
  // where they are; shifting them outward would admit points beyond the real ones.
  b.relaxIneqTol = ((rc == 2 || rc == 3) && feas != 1 && feas != 3) ? relaxTol(ctx) : 0.0;
}

// Needs numElastic and coneDimTotal already set. Example without elastics, relaxation or cones:
// variable kinds 4, 3, 1 and constraint kinds 4, 3 give 1 fixed row, 3 bound rows and 2 constraint
// rows, so barNumRows is 6; numX is 3 and there are 1 + 3 slacks, so numPrimal is 7.
void barrierLayoutSizes(VPR_context *ctx, const int32_t *xKind, const int32_t *cKind) {
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal, m = ctx->tr.mInternal;
  int finiteBnds = 0, fixed = 0;
  for (int j = 0; j < n; j++) {
    if (xKind[j] == 4)
      fixed++;
    else if (xKind[j] == 3)
      finiteBnds += 2;
    else if (xKind[j] == 1 || xKind[j] == 2)
      finiteBnds++;
  }
  int eq = 0, ineq = 0, freeCons = 0;
  for (int i = 0; i < m; i++) {
    if (cKind[i] == 4)
      eq++;
    else if (cKind[i] == 0)
      freeCons++;  // no row: nothing to impose
    else if (cKind[i] != 5)
      ineq++;
  }
  // One relaxation variable per equality; each has a lower and an upper bound, hence the factor 2
  // in the bound rows.
  b.numRelax = b.relaxEqOn ? eq : 0;
  b.numBndRows = finiteBnds + b.numElastic + 2 * b.numRelax;
  b.numFixedRows = fixed;
  b.numEqRows = eq;
  b.numIneqRows = ineq;
  b.numFreeCons = freeCons;
  b.numConRows = eq + ineq + b.coneDimTotal;
  b.numXElastic = n + b.numElastic;
  b.numX = b.numXElastic + b.numRelax;
  b.numSlacks = ineq + b.numBndRows;
  b.numOrigSlacks = ineq + finiteBnds;
  b.numPrimal = b.numX + b.numSlacks + b.coneDimTotal;
  b.barNumRows = b.numConRows + fixed + b.numBndRows;
  // Feasibility-phase lengths: the rows without elastic and relaxation rows, and its work.
  b.numFeasRows = eq + ineq + fixed + finiteBnds + b.coneDimTotal;
  // Ranges are already among ineq, so a range adds 6 to the work length, a one-sided constraint 3
  // and an equality 7.
  int ranges = 0;
  for (int i = 0; i < m; i++) ranges += cKind[i] == 3;
  b.numFeasWork = n + finiteBnds + 7 * eq + 3 * ranges + 3 * ineq;
}

// Reads conToRow, so initchar must have run. Each block counted here has a matching block in
// barrierJacInit, which stops the run if the totals differ; change both together.
void barrierJacobianCounts(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  b.jacEqNnz = b.jacIneqNnz = 0;
  for (long long k = 0; k < t.nnzJInternal; k++) {
    const int row = b.conToRow[t.jacIndexConsInternal[k]];  // 1-based, 0 for none
    if (row == 0) continue;
    // Entries of cone constraints fall through uncounted, because coneJacNnz accounts for those
    // rows.
    if (row <= b.numEqRows)
      b.jacEqNnz++;
    else if (row <= b.numEqRows + b.numIneqRows)
      b.jacIneqNnz++;
  }
  // A penalised equality has two elastic variables and an inequality one, so they add 2 and 1
  // entries.
  long long elasticEntries = 0;
  for (int k = 0; k < b.numPenalized; k++)
    elasticEntries += b.conToRow[b.penalizedCons[k]] <= b.numEqRows ? 2 : 1;
  b.jacNnz = b.jacEqNnz + b.jacIneqNnz + b.numFixedRows + b.numBndRows + b.numSlacks +
             elasticEntries + b.numRelax + b.coneJacNnz + b.coneDimTotal;
}

void barrierHessDiagMissing(VPR_context *ctx, long long nnzH, const int32_t *hrow,
                            const int32_t *hcol) {
  BarrierData &b = ctx->ps.bar;
  const int h = ctx->opt.hessopt;
  b.hessDiagAdded = 0;
  // On this return hessDiagMissing is left unfilled; only the zero count has been set.
  if (ctx->algorithmInUse != 1 || !(h == 1 || h == 6 || h == 7)) return;
  // Every column starts as missing and is cleared when the pattern holds its diagonal. The range
  // is numX, not n, so elastic and relaxation columns are covered too.
  for (int j = 0; j < b.numX; j++) b.hessDiagMissing[j] = 1;
  // Without a pattern the loop is skipped and all numX diagonal entries count as added.
  if (!hrow || !hcol) nnzH = 0;
  for (long long k = 0; k < nnzH; k++)
    if (hrow[k] == hcol[k] && hrow[k] < b.numX) b.hessDiagMissing[hrow[k]] = 0;
  for (int j = 0; j < b.numX; j++) b.hessDiagAdded += b.hessDiagMissing[j];
}

void barrierSystemSizes(VPR_context *ctx, long long hessNnz) {
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal, m = ctx->tr.mInternal;
  // The hybrid choice splits the work: MA57 for the KKT system, and for the augmented system MA27
  // up to n + m = 9999 and MA57 above.
  if (ctx->linsolverInUse == LINSOLVER_HYBRID) {
    b.kktSolverKind = LINSOLVER_MA57;
    b.augSolverKind = n + m <= 9999 ? LINSOLVER_MA27 : LINSOLVER_MA57;
  } else {
    b.kktSolverKind = b.augSolverKind = ctx->linsolverInUse;
  }
  const bool boundsOnly = ctx->tr.isBoundConstrained != 0;
  b.augForm = b.kktForm = boundsOnly ? MATFORM_BOUNDS_ELIMINATED : MATFORM_SLACKS_ELIMINATED;
  b.augOrder = b.kktOrder =
      boundsOnly ? b.numX + b.numConRows + b.numFixedRows : b.numX + b.barNumRows;
  // In the bounds-only form the bound rows leave the system, and each takes two Jacobian entries
  // with it: one on its variable, one on its slack.
  const long long fold = boundsOnly ? 2LL * b.numBndRows : 0;
  const long long rowsDiag = (long long)b.numFixedRows + b.numEqRows;
  // The slack entries within jacNnz equal in number the rows that have slacks, and rowsDiag adds
  // the fixed and equality rows, so each row is counted with one diagonal entry. In the example of
  // barrierLayoutSizes with full constraint rows, jacNnz is 14 and the total is 2 + 14 + 3 = 19: 9
  // diagonal and 10 off-diagonal entries.
  b.augNnz = rowsDiag + b.jacNnz + b.numX - fold;
  if (ctx->algorithmInUse != 1) {
    // Only the direct algorithm factors a KKT system; otherwise the size is nominal.
    b.kktNnz = 1;
  } else if (ctx->opt.hessopt == 6) {
    b.kktNnz = b.jacNnz + b.numX - fold + rowsDiag;
  } else {
    b.kktNnz = hessNnz + b.jacNnz + b.hessDiagAdded + b.mpecHessAdded - fold + rowsDiag;
    // The coneDimTotal cone slack entries already counted in jacNnz are exchanged for the entries
    // of the cone blocks.
    if (!boundsOnly) b.kktNnz += b.coneBlockNnz - b.coneDimTotal;
  }
}

// Uses the sizes of barrierLayoutSizes. The Jacobian arrays are not here because their length
// depends on conToRow, which initchar fills only after this call.
void barrierAllocateLayout(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal, m = ctx->tr.mInternal;
  const uint64_t np = (uint64_t)b.numPrimal, nr = (uint64_t)b.barNumRows;
  // Zero-length arrays still get a slot so that every pointer of the layout is valid.
  auto len = [](uint64_t k) { return k > 0 ? k : 1; };
  vpr_malloc_int(ctx, &b.conToRow, len(m));
  vpr_malloc_int(ctx, &b.rowSide, len(nr));
  vpr_malloc_int(ctx, &b.fixedVarIdx, len(b.numFixedRows));
  vpr_malloc_double(ctx, &b.fixedVal, len(b.numFixedRows));
  vpr_malloc_int(ctx, &b.bndRowVar, len(b.numBndRows));
  vpr_malloc_int(ctx, &b.bndRowSide, len(b.numBndRows));
  vpr_malloc_double(ctx, &b.bndRowVal, len(b.numBndRows));
  vpr_malloc_double(ctx, &b.xBarLo, len(b.numX));
  vpr_malloc_double(ctx, &b.xBarUp, len(b.numX));
  vpr_malloc_double(ctx, &b.rowLo, len(b.numConRows));
  vpr_malloc_double(ctx, &b.rowUp, len(b.numConRows));
  vpr_malloc_double(ctx, &b.rowBndDist, len(nr));
  vpr_malloc_int(ctx, &b.hessDiagMissing, len(b.numX));
  vpr_malloc_int(ctx, &b.jacColCount, len(np));
  vpr_malloc_double(ctx, &b.jacRowNorms, len(nr));
  vpr_malloc_double(ctx, &b.xBar, len(np));
  vpr_malloc_double(ctx, &b.xBarTrial, len(np));
  vpr_malloc_double(ctx, &b.gradPhi, len(np));
  vpr_malloc_double(ctx, &b.stepX, len(np));
  vpr_malloc_double(ctx, &b.stepXCorr, len(np));
  vpr_malloc_double(ctx, &b.primalStep, len(np));
  vpr_malloc_double(ctx, &b.normalStep, len(np));
  vpr_malloc_double(ctx, &b.tangStep, len(np));
  vpr_malloc_double(ctx, &b.cBar, len(nr));
  vpr_malloc_double(ctx, &b.cBarTrial, len(nr));
  vpr_malloc_double(ctx, &b.lambdaBar, len(nr));
  vpr_malloc_double(ctx, &b.lambdaBarTrial, len(nr));
  vpr_malloc_double(ctx, &b.stepLambda, len(nr));
  vpr_malloc_double(ctx, &b.sqResidual, len(nr));
  vpr_malloc_double(ctx, &b.slackDiag, len(b.numSlacks));
  vpr_malloc_double(ctx, &b.slackStepRatio, len(b.numSlacks));
  vpr_malloc_int(ctx, &b.hessColCount, len(np));
  vpr_malloc_double(ctx, &b.proxDiff, len(n));
  vpr_malloc_double(ctx, &b.objGradSaved, len(n));
  vpr_malloc_double(ctx, &b.gradPerturbed, len(n));
  if (ctx->tr.numCompConsInternal > 0) {
    vpr_malloc_double(ctx, &b.mpecGrad, np);
    vpr_malloc_double(ctx, &b.mpecGradRaw, np);
  }
}

void barrierAllocateJacobian(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const uint64_t np = (uint64_t)b.numPrimal, nr = (uint64_t)b.barNumRows;
  auto len = [](uint64_t k) { return k > 0 ? k : 1; };
  const uint64_t nnz = (uint64_t)b.jacNnz;
  vpr_malloc_double(ctx, &b.jacBar, len(nnz));
  vpr_malloc_int(ctx, &b.jacRow, len(nnz));
  vpr_malloc_int(ctx, &b.jacCol, len(nnz));
  // The dense matrix is needed only by the QR solver. Its size is a 64-bit product, since 50000 by
  // 50000 already exceeds a 32-bit int.
  if (ctx->linsolverInUse == LINSOLVER_QR && b.barNumRows > 0)
    vpr_malloc_double(ctx, &b.jacDense, np * nr);
}

namespace {

// Bound kind of a pair: 0 free, 1 lower only, 2 upper only, 3 both, 4 equal within 2^-51.
int32_t boundKind(const VPR_context *ctx, double lo, double up) {
  const bool l = finiteLo(ctx, lo), u = finiteUp(ctx, up);
  if (!l) return u ? 2 : 0;
  if (!u) return 1;
  // initchar tests for fixed variables with this same tolerance; if the two differed, its row
  // counts would no longer match the sizes.
  return equalFloats(lo, up, 4.440892098500626e-16) ? 4 : 3;
}

// The layout reads the bound kinds and honour flags of the internal problem; an internal problem
// built without them gets them here from its bounds and from the caller's flags.
void ensureInternalKinds(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal;
  if (!t.xBndTypeInternal) {
    vpr_malloc_int(ctx, &t.xBndTypeInternal, (uint64_t)std::max(n, 1));
    for (int j = 0; j < n; j++)
      t.xBndTypeInternal[j] = boundKind(ctx, t.xLoInternal[j], t.xUpInternal[j]);
  }
  if (!t.cBndTypeInternal) {
    vpr_malloc_int(ctx, &t.cBndTypeInternal, (uint64_t)std::max(m, 1));
    for (int i = 0; i < m; i++)
      t.cBndTypeInternal[i] = boundKind(ctx, t.cLoInternal[i], t.cUpInternal[i]);
  }
  if (!t.honorBndsInternal) {
    vpr_malloc_int(ctx, &t.honorBndsInternal, (uint64_t)std::max(n, 1));
    // The caller's flags carry over index by index only when both problems have the same number of
    // variables; otherwise no bound is marked as honoured.
    const bool same = ctx->prob.honorBnds && ctx->prob.n == n;
    for (int j = 0; j < n; j++) t.honorBndsInternal[j] = same ? ctx->prob.honorBnds[j] : 0;
  }
}

}  // namespace

// The cones and the penalised constraints must be settled first, as barrierInitialize does,
// because their counts enter almost every size.
void barrierBuildLayout(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  ensureInternalKinds(ctx);
  barrierRelaxSetup(ctx);
  barrierLayoutSizes(ctx, t.xBndTypeInternal, t.cBndTypeInternal);
  barrierAllocateLayout(ctx);
  initchar(ctx, t.xLoInternal, t.xUpInternal, t.cLoInternal, t.cUpInternal, b.fixedVarIdx,
           b.fixedVal, b.bndRowVar, b.bndRowVal, b.bndRowSide, b.rowSide, b.conToRow,
           t.cBndTypeInternal, b.rowLo, b.rowUp, b.xBarLo, b.xBarUp);
  barrierJacobianCounts(ctx);
  barrierHessDiagMissing(ctx, t.nnzHInternal, t.hessIndexRowsInternal, t.hessIndexColsInternal);
  const int h = ctx->opt.hessopt;
  const long long n = t.nInternal;
  // hessopt 2 and 3 store a full triangle, e.g. 10 entries for n = 4. n is long long here so that
  // n * (n + 1) cannot overflow an int.
  const long long hessNnz = (h == 2 || h == 3) ? n * (n + 1) / 2 : t.nnzHInternal;
  barrierSystemSizes(ctx, hessNnz);
  barrierAllocateJacobian(ctx);
  barrierJacInit(ctx, b.jacRow, b.jacCol, b.jacColCount);
}

void initchar(VPR_context *ctx, const double *xLo, const double *xUp, const double *cLo,
              const double *cUp, int32_t *fixedVarIdx, double *fixedVal, int32_t *bndRowVar,
              double *bndRowVal, int32_t *bndRowSide, int32_t *rowSide, int32_t *conToRow,
              const int32_t *cKind, double *rowLo, double *rowUp, double *xBarLo,
              double *xBarUp) {
  BarrierData &b = ctx->ps.bar;
  const int n = ctx->tr.nInternal, m = ctx->tr.mInternal;
  const double B = barrierMissingBound(ctx);
  // 1. Bounds of the x part.
  for (int j = 0; j < n; j++) {
    xBarLo[j] = xLo[j];
    xBarUp[j] = xUp[j];
  }
  for (int j = n; j < b.numXElastic; j++) {
    xBarLo[j] = 0.0;
    xBarUp[j] = B;
  }
  for (int j = b.numXElastic; j < b.numX; j++) {
    xBarLo[j] = -b.relaxEqTol;
    xBarUp[j] = b.relaxEqTol;
  }
  // 2. Constraint to row, three groups each in constraint order; a free constraint has none.
  int nextEq = 1, nextIneq = b.numEqRows + 1, nextCone = b.numEqRows + b.numIneqRows + 1;
  // Kinds 3, 4, 0, 1 give one equality and two inequalities, so conToRow becomes 2, 1, 0, 3.
  for (int i = 0; i < m; i++) {
    if (cKind[i] == 4)
      conToRow[i] = nextEq++;
    else if (cKind[i] == 5)
      conToRow[i] = nextCone++;
    else if (cKind[i] == 0)
      conToRow[i] = 0;
    else
      conToRow[i] = nextIneq++;
  }
  // 3. Row bounds, finite inequality bounds moved outward by the relaxation.
  for (int r = 0; r < b.numConRows; r++) {
    rowLo[r] = -B;
    rowUp[r] = B;
  }
  for (int i = 0; i < m; i++) {
    const int k = cKind[i];
    if (k == 5 || conToRow[i] == 0) continue;
    const int r = conToRow[i] - 1;
    // The tolerance is multiplied by the row's scale factor because cLo and cUp belong to the
    // scaled internal problem. With factor 2 and tolerance 1e-10, a lower bound of 5 becomes 5 -
    // 2e-10.
    const double shift = conScale(ctx, i) * b.relaxIneqTol;
    rowLo[r] = (k == 1 || k == 3) ? cLo[i] - shift : cLo[i];
    rowUp[r] = (k == 2 || k == 3) ? cUp[i] + shift : cUp[i];
  }
  // 4. Fixed variables and bound rows.
  int nf = 0, nb = 0;
  for (int j = 0; j < n; j++) {
    const bool lo = finiteLo(ctx, xLo[j]), up = finiteUp(ctx, xUp[j]);
    if (!lo && !up) continue;
    if (lo && up && equalFloats(xLo[j], xUp[j], 4.440892098500626e-16)) {
      fixedVarIdx[nf] = j + 1;
      fixedVal[nf++] = xUp[j];
      continue;
    }
    // A variable bounded on both sides gets two consecutive rows, lower first. In bndRowSide 1
    // marks a lower bound and 0 an upper one.
    if (lo) {
      bndRowVar[nb] = j + 1;
      bndRowSide[nb] = 1;
      bndRowVal[nb++] = xLo[j];
    }
    if (up) {
      bndRowVar[nb] = j + 1;
      bndRowSide[nb] = 0;
      bndRowVal[nb++] = xUp[j];
    }
  }
  for (int j = n; j < b.numXElastic; j++) {
    bndRowVar[nb] = j + 1;
    bndRowSide[nb] = 1;
    bndRowVal[nb++] = 0.0;
  }
  for (int j = b.numXElastic; j < b.numX; j++) {
    bndRowVar[nb] = j + 1;
    bndRowSide[nb] = 1;
    bndRowVal[nb++] = -b.relaxEqTol;
    bndRowVar[nb] = j + 1;
    bndRowSide[nb] = 0;
    bndRowVal[nb++] = b.relaxEqTol;
  }
  // The sizes came from the kind codes but these rows from the bound values, so a disagreement
  // between the two shows up here and ends the run.
  if (nf != b.numFixedRows || nb != b.numBndRows) {
    vpr_printf(ctx, "ERROR: Barrier layout does not match the bounds of the problem.\n");
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
  // 5. Row sides.
  for (int r = 0; r < b.barNumRows; r++) rowSide[r] = 0;
  // A range row gets side 0, its lower bound; only a row with just an upper bound gets 1.
  for (int r = b.numEqRows; r < b.numConRows; r++)
    rowSide[r] = finiteLo(ctx, rowLo[r]) ? 0 : (finiteUp(ctx, rowUp[r]) ? 1 : 0);
  const int first = b.numConRows + b.numFixedRows;
  // The coding is reversed here: a lower bound is 1 in bndRowSide but 0 in rowSide.
  for (int k = 0; k < b.numBndRows; k++) rowSide[first + k] = bndRowSide[k] == 1 ? 0 : 1;
}

// The order in which entries are put fixes their positions, and jacBar holds one value per
// position, so reordering blocks here changes which value belongs to which entry.
void barrierJacInit(VPR_context *ctx, int32_t *jacRow, int32_t *jacCol, int32_t *jacColCount) {
  BarrierData &b = ctx->ps.bar;
  const TransformData &t = ctx->tr;
  const int n = t.nInternal;
  for (int p = 0; p < b.numPrimal; p++) jacColCount[p] = 0;
  long long pos = 0;
  auto put = [&](int row, int col) {
    jacRow[pos] = row;
    jacCol[pos] = col;
    jacColCount[col - 1]++;
    pos++;
  };
  // 1-2. Entries of the internal Jacobian: equality rows first, then inequality rows.
  for (long long k = 0; k < t.nnzJInternal; k++) {
    const int row = b.conToRow[t.jacIndexConsInternal[k]];
    if (row >= 1 && row <= b.numEqRows) put(row, t.jacIndexVarsInternal[k] + 1);
  }
  for (long long k = 0; k < t.nnzJInternal; k++) {
    const int row = b.conToRow[t.jacIndexConsInternal[k]];
    if (row > b.numEqRows && row <= b.numEqRows + b.numIneqRows)
      put(row, t.jacIndexVarsInternal[k] + 1);
  }
  // 3. Cone maps.
  for (long long k = 0; k < b.coneJacNnz; k++)
    put(b.numEqRows + b.numIneqRows + b.coneJacRow[k] + 1, b.coneJacVar[k] + 1);
  // 4. Elastic variables of the penalised constraints.
  int e = n + 1;
  // With n = 3, a penalised equality followed by a penalised inequality takes columns 4 and 5,
  // then 6.
  for (int k = 0; k < b.numPenalized; k++) {
    const int row = b.conToRow[b.penalizedCons[k]];
    put(row, e++);
    if (row <= b.numEqRows) put(row, e++);
  }
  // 5. Relaxation variables.
  for (int k = 0; k < b.numRelax; k++) put(k + 1, b.numXElastic + k + 1);
  // 6-7. Fixed-variable and bound rows.
  for (int k = 0; k < b.numFixedRows; k++) put(b.numConRows + k + 1, b.fixedVarIdx[k]);
  const int firstBnd = b.numConRows + b.numFixedRows;
  for (int k = 0; k < b.numBndRows; k++) put(firstBnd + k + 1, b.bndRowVar[k]);
  // 8-9. Slacks.
  for (int r = b.numEqRows; r < b.numConRows; r++) put(r + 1, b.numX + r - b.numEqRows + 1);
  // Bound slacks come after the inequality and cone slacks. With numX = 3, one inequality and no
  // cones, the inequality slack is column 4 and the bound slacks start at column 5.
  const int firstBndSlack = b.numX + b.numIneqRows + b.coneDimTotal;
  for (int k = 0; k < b.numBndRows; k++) put(firstBnd + k + 1, firstBndSlack + k + 1);
  if (pos != b.jacNnz) {
    vpr_printf(ctx, "ERROR: Barrier Jacobian pattern does not match its size.\n");
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
}

// The x, elastic and relaxation parts of x must be set beforehand, since the bound slacks are
// measured from them. Each slack here is the distance to its bound but at least
// bar_slackboundpush, so a point on or beyond a bound still starts with that push and its slack
// equation need not hold.
void initializeSlacks(VPR_context *ctx, const double *c, const double *cLo, const double *cUp,
                      const int32_t *cKind, const int32_t *bndRowVar, const int32_t *bndRowSide,
                      const double *bndRowVal, double *x) {
  BarrierData &b = ctx->ps.bar;
  const double p = ctx->opt.bar_slackboundpush;
  int s = b.numX;
  // Walking in constraint order gives the slacks the same sequence as the inequality rows numbered
  // in initchar.
  for (int i = 0; i < ctx->tr.mInternal; i++) {
    const int k = cKind[i];
    if (k == 4 || k == 5 || k == 0) continue;  // equalities, cones and free rows have no slack
    // A range measures its slack from the lower bound, in agreement with its rowSide of 0.
    if (finiteLo(ctx, cLo[i]))
      x[s++] = std::max(p, c[i] - cLo[i]);
    else
      x[s++] = std::max(p, cUp[i] - c[i]);
  }
  const int first = b.numX + b.numIneqRows + b.coneDimTotal;
  for (int k = 0; k < b.numBndRows; k++) {
    const double xj = x[bndRowVar[k] - 1];
    x[first + k] = bndRowSide[k] == 1 ? std::max(p, xj - bndRowVal[k])
                                      : std::max(p, bndRowVal[k] - xj);
  }
  // Cone slacks: the cone map at x, moved inside the cones.
  SOConeInitSlacks(ctx, x, p);
}
