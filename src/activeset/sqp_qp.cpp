#include "activeset/sqp_qp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/slqp_steps.h"
#include "context/runtime.h"
#include "linalg/quasi_newton.h"
#include "linalg/sparse.h"
#include "parallel/parallel.h"
#include "vorpex.h"

namespace {

constexpr double kQpInf = 1e20;            // bounds beyond this reach the inner solve as +-1e20
constexpr double kElasticCurvature = 1e-8;  // diagonal of the elastic columns in the QP Hessian
// Solves again with a larger shift after a step of negative curvature, and the first such shift.
constexpr int kMaxCurvatureShifts = 8;
constexpr double kCurvatureShiftStart = 1e-4;
// Share of the linear model change |g'd| that the curvature decrease -d'Hd/2 must reach for a
// step of negative curvature to be solved again with a larger shift. The shift of such a
// re-solve is undone after its QP, so a re-solve costs only that QP and the test can be strict.
constexpr double kCurvatureShare = 0.1;

// Off only in tests that compare a solve with the parent's factors released and kept.
bool releaseParentFactors = true;

QpSubproblemData *record(void *user) { return static_cast<QpSubproblemData *>(user); }

// H x of the quadratic model into r->hx (nv entries) by the parent's hessopt; false (with the
// message on the parent's output) when the hessopt cannot be served.
bool modelHv(QpSubproblemData *r, const double *x) {
  VPR_context *P = r->parent;
  const int nv = r->nv;
  switch (P->opt.hessopt) {
    case 1:
    case 2:
    case 3:
    case 7:
      multiplyHv(P, 0, nv, r->nnzH, r->hVal, r->hRow, r->hCol, x, r->hx);
      return true;
    case 6: {
      std::fill(r->hx, r->hx + nv, 0.0);
      if (P->ps.as.lpObjMode == 2) return true;
      const QuasiNewtonData &q = P->qn;
      const int n = std::min(P->tr.nInternal, nv);
      getbv(P, n, P->opt.lmsize, q.lbfgsRows, q.lbfgsMDim, x, q.lbfgsS, q.lbfgsY, q.lbfgsM,
            r->hx, &q.lbfgsSigma, q.lbfgsStored, q.lbfgsOldest, r->lbfgsWork);
      return true;
    }
    default:
      vpr_printf(P, "ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n");
      r->hessoptUnsupported = 1;
      return false;
  }
}

double modelObjective(const QpSubproblemData *r, const double *x) {
  double f = 0.0;
  for (int j = 0; j < r->nv; j++) f += x[j] * (0.5 * r->hx[j] + r->g[j]);
  return f;
}

// Tests shared by the evaluation routines: 0 to go on.
int guard(QpSubproblemData *r) {
  if (!r) return VPR_RC_CALLBACK_FAILURE;
  if (checkGlobalTerminate(r->parent)) return VPR_RC_USER_STOP;
  return 0;
}

// Rounds the integer variables of the first n entries of x and clamps them into the bounds
// (ties to the floor; the other neighbour when the nearer one lies outside the bounds).
void repairIntegers(int n, const int32_t *types, const double *lo, const double *up, double *x) {
  for (int j = 0; j < n; j++) {
    double v = std::min(std::max(x[j], lo[j]), up[j]);
    if (types && (types[j] == 1 || types[j] == 2)) {
      const double f = std::floor(v), c = std::ceil(v);
      double near = (v - f <= c - v) ? f : c, other = near == f ? c : f;
      v = (near < lo[j] || near > up[j]) ? other : near;
    }
    x[j] = v;
  }
}

std::vector<double> clipped(const double *v, int count) {
  std::vector<double> out(v, v + count);
  for (double &e : out) e = std::min(std::max(e, -kQpInf), kQpInf);
  return out;
}

}  // namespace

void qpSubOptions(VPR_context *ctx, VPR_context *sub, int mip) {
  const OptionValues &p = ctx->opt;
  OptionValues &o = sub->opt;
  o.blasoption = p.blasoption;
  o.linsolver = p.linsolver;
  o.par_numthreads = p.par_numthreads;
  o.par_blasnumthreads = p.par_blasnumthreads;
  o.par_lsnumthreads = p.par_lsnumthreads;
  const double cpuUsed = ctx->timers ? getElapsedTimeCPU(ctx->timers, CPU_TIMER_SOLVE) : 0.0;
  const double wallUsed = ctx->timers ? getElapsedTime(ctx->timers, TIMER_SOLVE) : 0.0;
  o.maxtimecpu = std::min(p.maxtimecpu, p.maxtimecpu - cpuUsed);
  o.mip_maxtimecpu = std::min(p.mip_maxtimecpu, o.maxtimecpu);
  o.maxtime_real = std::min(p.maxtime_real, p.maxtime_real - wallUsed);
  o.mip_maxtimereal = std::min(p.mip_maxtimereal, o.maxtime_real);
  o.outlev = 4;
  o.datacheck = o.derivcheck = o.scale = o.bar_directinterval = 0;
  o.hessian_no_f = o.bar_refinement = o.bar_maxcrossit = 1;
  o.algorithm = ctx->actQpalgInUse;
  o.hessopt = p.hessopt == 6 ? 5 : 1;
  // The QP is solved at least as accurately as the outer stop test asks: a QP step that is
  // only 1e-6-optimal cannot bring the outer iterate below a tighter opttol (the outer solve
  // then stalls with -100 a few 1e-8 short of its tolerance), and the rows of a linear problem
  // are met only as closely as the inner solve meets them. At the default tolerances the
  // fixed values 1e-8 and 1e-6 are the tighter ones and stay.
  o.feastol = o.feastolabs = std::min(1e-8, std::min(p.feastol, p.feastolabs));
  o.opttolabs = std::min(1e-6, std::min(p.opttol, p.opttolabs));
  o.maxit = 100;
  o.newpoint = 3;
  if (!mip) return;
  o.mip_maxnodes = std::min(p.mip_maxnodes, 10000);
  o.mip_maxsolves = p.mip_maxsolves;
  o.mip_branchrule = p.mip_branchrule;
  o.mip_selectrule = p.mip_selectrule;
  o.mip_integral_gap_abs = p.mip_integral_gap_abs;
  o.mip_integral_gap_rel = p.mip_integral_gap_rel;
  o.mip_method = 1;
  o.mip_relaxable = 1;
  o.mip_heuristic = 2;
}

int checkGlobalTerminate(const VPR_context *ctx) {
  if (atomicRead(&ctx->ps.stopSubsolves)) return 1;
  if (ctx->isMultistartSub || ctx->isMultiAlgSub || ctx->isTunerSub) {
    const SubsolveOutput *so = static_cast<const SubsolveOutput *>(ctx->userParams);
    if (so && so->parentCtx && atomicRead(&so->parentCtx->ps.stopSubsolves)) return 1;
  }
  return 0;
}

int qpCallbackFC(int, int, int, long long, long long, const double *x, const double *,
                 double *obj, double *c, double *, double *, double *, double *, void *user) {
  QpSubproblemData *r = record(user);
  if (int rc = guard(r)) return rc;
  r->parent->ps.evalOk = 1;
  if (!modelHv(r, x)) return -1;
  *obj = modelObjective(r, x);
  if (r->mr > 0) multiplyAv(r->parent, 0, r->nv, r->mr, r->nnzA, r->aVal, r->aRow, r->aCol, x, c);
  return 0;
}

int qpCallbackGA(int, int, int, long long, long long, const double *x, const double *, double *,
                 double *, double *objGrad, double *jac, double *, double *, void *user) {
  QpSubproblemData *r = record(user);
  if (int rc = guard(r)) return rc;
  if (!modelHv(r, x)) return -1;
  for (int j = 0; j < r->nv; j++) objGrad[j] = r->hx[j] + r->g[j];
  if (r->nnzA > 0) std::copy(r->aVal, r->aVal + r->nnzA, jac);
  return 0;
}

int qpCallbackH(int req, int n, int, long long, long long nnzH, const double *, const double *,
                double *, double *, double *, double *, double *hess, double *hessVector,
                void *user) {
  QpSubproblemData *r = record(user);
  if (int rc = guard(r)) return rc;
  VPR_context *P = r->parent;
  if (req == EVALH) {
    std::copy(r->hVal, r->hVal + std::min(nnzH, r->nnzH), hess);
    return 0;
  }
  if (req == EVALH_NO_F) {
    std::fill(hess, hess + nnzH, 0.0);
    return 0;
  }
  if (req == EVALHV_NO_F || P->ps.as.lpObjMode == 2) {
    std::fill(hessVector, hessVector + n, 0.0);
    return 0;
  }
  if (P->opt.hessopt != 6) {
    vpr_printf(P, "ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n");
    r->hessoptUnsupported = 1;
    return -1;
  }
  // The limited-memory product acts on the problem variables; the elastic columns carry no
  // curvature.
  if (!modelHv(r, hessVector)) return -1;
  std::copy(r->hx, r->hx + n, hessVector);
  return 0;
}

int qpCallbackNP(VPR_context *sub, int, int, long long, const double *x, const double *, double,
                 const double *, const double *, const double *, void *user) {
  QpSubproblemData *r = record(user);
  if (!r) return VPR_RC_CALLBACK_FAILURE;
  VPR_context *P = r->parent;
  const int savedRc = P->ps.returnCode, savedState = P->ps.solveState;
  if (checkGlobalTerminate(P)) return VPR_RC_USER_STOP;
  const int hessopt = P->opt.hessopt;
  if (hessopt == 2 || hessopt == 6) return 0;
  ActiveSetData &as = P->ps.as;
  LpLayerData &lp = P->ps.lp;
  double &s = as.qpHessShift;
  auto finish = [&]() {
    P->ps.returnCode = savedRc;
    P->ps.solveState = savedState;
    return P->ps.returnCode == VPR_RC_USER_STOP ? VPR_RC_USER_STOP : 0;
  };
  // Only the negative curvature met by an inner active-set solve raises the shift. The Hessian
  // perturbation of an inner interior-point solve is not taken into the model: that solve
  // corrects the inertia of its own matrices, and its perturbation also answers zero curvature
  // (the columns a QP Hessian does not touch), not only negative curvature. Added to the model
  // at every perturbed inner iterate, it changed the QP under the running inner solve and left
  // a shift that turned the QP step into a damped one (and set off the EQP on top of it), so the
  // outer iteration converged only linearly.
  bool increase = false;
  if (sub->algorithmInUse == 3 && sub->ps.as.eqpStatus == 3) {
    s = (s > 1e-15 || std::isnan(s)) ? 6.0 * s : 1e-4;
    increase = true;
  }
  if (increase) {
    if (lp.qpShiftDecreased) lp.qpShiftDecreases++;
    lp.qpShiftDecreased = 0;
  } else if (s > r->shiftFloor && lp.qpShiftDecreases <= 5) {
    s = std::max(r->shiftFloor, 0.4 * s);
    lp.qpShiftDecreased = 1;
  } else {
    lp.qpShiftDecreased = 0;
    return finish();
  }
  // Refresh the model with the new shift: the diagonal of the base entries, H x, and the inner
  // solve's current objective and gradient.
  if (as.lpObjMode != 2) {
    const long long base = std::min(as.kktNnzSaved, r->nnzH);
    for (long long k = 0; k < base; k++)
      if (r->hRow[k] == r->hCol[k]) r->hVal[k] = as.kktValAS[k] + s;
  }
  if (!modelHv(r, x)) return -1;
  sub->prob.obj = modelObjective(r, x);
  if (sub->prob.objGrad)
    for (int j = 0; j < r->nv; j++) sub->prob.objGrad[j] = r->hx[j] + r->g[j];
  return finish();
}

int QPformHess(VPR_context *ctx, int form, int n, long long baseNnz, const int32_t *baseRow,
               const int32_t *baseCol32, const long long *baseCol64, const double *baseVal,
               int nv, long long totalNnz, int32_t *outRows, int32_t *outCols,
               long long *outRowStart, double *outVals) {
  (void)ctx;
  // Columns in the base of the rows: the compressed-row columns of PARDISO count from 1.
  auto col = [&](long long k) {
    return baseCol32 ? baseCol32[k] : static_cast<int32_t>(baseCol64[k] - 1);
  };
  const long long extra = std::max(0LL, std::min<long long>(nv - n, totalNnz - baseNnz));
  if (form == 1) {
    for (long long k = 0; k < baseNnz; k++) {
      outRows[k] = baseRow[k];
      outCols[k] = col(k);
      outVals[k] = baseVal[k];
    }
    for (long long e = 0; e < extra; e++) {
      outRows[baseNnz + e] = outCols[baseNnz + e] = static_cast<int32_t>(n + e);
      outVals[baseNnz + e] = kElasticCurvature;
    }
    return 0;
  }
  if (form != 2) return -1;
  // Both triangles, compressed by columns.
  std::vector<long long> count(static_cast<size_t>(nv) + 1, 0);
  for (long long k = 0; k < baseNnz; k++) {
    const int32_t i = baseRow[k], j = col(k);
    count[j + 1]++;
    if (i != j) count[i + 1]++;
  }
  for (long long e = 0; e < extra; e++) count[n + e + 1]++;
  for (int j = 0; j < nv; j++) count[j + 1] += count[j];
  std::copy(count.begin(), count.end(), outRowStart);
  auto put = [&](int32_t r, int32_t c, double v) {
    const long long p = count[c]++;
    outRows[p] = r;
    outVals[p] = v;
  };
  for (long long k = 0; k < baseNnz; k++) {
    const int32_t i = baseRow[k], j = col(k);
    put(i, j, baseVal[k]);
    if (i != j) put(j, i, baseVal[k]);
  }
  for (long long e = 0; e < extra; e++)
    put(static_cast<int32_t>(n + e), static_cast<int32_t>(n + e), kElasticCurvature);
  if (outCols)
    for (int j = 0; j < nv; j++)
      for (long long p = outRowStart[j]; p < outRowStart[j + 1]; p++) outCols[p] = j;
  return 0;
}

double qpStepCurvature(VPR_context *ctx, int n, int nv, long long nnzH, const int32_t *hRow,
                       const int32_t *hCol, const double *hVal, const double *d, double *work) {
  const int k = std::min(n, nv);
  if (k <= 0) return std::nan("");
  std::vector<double> dn(static_cast<size_t>(nv), 0.0);
  std::copy(d, d + k, dn.begin());
  double dd = 0.0;
  for (int j = 0; j < k; j++) dd += dn[j] * dn[j];
  if (!(dd > 0.0) || !std::isfinite(dd)) return std::nan("");
  multiplyHv(ctx, 0, nv, nnzH, hVal, hRow, hCol, dn.data(), work);
  double curv = 0.0;
  for (int j = 0; j < k; j++) curv += dn[j] * work[j];
  return curv / dd;
}

void qpKeepParentFactorsForTest(int keep) { releaseParentFactors = keep == 0; }

int QPinitialize(VPR_context *) { return 0; }

int QPdegSolve(VPR_context *ctx, int solverChoice) {
  if (solverChoice == 1) {
    vpr_printf(ctx, "ERROR: Vorpex not available to solve anti-degeneracy QP.\n");
    vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  }
  if (solverChoice == 2) {
    vpr_printf(ctx, "qpOASES SOLVER not enabled.\n");
    return 0;
  }
  vpr_printf(ctx, "BAD QP SOLVER!\n");
  return -1;
}

int QPsolve(VPR_context *ctx, int solverChoice, int updateMode, int nv, const double *g,
            const double *colLo, const double *colUp, int mr, const double *rowLo,
            const double *rowUp, long long nnzA, const int32_t *aCol, const int32_t *aRow,
            const long long *aColStart, const double *aVal, long long nnzH, const int32_t *hRow,
            const int32_t *hCol, const long long *hRowStart, double *hVal, int32_t *basis,
            double *d, double *rowMult, double *bndMult) {
  (void)updateMode, (void)aColStart, (void)hRowStart;
  if (solverChoice == 2) {
    vpr_printf(ctx, "qpOASES SOLVER not enabled.\n");
    return 0;
  }
  if (solverChoice != 1) {
    vpr_printf(ctx, "BAD QP SOLVER!\n");
    return -1;
  }
  ActiveSetData &as = ctx->ps.as;
  // The factors of the working-set systems are dead here: the loop factorizes again after the
  // QP before it solves with them. PARDISO holds a few hundred kB per handle from its analysis
  // on; released now, that memory serves the inner solve's own factorizations instead of new
  // pages, which a short-lived process pays for page by page.
  if (releaseParentFactors) slqpReleasePardisoFactors(ctx);
  ctx->ps.lp.qpShiftDecreases = ctx->ps.lp.qpShiftDecreased = 0;
  const int n = ctx->tr.nInternal;
  const bool mip = as.misqpMode && !as.relaxRoundFlag;

  // The record and its work; the evaluation routines never allocate.
  std::vector<double> hx(static_cast<size_t>(std::max(nv, 1)));
  std::vector<double> lbfgsWork(2 * static_cast<size_t>(std::max(ctx->opt.lmsize, 1)));
  QpSubproblemData rec{};
  rec.parent = ctx;
  rec.debug = ctx->opt.debug;
  rec.outlev = ctx->opt.outlev;
  rec.nv = nv;
  rec.mr = mr;
  rec.g = g;
  rec.nnzA = nnzA;
  rec.aCol = aCol;
  rec.aRow = aRow;
  rec.aVal = aVal;
  rec.nnzH = nnzH;
  rec.hRow = hRow;
  rec.hCol = hCol;
  rec.hVal = hVal;
  rec.hx = hx.data();
  rec.lbfgsWork = lbfgsWork.data();

  const std::vector<double> xl = clipped(colLo, nv), xu = clipped(colUp, nv);
  const std::vector<double> cl = clipped(rowLo, mr), cu = clipped(rowUp, mr);
  const std::vector<int> cType(static_cast<size_t>(mr), VPR_CONTYPE_LINEAR);
  const bool linear = as.lpObjMode == 2;
  const int objType = linear ? VPR_OBJTYPE_LINEAR : VPR_OBJTYPE_QUADRATIC;
  // The feasibility objective is linear: no Hessian in the definition nor in the model.
  const long long hNnz = linear ? 0 : nnzH;
  rec.nnzH = hNnz;
  std::vector<double> lambda(static_cast<size_t>(nv) + mr, 0.0);

  // One inner solve of the QP from the start d; its code, or the set-up failure.
  auto innerSolve = [&]() -> int {
    VPR_context *sub = VPR_new_puts_subproblem(qpPuts, &rec, SUBCTX_QP);
    if (!sub) return VPR_RC_INTERNAL_FAILURE;
    // Frees the sub-context on every path out of this function.
    struct SubOwner {
      VPR_context *&c;
      ~SubOwner() {
        if (c) VPR_free(&c);
      }
    } owner{sub};

    qpSubOptions(ctx, sub, mip ? 1 : 0);
    if (VPR_set_func_callback64(sub, qpCallbackFC) != 0 ||
        VPR_set_grad_callback64(sub, qpCallbackGA) != 0 ||
        VPR_set_hess_callback64(sub, qpCallbackH) != 0 ||
        VPR_set_newpt_callback64(sub, qpCallbackNP) != 0)
      return VPR_RC_INTERNAL_FAILURE;
    int rc;
    if (!mip) {
      rc = VPR_init_problem64(sub, nv, VPR_OBJGOAL_MINIMIZE, objType, xl.data(), xu.data(), mr,
                              cType.data(), cl.data(), cu.data(), nnzA, aCol, aRow, hNnz, hRow,
                              hCol, d, nullptr);
    } else {
      std::vector<int> xType(static_cast<size_t>(nv), 0);
      for (int j = 0; j < std::min(n, nv); j++)
        xType[j] = ctx->tr.xTypesInternal ? ctx->tr.xTypesInternal[j] : 0;
      const std::vector<int> cFnType(static_cast<size_t>(mr), 0);
      rc = VPR_mip_init_problem64(sub, nv, VPR_OBJGOAL_MINIMIZE, objType, 0, xType.data(),
                                  xl.data(), xu.data(), mr, cType.data(), cFnType.data(),
                                  cl.data(), cu.data(), nnzA, aCol, aRow, hNnz, hRow, hCol, d,
                                  nullptr);
    }
    if (rc != 0) {
      vpr_printf(ctx, "QP ERROR in call to VPR_init_problem.  nRC=%d\n", rc);
      return rc;
    }
    std::fill(lambda.begin(), lambda.end(), 0.0);
    double obj = 0.0;
    return mip ? VPR_mip_solve(sub, d, lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &rec)
               : VPR_solve(sub, d, lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                           nullptr, &rec);
  };

  // With a Hessian of its own (exact, sr1, Gauss-Newton) the model may be nonconvex, and the
  // inner solve then ends at any stationary point of it: a step of negative curvature can run
  // to a maximum of the problem, or far out along an elastic row. Such a step (one that owes
  // much of its model decrease to negative curvature) is solved again from the same start with
  // a larger diagonal shift, until the step curves upwards or owes little to the curvature.
  // That shift serves this one QP only: qpHessShift and the Hessian diagonal return to their
  // values on entry. The test fires also on QPs that are nonconvex only off the null space of
  // their active constraints (the normal part of a step far from feasibility may curve down
  // harmlessly); a shift left behind would damp the following QP steps (and add the EQP step)
  // and turn the fast local convergence of such problems into a linear one.
  const int h = ctx->opt.hessopt;
  const bool ownHessian = !linear && !mip && hNnz > 0 && (h == 1 || h == 3 || h == 7);
  const long long base = std::min(as.kktNnzSaved, hNnz);
  const std::vector<double> d0(d, d + nv);
  const double shift0 = as.qpHessShift;
  bool reshifted = false;
  int rc = 0;
  for (int attempt = 0;; attempt++) {
    rc = innerSolve();
    if (!ownHessian || rc == VPR_RC_INTERNAL_FAILURE || rec.hessoptUnsupported ||
        checkGlobalTerminate(ctx) || attempt >= kMaxCurvatureShifts)
      break;
    const double q = qpStepCurvature(ctx, n, nv, hNnz, hRow, hCol, hVal, d, rec.hx);
    if (!std::isfinite(q) || q > 0.0) break;
    // A step whose model decrease comes mostly from the linear term is a local step of an
    // indefinite Hessian (its normal part, near a solution) and stays; one that owes a good
    // part of its decrease to the negative curvature is solved again.
    double dd = 0.0, gd = 0.0;
    for (int j = 0; j < std::min(n, nv); j++) dd += d[j] * d[j];
    for (int j = 0; j < nv; j++) gd += g[j] * d[j];
    if (-0.5 * q * dd < kCurvatureShare * std::fabs(gd)) break;
    // The Rayleigh quotient of the unshifted Hessian along the step bounds its least
    // eigenvalue from above: the new shift lies beyond it, and grows at least sixfold.
    double &s = as.qpHessShift;
    const double rayleigh = q - s;
    s = std::max({6.0 * s, kCurvatureShiftStart, -2.0 * rayleigh});
    rec.shiftFloor = s;
    for (long long k = 0; k < base; k++)
      if (hRow[k] == hCol[k]) hVal[k] = as.kktValAS[k] + s;
    std::copy(d0.begin(), d0.end(), d);
    ctx->ps.lp.qpShiftDecreases = ctx->ps.lp.qpShiftDecreased = 0;
    reshifted = true;
  }
  if (reshifted) {
    as.qpHessShift = shift0;
    for (long long k = 0; k < base; k++)
      if (hRow[k] == hCol[k]) hVal[k] = as.kktValAS[k] + shift0;
  }
  if (as.misqpMode)
    repairIntegers(std::min(n, nv), ctx->tr.xTypesInternal, colLo, colUp, d);
  for (int i = 0; i < mr; i++) rowMult[i] = -lambda[i];
  for (int j = 0; j < nv; j++) bndMult[j] = -lambda[static_cast<size_t>(mr) + j];
  std::fill(basis, basis + nv + mr, 3);

  if (rec.hessoptUnsupported) vpr_error_exit(ctx, VPR_RC_INTERNAL_FAILURE);
  return rc;
}
