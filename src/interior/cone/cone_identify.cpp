// Identification, installation and undo of second-order cones (see cone_identify.h).
#include "interior/cone/cone_identify.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "context/scoped_slot.h"
#include "interior/barrier.h"
#include "model/model.h"
#include "transform/presolve.h"

namespace {

constexpr double kNoBound = -1e20;  // an internal lower bound at or below this is missing

// Row scale factor of internal constraint c, or 1 when the rows are not scaled.
double rowScale(const VPR_context *ctx, int c) {
  // registerSOConeCons divides by this factor to return to unscaled units, and setSOConeConsStuff
  // tests the same condition before it multiplies. The two conditions must stay the same, or the
  // head constant ends up in the wrong units.
  const TransformData &t = ctx->tr;
  return (ctx->opt.scale != 0 && t.scaleFactors) ? t.scaleFactors[c] : 1.0;
}

// Releases the arrays that addSOConeCons allocates; an array added there needs a line here too.
void freeRecord(SOConeCons &r) {
  vpr_free_int(&r.headVar);
  vpr_free_int(&r.normVar);
  vpr_free_int(&r.normCoord);
  vpr_free_double(&r.normCoef);
  vpr_free_double(&r.normConst);
  vpr_free_double(&r.headCoef);
}

// Fills a record from its arguments (the arrays are allocated, to be filled by the caller).
void addSOConeCons(VPR_context *ctx, SOConeCons *r, int kind, int con, int dim, int numNorm,
                   int numHead, bool tailConstants) {
  *r = SOConeCons{};
  r->kind = kind, r->con = con, r->dim = dim;
  // These counts are also the array lengths the caller may fill. registerSOConeCons later lowers
  // numHeadTerms to the number it actually stored.
  r->numNormTerms = numNorm, r->numHeadTerms = numHead;
  vpr_malloc_int(ctx, &r->headVar, (uint64_t)std::max(numHead, 1));
  vpr_malloc_double(ctx, &r->headCoef, (uint64_t)std::max(numHead, 1));
  vpr_malloc_int(ctx, &r->normVar, (uint64_t)std::max(numNorm, 1));
  vpr_malloc_int(ctx, &r->normCoord, (uint64_t)std::max(numNorm, 1));
  vpr_malloc_double(ctx, &r->normCoef, (uint64_t)std::max(numNorm, 1));
  // Without tail constants normConst stays null, which setSOConeConsStuff reads as zeros. The tail
  // has dim - 1 coordinates because one belongs to the head.
  if (tailConstants) vpr_malloc_double(ctx, &r->normConst, (uint64_t)std::max(dim - 1, 1));
}

VXMOD *modelOf(VPR_context *ctx) { return ctx->isModelApi ? ctx->modelRecord : nullptr; }

// Records found so far; released on every exit (also the error exit).
struct RecordList {
  VPR_context *ctx;
  // The records hold plain pointers that the destructor frees, so code that releases them earlier
  // must leave them cleared.
  std::vector<SOConeCons> recs;
  ~RecordList() {
    for (SOConeCons &r : recs) freeRecord(r);
  }
};

}  // namespace

// Builds the index maps between the application's problem and the presolved one, with -1 for
// anything removed. Three variables with the middle one removed give varMap = {0, -1, 1}. A kept
// constraint 5 with conShift 2 becomes internal row 3, and invConMap[3] is 5.
void presolveTransformSOConeCons(VPR_context *ctx, int32_t *varMap, int32_t *conMap,
                                 int32_t *invConMap) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  int k = 0;
  for (int j = 0; j < p.n; j++) varMap[j] = (t.varRemoved && t.varRemoved[j] != 0) ? -1 : k++;
  for (int r = 0; r < t.mInternal; r++) invConMap[r] = -1;
  for (int i = 0; i < p.m; i++) {
    const bool removed = t.conRemoved && t.conRemoved[i] != 0;
    conMap[i] = removed ? -1 : i - (t.conShift ? t.conShift[i] : 0);
    if (conMap[i] < 0) continue;
    invConMap[conMap[i]] = i;
    // The second row of a split range constraint maps back to the same constraint.
    const int partner = t.splitPartner ? t.splitPartner[conMap[i]] : -1;
    if (partner >= 0 && partner != conMap[i]) invConMap[partner] = i;
  }
}

// Turns |tail| + a'x + const <= u into a cone with head u - const - a'x and the norm's argument as
// tail. For |y| + 2x <= 6 the head is 6 - 2x, so headConst is 6 and the coefficient of x is -2.
// linCounts must come from the same maps, since it sizes the head arrays.
void registerSOConeCons(VPR_context *ctx, const VXCONIC *conic, const VXLIN *lin,
                        const int32_t *varMap, const int32_t *conMap, const int32_t *linCounts,
                        SOConeCons *rec) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const int appCon = conic->indexCon, c = conMap[appCon];
  const int numHead = linCounts[c];
  // Tail entries on removed variables move into the constants.
  int numNorm = 0;
  // This pass uses the same test as the fill loop at the end, so normVar, normCoord and normCoef
  // get exactly the space they need.
  for (int64_t e = 0; e < conic->nnzL2; e++) numNorm += varMap[conic->indexVars[e]] >= 0 ? 1 : 0;
  addSOConeCons(ctx, rec, 3, c, conic->nCoords + 1, numNorm, numHead, true);
  // 1. Head constant: the upper bound in unscaled units minus the constraint's constant.
  rec->headConst = t.cUpInternal[c] / rowScale(ctx, c) - (p.cConstants ? p.cConstants[appCon] : 0.0);
  // 2. Linear terms: fixed ones into the head constant, the others negated into the head.
  int h = 0;
  for (int64_t e = 0; lin && e < lin->nnzConLin; e++) {
    if (lin->conLinCons[e] != appCon) continue;
    const int v = lin->conLinVars[e];
    const double a = lin->conLinCoefs[e];
    if (varMap[v] < 0) {
      // A removed variable keeps its fixed value in p.x. A term 3x with x = 2 lowers the head
      // constant by 6.
      rec->headConst -= a * p.x[v];
    } else if (a != 0.0 && h < numHead) {
      rec->headVar[h] = varMap[v];
      rec->headCoef[h] = -a;
      h++;
    }
  }
  rec->numHeadTerms = h;
  // 3. Tail: the term's coordinates, coefficients and constants.
  for (int k = 0; k < conic->nCoords; k++) rec->normConst[k] = conic->constants ? conic->constants[k] : 0.0;
  int q = 0;
  for (int64_t e = 0; e < conic->nnzL2; e++) {
    const int v = conic->indexVars[e], coord = conic->indexCoords[e];
    if (varMap[v] < 0) {
      // Several fixed entries may fall on one coordinate, so they add to the constant already
      // copied from the term.
      rec->normConst[coord] += conic->coefs[e] * p.x[v];
      continue;
    }
    rec->normVar[q] = varMap[v];
    rec->normCoord[q] = coord;
    rec->normCoef[q] = conic->coefs[e];
    q++;
  }
}

// Tries to read a quadratic constraint as one cone and returns 1 on success. Every rejection
// happens before addSOConeCons, so after a return of 0 the record owns no arrays. The caller has
// already checked the bounds and the constant.
int translateQuadToSOConeConsNewAPI(VPR_context *ctx, int appCon, SOConeCons *rec,
                                    const int32_t *varMap, const int32_t *conMap) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const VXQUAD *q = modelOf(ctx)->quad;
  const int64_t first = q->conQuadStarts[appCon], last = q->conQuadStarts[appCon + 1];
  // 1. Counts of positive squares and negative terms, with the sign conditions.
  int P = 0, N = 0;
  // Since a second negative term rejects the constraint, this index identifies the only one once
  // the loop is done.
  int64_t negEntry = -1;
  for (int64_t e = first; e < last; e++) {
    const double v = q->quadValues[e];
    const int i = q->quadRows[e], j = q->quadCols[e];
    // A term on a removed variable vanishes only when that variable is fixed at 0.
    if ((varMap[i] < 0 && p.x[i] != 0.0) || (varMap[j] < 0 && p.x[j] != 0.0)) return 0;
    if (varMap[i] < 0 || varMap[j] < 0) continue;
    if (i == j) {
      if (v > 0) {
        P++;
      } else if (v < 0) {
        // The head variable must be known to be nonnegative. y^2 - x^2 <= 0 also holds at x = -3,
        // y = 1, while the cone x >= |y| does not, so without this bound the cone would cut off
        // feasible points.
        if (t.xLoInternal[varMap[i]] < 0.0) return 0;
        N++, negEntry = e;
      }
    } else {
      // Only a negative product of two variables fits the rotated form. An explicitly stored zero
      // passes through and counts as neither kind.
      if (v > 0) return 0;
      if (v < 0) {
        if (t.xLoInternal[varMap[i]] < 0.0 || t.xLoInternal[varMap[j]] < 0.0) return 0;
        N++, negEntry = e;
      }
    }
    if (N > 1) return 0;
  }
  // With no negative term there is no head, and with no positive square there is no tail to bound.
  if (N == 0 || P == 0) return 0;
  const int con = conMap[appCon];
  const double vNeg = q->quadValues[negEntry];
  const int a = q->quadRows[negEntry], b = q->quadCols[negEntry];
  // Gives each positive square a tail coordinate of its own, in entry order. The square root turns
  // the term v/2 x^2 into the square of sqrt(v/2) x: v = 8 gives the coefficient 2. It must accept
  // the same entries that were counted in P.
  auto positiveSquares = [&](int tailStart, int coordStart) {
    int k = 0;
    for (int64_t e = first; e < last; e++) {
      const int i = q->quadRows[e];
      if (i != q->quadCols[e] || varMap[i] < 0 || !(q->quadValues[e] > 0)) continue;
      rec->normVar[tailStart + k] = varMap[i];
      rec->normCoord[tailStart + k] = coordStart + k;
      rec->normCoef[tailStart + k] = std::sqrt(0.5 * q->quadValues[e]);
      k++;
    }
  };
  if (a == b) {
    // 2. Standard cone: head sqrt(-v/2) x_t, tail sqrt(v_k/2) x_k.
    addSOConeCons(ctx, rec, 1, con, P + 1, P, 1, false);
    // The negative term is v/2 x^2, so v = -8 gives the head coefficient 2, because -4 x^2 =
    // -(2x)^2.
    rec->headVar[0] = varMap[a];
    rec->headCoef[0] = std::sqrt(-0.5 * vNeg);
    positiveSquares(0, 0);
    // Kind 0 marks a cone whose coefficients are all 1 within the tolerance. Kinds 0, 1 and 2 are
    // installed the same way.
    bool ones = equalFloats(rec->headCoef[0], 1.0, std::ldexp(1.0, -51)) != 0;
    for (int k = 0; k < P; k++) ones = ones && equalFloats(rec->normCoef[k], 1.0, std::ldexp(1.0, -51));
    if (ones) rec->kind = 0;
  } else {
    // 3. Rotated cone: -v x_p x_q = ((c/2)(x_p + x_q))^2 - ((c/2)(x_p - x_q))^2, c = sqrt(-v).
    const double c = std::sqrt(-vNeg);
    // For v = -4, c is 2, the head is x_p + x_q and the first tail entry is x_p - x_q. The
    // difference of their squares is 4 x_p x_q, which is the term with its sign turned.
    const int pv = std::min(varMap[a], varMap[b]), qv = std::max(varMap[a], varMap[b]);
    // The dimension is P + 2: the head, the difference coordinate and one coordinate per square.
    // The number of tail entries is also P + 2, because the difference uses two entries on
    // coordinate 0; the squares therefore start at entry 2 and coordinate 1.
    addSOConeCons(ctx, rec, 2, con, P + 2, P + 2, 2, false);
    rec->normVar[0] = pv, rec->normCoord[0] = 0, rec->normCoef[0] = 0.5 * c;
    rec->normVar[1] = qv, rec->normCoord[1] = 0, rec->normCoef[1] = -0.5 * c;
    rec->headVar[0] = pv, rec->headCoef[0] = 0.5 * c;
    rec->headVar[1] = qv, rec->headCoef[1] = 0.5 * c;
    positiveSquares(2, 1);
  }
  // 4. No constants.
  rec->headConst = 0.0;
  return 1;
}

// Leaves the barrier problem without cones and releases the records' arrays. recs may be null when
// no record was built.
void clearSOConeCnts(VPR_context *ctx, SOConeCons *recs, int count) {
  BarrierData &b = ctx->ps.bar;
  b.numCones = 0;
  b.coneDimTotal = 0;
  b.coneJacNnz = 0;
  b.coneP2Nnz = 0;
  b.coneBlockNnz = 0;
  for (int k = 0; recs && k < count; k++) freeRecord(recs[k]);
}

// Installs the records as cones 0 to count - 1, in list order, and releases their arrays at the
// end. It also changes the types and bounds of the internal problem; freeSOConeConsStuff needs the
// saved data to undo that.
void setSOConeConsStuff(VPR_context *ctx, int count, SOConeCons *recs) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  const int n = t.nInternal, m = t.mInternal;
  // 1. Cone constraints get their type and bound kind; zero lower bounds of heads are lifted.
  vpr_free_int(&b.coneHeadFreed);
  vpr_malloc_int(ctx, &b.coneHeadFreed, (uint64_t)std::max(n, 1));
  std::fill(b.coneHeadFreed, b.coneHeadFreed + std::max(n, 1), 0);
  vpr_free_int(&b.coneConTypeSaved);
  vpr_malloc_int(ctx, &b.coneConTypeSaved, (uint64_t)std::max(count, 1));
  for (int c = 0; c < count; c++) {
    const SOConeCons &r = recs[c];
    // The type must be saved before the next line overwrites it. The entry is indexed by cone, not
    // by constraint.
    b.coneConTypeSaved[c] = t.cTypeInternal[r.con];
    t.cTypeInternal[r.con] = 3;
    t.cBndTypeInternal[r.con] = 5;
    if (r.kind > 2) continue;
    for (int h = 0; h < r.numHeadTerms; h++) {
      const int v = r.headVar[h];
      // Membership in the cone already forces these variables to be nonnegative: x_p + x_q >= |x_p
      // - x_q| holds only when both are. A zero bound is thus redundant and can go, while a
      // nonzero one stays. A variable shared by two cones is lifted once, as the second visit
      // finds -DBL_MAX.
      if (t.xLoInternal[v] != 0.0) continue;
      t.xLoInternal[v] = -DBL_MAX;
      b.coneHeadFreed[v] = 1;
    }
  }
  // Must follow the loop, because the lower bounds it summarises have just changed.
  presolveSetBndInfo(ctx);
  // 2. Sizes and per-cone data.
  b.numCones = count;
  vpr_malloc_int(ctx, &b.coneOfCon, (uint64_t)std::max(m, 1));
  // -1 marks a constraint that is not a cone.
  std::fill(b.coneOfCon, b.coneOfCon + std::max(m, 1), -1);
  vpr_malloc_int(ctx, &b.coneCon, (uint64_t)std::max(count, 1));
  vpr_malloc_int(ctx, &b.coneSize, (uint64_t)std::max(count, 1));
  vpr_malloc_int(ctx, &b.coneKind, (uint64_t)std::max(count, 1));
  vpr_malloc_typed(ctx, &b.coneStart, (uint64_t)count + 1);
  // Running sums of the entry counts: cones with 3 and 5 entries give 0, 3, 8. Cone c owns the
  // entries from coneStart[c] up to, but not including, coneStart[c + 1], and the last value is
  // the total.
  b.coneStart[0] = 0;
  int dimTotal = 0;
  for (int c = 0; c < count; c++) {
    const SOConeCons &r = recs[c];
    b.coneOfCon[r.con] = c;
    b.coneCon[c] = r.con, b.coneSize[c] = r.dim, b.coneKind[c] = r.kind;
    b.coneStart[c + 1] = b.coneStart[c] + r.numHeadTerms + r.numNormTerms;
    dimTotal += r.dim;
  }
  b.coneJacNnz = b.coneStart[count];
  b.coneDimTotal = dimTotal;
  // 3. The cone map: head entries on the head coordinate, then the tail entries.
  const uint64_t nnz = (uint64_t)std::max(b.coneJacNnz, 1LL);
  vpr_free_int(&b.coneJacVar);
  vpr_free_int(&b.coneJacRow);
  vpr_free_double(&b.coneJacVal);
  vpr_malloc_int(ctx, &b.coneJacVar, nnz);
  vpr_malloc_int(ctx, &b.coneJacRow, nnz);
  vpr_malloc_double(ctx, &b.coneJacVal, nnz);
  vpr_malloc_double(ctx, &b.coneConst, (uint64_t)std::max(dimTotal, 1));
  // D is the first coordinate of the current cone in the stacked cone rows. Its head sits at D and
  // tail coordinate k at D + 1 + k.
  int D = 0;
  for (int c = 0; c < count; c++) {
    const SOConeCons &r = recs[c];
    long long e = b.coneStart[c];
    for (int h = 0; h < r.numHeadTerms; h++, e++) {
      b.coneJacVar[e] = r.headVar[h], b.coneJacRow[e] = D, b.coneJacVal[e] = r.headCoef[h];
    }
    for (int k = 0; k < r.numNormTerms; k++, e++) {
      b.coneJacVar[e] = r.normVar[k];
      b.coneJacRow[e] = D + 1 + r.normCoord[k];
      b.coneJacVal[e] = r.normCoef[k];
    }
    b.coneConst[D] = r.headConst;
    for (int k = 1; k < r.dim; k++) b.coneConst[D + k] = r.normConst ? r.normConst[k - 1] : 0.0;
    // 4. Scaled rows: the L2-norm cone scales with its constraint, a quadratic one with the
    // square root of the factor (the quadratic form is homogeneous of degree 2).
    if (ctx->opt.scale != 0 && t.scaleFactors) {
      const double s = t.scaleFactors[r.con];
      // With a row factor of 4 a quadratic cone is multiplied by 2, since its squares then grow by
      // 4. Coefficients and constants take the same factor, which keeps the scaled point in the
      // cone exactly when the unscaled one is.
      const double f = r.kind == 3 ? s : std::sqrt(s);
      for (long long k = b.coneStart[c]; k < b.coneStart[c + 1]; k++) b.coneJacVal[k] *= f;
      for (int k = 0; k < r.dim; k++) b.coneConst[D + k] *= f;
    }
    D += r.dim;
  }
  // 5. The records are no longer needed.
  for (int c = 0; c < count; c++) freeRecord(recs[c]);
}

// Searches the presolved problem for cones and either installs them or clears the cone counts. The
// counting passes come first because both searches use them to select rows. The return value is -1
// on every path, so the result is to be read from numCones and numConesIdentified.
int identifySOConeCons(VPR_context *ctx) {
  VXMOD *model = modelOf(ctx);
  BarrierData &b = ctx->ps.bar;
  // 1. Only the structure of a model record can hold cones.
  if (!model) {
    clearSOConeCnts(ctx, nullptr, 0);
    return -1;
  }
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const int mInt = t.mInternal;
  // 2. Maps.
  ScopedSlot<int32_t> varMap(ctx, std::max(p.n, 1)), conMap(ctx, std::max(p.m, 1)),
      invConMap(ctx, std::max(mInt, 1)), linCounts(ctx, std::max(mInt, 1)),
      l2Counts(ctx, std::max(mInt, 1));
  presolveTransformSOConeCons(ctx, varMap.get(), conMap.get(), invConMap.get());
  // 3. Linear terms per internal constraint.
  const VXLIN *lin = model->lin;
  for (int64_t e = 0; lin && e < lin->nnzConLin; e++) {
    const int c = conMap.get()[lin->conLinCons[e]], v = varMap.get()[lin->conLinVars[e]];
    // Must use the same conditions as the head loop of registerSOConeCons, which relies on this
    // count for its array size.
    if (c >= 0 && v >= 0 && lin->conLinCoefs[e] != 0.0) linCounts.get()[c]++;
  }
  // 4. L2-norm terms per internal constraint.
  for (int k = 0; k < model->numConics; k++) {
    const int c = conMap.get()[model->conicList[k]->indexCon];
    if (c >= 0) l2Counts.get()[c]++;
  }
  RecordList list{ctx, {}};
  // 5. L2-norm cones.
  for (int k = 0; k < model->numConics; k++) {
    const VXCONIC *conic = model->conicList[k];
    const int c = conMap.get()[conic->indexCon];
    // A row qualifies with exactly one norm term, no lower bound and at least one linear term left
    // to form the head. Two norms in one row do not make a single cone.
    if (c < 0 || l2Counts.get()[c] != 1 || t.cLoInternal[c] > kNoBound || linCounts.get()[c] < 1)
      continue;
    // The record enters the list before its arrays are allocated, so the list's destructor can
    // release them if an allocation leaves by the error exit.
    list.recs.push_back(SOConeCons{});
    registerSOConeCons(ctx, conic, lin, varMap.get(), conMap.get(), linCounts.get(),
                       &list.recs.back());
  }
  // 6. Quadratic cones.
  for (int j = 0; model->quad && j < mInt; j++) {
    const int app = invConMap.get()[j];
    // Linear terms on remaining variables rule out the pure quadratic form that the translation
    // expects.
    if (app < 0 || t.cTypeInternal[j] != VPR_CONTYPE_QUADRATIC || linCounts.get()[j] != 0) continue;
    // The right-hand side must be exactly 0: x^2 - y^2 <= 1 is not a cone, even with y >= 0.
    if (t.cLoInternal[j] > kNoBound || t.cUpInternal[j] != 0.0) continue;
    if (p.cConstants && p.cConstants[app] != 0.0) continue;
    SOConeCons rec{};
    if (translateQuadToSOConeConsNewAPI(ctx, app, &rec, varMap.get(), conMap.get()))
      list.recs.push_back(rec);
  }
  // 7. Message.
  const int count = (int)list.recs.size();
  // Stored before the option is consulted, so it can be positive while numCones is 0.
  b.numConesIdentified = count;
  if (count == 1)
    vpr_printf(ctx, "\nVorpex identified %d second order cone constraint (after the presolve).\n",
               count);
  else if (count > 1)
    vpr_printf(ctx, "\nVorpex identified %d second order cone constraints (after the presolve).\n",
               count);
  // 8. Installation, or a run without cones.
  if (count > 0 && ctx->opt.bar_conic_enable != 0)
    setSOConeConsStuff(ctx, count, list.recs.data());
  else
    clearSOConeCnts(ctx, list.recs.data(), count);
  // 9. The records' arrays are released (already, by either call); the list goes with them.
  for (SOConeCons &r : list.recs) r = SOConeCons{};
  return -1;
}

void SOConeP2Nnz(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  long long s = 0;
  // One lower triangle per cone, diagonal included, matching the entries visited by SOConeWalkKKT:
  // sizes 3 and 4 give 6 + 10 = 16. The cast comes first so that the product is formed in 64 bits.
  for (int c = 0; c < b.numCones; c++) s += (long long)b.coneSize[c] * (b.coneSize[c] + 1) / 2;
  b.coneP2Nnz = s;
  b.coneBlockNnz = s;
}

// Replaces three settings while cones are in use; any other value of these settings is kept.
void adjustOptionsSOConeCons(VPR_context *ctx) {
  if (ctx->opt.bar_directinterval == 10) ctx->opt.bar_directinterval = 0;
  if (ctx->opt.soc == 1) ctx->opt.soc = 0;
  if (ctx->barSwitchruleInUse == 3) ctx->barSwitchruleInUse = 2;
}

// Runs after the cones are installed and xBar and lambdaBar are allocated, as it points into both.
// It starts the iterate's cone parts at the identity and allocates the scaling data.
void initSOConeConsStuff(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  const int total = b.coneDimTotal;
  // coneSlack and coneMult are views, not separate storage. If xBar or lambdaBar is reallocated
  // they must be set again.
  b.coneSlack = b.xBar + b.numX + b.numIneqRows;
  b.coneMult = b.lambdaBar + b.numEqRows + b.numIneqRows;
  vpr_free_double(&b.coneScalingPoint);
  vpr_free_double(&b.coneScalingDet);
  vpr_free_double(&b.coneIdentity);
  vpr_malloc_double(ctx, &b.coneScalingPoint, (uint64_t)std::max(total, 1));
  vpr_malloc_double(ctx, &b.coneScalingDet, (uint64_t)std::max(b.numCones, 1));
  vpr_malloc_double(ctx, &b.coneIdentity, (uint64_t)std::max(total, 1));
  int D = 0;
  for (int c = 0; c < b.numCones; c++) {
    for (int k = 0; k < b.coneSize[c]; k++) b.coneIdentity[D + k] = k == 0 ? 1.0 : 0.0;
    D += b.coneSize[c];
  }
  // The identity (1, 0, ..., 0) has determinant 1 and lies inside its cone, so slacks and
  // multipliers start strictly interior. Earlier values in these positions are overwritten.
  std::copy(b.coneIdentity, b.coneIdentity + total, b.coneSlack);
  std::copy(b.coneIdentity, b.coneIdentity + total, b.coneMult);
  b.coneSetUp = 1;
  adjustOptionsSOConeCons(ctx);
}

// Reverses setSOConeConsStuff and releases the cone data. The types and bounds have to be restored
// first, while numCones, coneCon and the saved arrays still exist.
void freeSOConeConsStuff(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  TransformData &t = ctx->tr;
  for (int c = 0; c < b.numCones && b.coneCon; c++) {
    const int con = b.coneCon[c];
    // The constraint gets its own type back (quadratic for the cones found in quadratics).
    t.cTypeInternal[con] = b.coneConTypeSaved ? b.coneConTypeSaved[c] : VPR_CONTYPE_QUADRATIC;
    t.cBndTypeInternal[con] = 2;
  }
  if (b.coneHeadFreed) {
    // Zero is the only bound value that was lifted, so a flag per variable is enough to restore
    // it. The bound summary is rebuilt only if something changed.
    bool any = false;
    for (int v = 0; v < t.nInternal; v++)
      if (b.coneHeadFreed[v]) t.xLoInternal[v] = 0.0, any = true;
    if (any) presolveSetBndInfo(ctx);
  }
  b.numCones = 0;
  b.coneDimTotal = 0;
  b.coneJacNnz = 0;
  b.coneP2Nnz = 0;
  b.coneBlockNnz = 0;
  b.coneSetUp = 0;
  // These two are cleared, not freed, because their memory belongs to xBar and lambdaBar.
  b.coneSlack = b.coneMult = nullptr;
  vpr_free_int(&b.coneKind);
  vpr_free_int(&b.coneCon);
  vpr_free_int(&b.coneSize);
  vpr_free_typed(&b.coneStart);
  vpr_free_int(&b.coneOfCon);
  vpr_free_int(&b.coneJacVar);
  vpr_free_int(&b.coneJacRow);
  vpr_free_double(&b.coneJacVal);
  vpr_free_double(&b.coneConst);
  vpr_free_double(&b.coneIdentity);
  vpr_free_double(&b.coneScalingPoint);
  vpr_free_double(&b.coneScalingDet);
  vpr_free_int(&b.coneHeadFreed);
  vpr_free_int(&b.coneConTypeSaved);
}

// Only sets the flags that request the restart and returns true; the caller has to act on them.
// conesDisabled records that the new run is to go without cones. With no cones installed nothing
// changes and the result is false.
bool SOConeRestartForCG(VPR_context *ctx) {
  BarrierData &b = ctx->ps.bar;
  if (b.numCones <= 0) return false;
  vpr_printf(ctx, "WARNING: CG invoked when conic_enable=yes.\n");
  vpr_printf(ctx, "         Restarting (without cone identification).\n");
  b.conesDisabled = 1;
  b.restartRequested = 1;
  ctx->ps.barrierRestart = 1;
  return true;
}

// Kind 3 is given only to cones built from norm terms, so the comparison shows whether some term
// has no cone: 3 terms with 2 such cones give true. With installation switched off numCones is 0,
// and any norm term in the model gives true.
bool SOConeL2NormsDropped(VPR_context *ctx) {
  const VXMOD *model = modelOf(ctx);
  if (!model || model->numConics <= 0) return false;
  const BarrierData &b = ctx->ps.bar;
  int installed = 0;
  for (int c = 0; c < b.numCones && b.coneKind; c++) installed += b.coneKind[c] == 3 ? 1 : 0;
  return installed < model->numConics;
}
