// The presolve analysis without reductions: the internal problem is a copy of the application
// problem. The class flags and counts follow the rules of the full analysis, so the automatic
// choices and the reports see the same problem class they will see once reductions exist.
#include "transform/presolve.h"

#include <cstring>

#include "context/runtime.h"

static constexpr double kBoundTol = 4.440892098500626e-16;  // 2^-51

static void copyDoubles(VPR_context *ctx, double **slot, const double *src, long long count) {
  if (count <= 0) return;
  vpr_malloc_double(ctx, slot, (uint64_t)count);
  if (src)
    memcpy(*slot, src, (size_t)count * sizeof(double));
  else
    memset(*slot, 0, (size_t)count * sizeof(double));
}

// Kind of a bound pair: 0 free, 1 lower only, 2 upper only, 3 both, 4 equal.
static int boundKind(double lo, double up, double range) {
  bool loFinite = lo > -range, upFinite = up < range;
  if (!loFinite) return upFinite ? 2 : 0;
  if (!upFinite) return 1;
  return equalFloats(lo, up, kBoundTol) ? 4 : 3;
}

void presolveSetBndInfo(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  t.numFixedVars = t.numFreeVars = t.numFiniteVarBnds = 0;
  for (int j = 0; j < t.nInternal; j++) {
    switch (boundKind(t.xLoInternal[j], t.xUpInternal[j], ctx->opt.bndrange)) {
      case 0: t.numFreeVars++; break;
      case 1:
      case 2: t.numFiniteVarBnds++; break;
      case 3: t.numFiniteVarBnds += 2; break;
      default: t.numFixedVars++; break;
    }
  }
}

void presolveSetProblemInfo(VPR_context *ctx) {
  TransformData &t = ctx->tr;
  presolveSetBndInfo(ctx);
  t.numLinEqCons = t.numNonlinEqCons = t.numLinIneqCons = t.numNonlinIneqCons = 0;
  t.numRangeCons = 0;
  bool onlyLinQuad = true;
  for (int i = 0; i < t.mInternal; i++) {
    int kind = boundKind(t.cLoInternal[i], t.cUpInternal[i], ctx->opt.bndrange);
    bool linear = t.cTypeInternal[i] == 1;
    if (t.cTypeInternal[i] != 1 && t.cTypeInternal[i] != 2) onlyLinQuad = false;
    if (kind == 3) t.numRangeCons++;
    if (kind == 4)
      (linear ? t.numLinEqCons : t.numNonlinEqCons)++;
    else
      (linear ? t.numLinIneqCons : t.numNonlinIneqCons)++;
  }
  t.numEqCons = t.numLinEqCons + t.numNonlinEqCons;
  t.numIneqCons = t.numLinIneqCons + t.numNonlinIneqCons;
  t.allConsLinear = (t.numNonlinEqCons + t.numNonlinIneqCons) == 0;
  const int ot = t.objTypeInternal;
  t.isLP = t.isQP = t.isQCQP = 0;
  if (t.allConsLinear) {
    if (ot == 1 || ot == -1) t.isLP = 1;
    if (ot == 2) t.isQP = 1;
  } else if (t.mInternal >= 1 && onlyLinQuad && (ot == 1 || ot == 2 || ot == -1)) {
    t.isQCQP = 1;
  }
  t.isMPEC = 0;
  if (t.numCompConsInternal > 0) {
    t.isMPEC = 1;
    t.isLP = t.isQP = t.isQCQP = 0;
  }
  t.isUnconstrained = t.isBoundConstrained = 0;
  if (t.mInternal + t.numCompConsInternal == 0) {
    if (t.nInternal == t.numFreeVars) {
      t.isUnconstrained = 1;
      t.isLP = t.isQP = 0;
    } else {
      t.isBoundConstrained = 1;
    }
  }
  t.moreEqThanVars = t.nInternal < t.numFixedVars + t.numEqCons ? 1 : 0;
}

int presolveAnalyze(VPR_context *ctx) {
  if (ctx->opt.debug == 2) vpr_printf(ctx, "--- Debug: entered presolveAnalyze\n");
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  if (ctx->warmStart == 2) {
    copyDoubles(ctx, &t.xLoInternal, p.xLoBnds, t.nInternal);
    copyDoubles(ctx, &t.xUpInternal, p.xUpBnds, t.nInternal);
    presolveSetProblemInfo(ctx);
    ctx->presolveDone = 1;
    return 1;
  }
  if (ctx->presolveDone == 1) return 1;
  const int n = p.n, m = p.m;
  t.nInternal = n;
  t.mInternal = m;
  t.objTypeInternal = p.objType;
  copyDoubles(ctx, &t.xInternal, p.x, n);
  copyDoubles(ctx, &t.xLoInternal, p.xLoBnds, n);
  copyDoubles(ctx, &t.xUpInternal, p.xUpBnds, n);
  copyDoubles(ctx, &t.xLoSaved, p.xLoBnds, n);
  copyDoubles(ctx, &t.xUpSaved, p.xUpBnds, n);
  copyDoubles(ctx, &t.cInternal, p.c, m);
  copyDoubles(ctx, &t.cLoInternal, p.cLoBnds, m);
  copyDoubles(ctx, &t.cUpInternal, p.cUpBnds, m);
  copyDoubles(ctx, &t.lambdaInternal, p.lambda, (long long)m + n);
  if (m > 0) {
    vpr_malloc_int(ctx, &t.cTypeInternal, (uint64_t)m);
    for (int i = 0; i < m; i++) t.cTypeInternal[i] = p.cTypes ? p.cTypes[i] : 0;
  }
  if (n > 0) {
    vpr_malloc_int(ctx, &t.varRemoved, (uint64_t)n);
    vpr_malloc_int(ctx, &t.varRemoveReason, (uint64_t)n);
    memset(t.varRemoved, 0, (size_t)n * sizeof(int32_t));
    memset(t.varRemoveReason, 0, (size_t)n * sizeof(int32_t));
  }
  t.nnzJInternal = p.nnzJ;
  // Only the exact and Gauss-Newton Hessians keep the caller's pattern; the dense quasi-Newton
  // matrices fill the upper triangle; the other options have no Hessian entries.
  const long long nl = n;
  switch (ctx->opt.hessopt) {
    case 1:
    case 7: t.nnzHInternal = p.nnzH; break;
    case 2:
    case 3: t.nnzHInternal = nl * (nl + 1) / 2; break;
    default: t.nnzHInternal = 0; break;
  }
  t.numCompConsInternal = p.numCompCons;
  t.lsqNumResInternal = p.lsqNumRes;
  t.lsqNnzJInternal = p.lsqNnzJ;
  presolveSetProblemInfo(ctx);
  if (ctx->opt.scale != 0) {
    vpr_malloc_double(ctx, &t.scaleFactors, (uint64_t)m + 1);
    for (int i = 0; i <= m; i++) t.scaleFactors[i] = 1.0;
  }
  ctx->presolveDone = 1;
  return 1;
}
