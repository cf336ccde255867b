// presolveTransform of a large problem (n = m = 10^6, 5*10^6 Jacobian entries, scaling on, 1% of
// the variables and rows removed, 2% of the rows split) against one plain copy of the same
// application arrays (x, gradient, constraint values, multipliers, Jacobian) into arrays of the
// same sizes. Both sides alternate and are timed in processor time (the machine is shared);
// medians and spreads of each and of the ratio are printed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_util.h"
#include "transform/transform_maps.h"

namespace {

// Both sizes are multiples of 100, so the periodic choices in build give exact counts: 10000
// variables and 10000 rows removed, 20000 rows split.
constexpr int N = 1000000, M = 1000000, PER_ROW = 5;

// The context is held as a plain pointer, so destroying a Problem does not release it; main passes
// it to benchRelease.
struct Problem {
  VPR_context *ctx;
  // Map internal positions back to application indices, in ascending order: keptVar[99] is 100,
  // because variable 99 is removed.
  std::vector<int> keptVar, keptRow;
};

// T is deduced from both the slot and the value, so a literal of another type, such as 0 for a
// double array, does not compile.
template <class T>
void fillSlot(VPR_context *ctx, T **slot, size_t count, T value) {
  // A count of zero still requests one element.
  vpr_malloc_typed(ctx, slot, count ? count : 1);
  for (size_t i = 0; i < count; i++) (*slot)[i] = value;
}

Problem build() {
  std::vector<int> cons, vars;
  cons.reserve((size_t)M * PER_ROW), vars.reserve((size_t)M * PER_ROW);
  // Entry k of row i lies in column (i + 199999k) mod N: row 900000 with k = 1 gives 1099999 mod
  // 1000000 = 99999. The five offsets differ modulo N, so no row repeats a column, and each column
  // receives five entries.
  for (int i = 0; i < M; i++)
    for (int k = 0; k < PER_ROW; k++) cons.push_back(i), vars.push_back((int)((i + 199999LL * k) % N));
  VPR_context *ctx = benchContext(N, M, cons, vars);
  ctx->opt.scale = 1;
  ctx->opt.hessopt = 2;  // no Hessian values carried
  ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  fillSlot(ctx, &p.lambda, (size_t)M + N, 0.25);
  fillSlot(ctx, &p.cBndType, (size_t)M, (int32_t)1);
  fillSlot(ctx, &p.cLoBnds, (size_t)M, -1.0);
  fillSlot(ctx, &p.cUpBnds, (size_t)M, 1e20);
  for (long long k = 0; k < p.nnzJ; k++) p.jac[k] = std::sin((double)k);
  for (int j = 0; j < N; j++) p.objGrad[j] = std::cos((double)j), p.x[j] = 0.001 * (j % 1000);
  for (int i = 0; i < M; i++) p.c[i] = 0.5;
  // Records: every 100th variable fixed by its bounds, every 100th row a removed singleton row,
  // every 50th kept row a split range row.
  fillSlot(ctx, &t.varRemoved, (size_t)N, 0);
  fillSlot(ctx, &t.varRemoveReason, (size_t)N, 0);
  fillSlot(ctx, &t.varShift, (size_t)N, 0);
  fillSlot(ctx, &t.xLoSaved, (size_t)N, 0.5);
  fillSlot(ctx, &t.conRemoved, (size_t)M, 0);
  fillSlot(ctx, &t.conRemoveReason, (size_t)M, 0);
  fillSlot(ctx, &t.conSplit, (size_t)M, 0);
  Problem pr{ctx, {}, {}};
  int shift = 0;
  for (int j = 0; j < N; j++) {
    // The shift is raised before it is stored, so it counts removals up to and including j. A kept
    // variable's internal index is j - varShift[j]: variable 100 becomes 99. A removed variable's
    // difference matches its kept neighbour's, so varRemoved must be tested first.
    if (j % 100 == 99) t.varRemoved[j] = -1, t.varRemoveReason[j] = 1, shift++;
    else pr.keptVar.push_back(j);
    t.varShift[j] = shift;
  }
  int splits = 0;
  for (int i = 0; i < M; i++) {
    if (i % 100 == 99) {
      t.conRemoved[i] = 1, t.conRemoveReason[i] = 1;
      continue;
    }
    pr.keptRow.push_back(i);
    // A split row has two finite bounds, -1 and 2. Multiples of 50 never end in 99, so no removed
    // row is split.
    if (i % 50 == 0) t.conSplit[i] = 1, p.cBndType[i] = 3, p.cUpBnds[i] = 2.0, splits++;
  }
  t.nInternal = (int)pr.keptVar.size();
  // Internal rows are the 990000 kept rows followed by one second copy per split row, 1010000 in
  // all.
  t.splitRowStart = (int)pr.keptRow.size();
  t.mInternal = t.splitRowStart + splits;
  std::vector<int> jv, jc, dv, dc;
  std::vector<int> rowIndex((size_t)M, -1), dupIndex((size_t)M, -1);
  int next = t.splitRowStart;
  for (size_t r = 0; r < pr.keptRow.size(); r++) {
    rowIndex[(size_t)pr.keptRow[r]] = (int)r;
    // Second copies are numbered in row order from splitRowStart: row 0 gets 990000 and row 50
    // gets 990001.
    if (t.conSplit[pr.keptRow[r]]) dupIndex[(size_t)pr.keptRow[r]] = next++;
  }
  for (long long k = 0; k < p.nnzJ; k++) {
    const int r = p.jacIndexCons[k], j = p.jacIndexVars[k];
    if (t.varRemoved[j] || t.conRemoved[r]) continue;
    // Kept entries stay in application order, which sameAnswer relies on. Entries of second copies
    // are collected apart so that they can follow as one block.
    jv.push_back(j - t.varShift[j]), jc.push_back(rowIndex[(size_t)r]);
    if (t.conSplit[r]) dv.push_back(j - t.varShift[j]), dc.push_back(dupIndex[(size_t)r]);
  }
  fillSlot(ctx, &t.conShift, (size_t)M, 0);
  fillSlot(ctx, &t.splitPartner, (size_t)t.mInternal, -1);
  for (int i = 0, removed = 0; i < M; i++) {
    removed += t.conRemoved[i] != 0;
    t.conShift[i] = removed;
    if (dupIndex[(size_t)i] >= 0) {
      // Partners point at each other: 50 holds 990001 and 990001 holds 50. Unsplit rows keep -1.
      t.splitPartner[rowIndex[(size_t)i]] = dupIndex[(size_t)i];
      t.splitPartner[dupIndex[(size_t)i]] = rowIndex[(size_t)i];
    }
  }
  // Must be read before the second copies are appended, since it marks where their block begins.
  // Here 4910000 kept entries are followed by 90000 copied ones.
  t.splitJacStart = (long long)jv.size();
  jv.insert(jv.end(), dv.begin(), dv.end());
  jc.insert(jc.end(), dc.begin(), dc.end());
  t.nnzJInternal = (long long)jv.size();
  benchFill(ctx, &t.jacIndexVarsInternal, jv);
  benchFill(ctx, &t.jacIndexConsInternal, jc);
  fillSlot(ctx, &t.jacInternal, jv.size(), 0.0);
  fillSlot(ctx, &t.xInternal, (size_t)t.nInternal, 0.0);
  fillSlot(ctx, &t.objGradInternal, (size_t)t.nInternal, 0.0);
  fillSlot(ctx, &t.xLoInternal, (size_t)t.nInternal, -1e20);
  fillSlot(ctx, &t.xUpInternal, (size_t)t.nInternal, 1e20);
  fillSlot(ctx, &t.cInternal, (size_t)t.mInternal, 0.0);
  fillSlot(ctx, &t.cLoInternal, (size_t)t.mInternal, -1.0);
  fillSlot(ctx, &t.cUpInternal, (size_t)t.mInternal, 1e20);
  fillSlot(ctx, &t.lambdaInternal, (size_t)t.mInternal + t.nInternal, 0.0);
  fillSlot(ctx, &t.scaleFactors, (size_t)t.mInternal + 1, 1.0);
  return pr;
}

// The reference: one copy of the same application arrays into destination arrays.
struct Copy {
  std::vector<double> x, g, c, lam, jac;
  // The vectors' sizes set how many bytes are copied, so they must be resized beforehand; an
  // unsized vector would copy nothing.
  void run(const ProblemData &p) {
    memcpy(x.data(), p.x, x.size() * sizeof(double));
    memcpy(g.data(), p.objGrad, g.size() * sizeof(double));
    memcpy(c.data(), p.c, c.size() * sizeof(double));
    memcpy(lam.data(), p.lambda, lam.size() * sizeof(double));
    memcpy(jac.data(), p.jac, jac.size() * sizeof(double));
  }
};

// Transform output against the application arrays (values in [-1, 1]: every factor is 1).
bool sameAnswer(const Problem &pr, const Copy &ref) {
  const ProblemData &p = pr.ctx->prob;
  const TransformData &t = pr.ctx->tr;
  for (int i = 0; i <= t.mInternal; i++)
    if (t.scaleFactors[i] != 1.0) return false;
  for (size_t j = 0; j < pr.keptVar.size(); j++) {
    const int k = pr.keptVar[j];
    if (t.xInternal[j] != ref.x[(size_t)k] || t.objGradInternal[j] != ref.g[(size_t)k]) return false;
    // Variable multipliers follow the constraint multipliers, so the offset is mInternal on the
    // internal side but M on the application side.
    if (t.lambdaInternal[t.mInternal + j] != ref.lam[(size_t)(M + k)]) return false;
  }
  for (size_t r = 0; r < pr.keptRow.size(); r++)
    if (t.cInternal[r] != ref.c[(size_t)pr.keptRow[r]]) return false;
  long long pos = 0;
  for (long long k = 0; k < p.nnzJ; k++) {
    if (t.varRemoved[p.jacIndexVars[k]] || t.conRemoved[p.jacIndexCons[k]]) continue;
    // pos advances only for kept entries, pairing the compact internal array with the full one.
    if (t.jacInternal[pos++] != ref.jac[(size_t)k]) return false;
  }
  return pos == t.splitJacStart;
}

// Takes a copy, so the caller's samples keep their order. The input must not be empty; 25 samples
// give index 12, the true middle.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  Problem pr = build();
  ProblemData &p = pr.ctx->prob;
  Copy ref;
  ref.x.resize((size_t)N), ref.g.resize((size_t)N), ref.c.resize((size_t)M);
  ref.lam.resize((size_t)M + N), ref.jac.resize((size_t)p.nnzJ);
  // The first transform chooses the scale factors; every timed one is an ordinary evaluation.
  pr.ctx->ps.solveState = SOLVE_STATE_RUNNING;
  presolveTransform(pr.ctx);
  pr.ctx->ps.solveState = EVALGA;
  presolveTransform(pr.ctx);
  ref.run(p);
  // Checked before timing, so a mismatch ends the run without reporting any figures.
  if (!sameAnswer(pr, ref)) {
    printf("transform_bench: the transform and the copy disagree\n");
    return 1;
  }
  std::vector<double> tTransform, tCopy, ratio;
  for (int rep = 0; rep < 25; rep++) {
    double t0 = benchCpuNow();
    presolveTransform(pr.ctx);
    const double a = benchCpuNow() - t0;
    t0 = benchCpuNow();
    ref.run(p);
    const double b = benchCpuNow() - t0;
    // Each ratio pairs two adjacent runs, so the median printed later is that of the ratios, not
    // the quotient of the two medians.
    tTransform.push_back(a), tCopy.push_back(b), ratio.push_back(a / b);
  }
  // Dereferences both extremes, so the samples must not be empty.
  auto spread = [](const std::vector<double> &v) {
    return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  };
  const auto st = spread(tTransform), sc = spread(tCopy), sr = spread(ratio);
  printf("presolveTransform n=m=%d, nnzJ=%lld, scaling on, processor time (load %.2f)\n", N, p.nnzJ,
         benchLoadAverage());
  printf("  transform: median %.2f ms (%.2f - %.2f)\n", 1e3 * median(tTransform), 1e3 * st.first,
         1e3 * st.second);
  printf("  copy:      median %.2f ms (%.2f - %.2f)\n", 1e3 * median(tCopy), 1e3 * sc.first,
         1e3 * sc.second);
  printf("  ratio transform/copy: median %.2f (%.2f - %.2f)\n", median(ratio), sr.first, sr.second);
  benchRelease(pr.ctx);
  return 0;
}
