// Knapsack cover cuts. A linear row lo <= sum a_j x_j <= up with binaries is turned into a
// knapsack over its free binaries: every other variable moves into the row bounds at its extreme
// value, the side of the row with the larger magnitude becomes the capacity, and negative
// weights are complemented (x -> 1 - x). From the sorted items come fixings of binaries whose
// weight alone exceeds the capacity, one extended cover over all items and a chain of dependent
// covers over the heavier items.
#include "mip/cuts.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "context/scoped_slot.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

struct Item {
  double weight;
  int var;
  int flipped;  // 1: the item stands for 1 - x
};

// Appends one row of count entries with coefficients +1 (or -1 for a complemented item).
void addItemRow(VPR_context *ctx, MIPLCrecord *store, const Item *items, int count, double up) {
  ScopedSlot<int> rows(ctx, count), vars(ctx, count);
  ScopedSlot<double> vals(ctx, count);
  for (int t = 0; t < count; t++) {
    rows.get()[t] = 0;
    vars.get()[t] = items[t].var;
    vals.get()[t] = items[t].flipped ? -1.0 : 1.0;
  }
  const double lo = -DBL_MAX;
  MIPLCaddConstraints(1, &lo, &up, count, rows.get(), vars.get(), vals.get(), store);
}

int countFlipped(const Item *items, int count) {
  int f = 0;
  for (int t = 0; t < count; t++) f += items[t].flipped;
  return f;
}

}  // namespace

void CUTSaddKnapsack(VPR_context *ctx, const double *jac, int debugOn, FILE *debugFile,
                     MIPLCrecord *cutStore, int *numExamined, int *numCuts) {
  (void)debugFile;
  *numExamined = 0;
  *numCuts = 0;
  const ProblemData &p = ctx->prob;
  const int n = p.n, m = p.m;
  if (m <= 0) return;
  const long long nnz = p.nnzJ;
  const double bndrange = ctx->opt.bndrange;
  const bool withEqualities = ctx->opt.mip_knapsack == 2;
  auto finite = [bndrange](double b) { return -bndrange < b && b < bndrange; };
  auto isBinary = [&p](int j) { return p.xTypes && p.xTypes[j] == VPR_VARTYPE_BINARY; };
  auto freeBinary = [&](int j) { return isBinary(j) && p.xLoBnds[j] != p.xUpBnds[j]; };

  // 1. Candidates: linear rows, not excluded, with at least one binary.
  ScopedSlot<int> excluded(ctx, m), binaries(ctx, m), rowStart(ctx, (long long)m + 1);
  for (int i = 0; i < m; i++) {
    if (!withEqualities && p.cLoBnds[i] == p.cUpBnds[i]) excluded.get()[i] = 1;
  }
  for (long long k = 0; k < nnz; k++) {
    const int i = p.jacIndexCons[k], j = p.jacIndexVars[k];
    if (i < 0 || i >= m || j < 0 || j >= n) continue;
    rowStart.get()[i + 1]++;
    if (p.cTypes[i] != 1 || excluded.get()[i]) continue;
    if (isBinary(j)) {
      binaries.get()[i]++;
    } else if (!finite(p.xLoBnds[j]) && !finite(p.xUpBnds[j])) {
      excluded.get()[i] = 1;
    }
  }
  int candidates = 0;
  auto isCandidate = [&](int i) {
    return p.cTypes[i] == 1 && !excluded.get()[i] && binaries.get()[i] > 0;
  };
  for (int i = 0; i < m; i++) candidates += isCandidate(i) ? 1 : 0;
  *numExamined = candidates;
  if (debugOn == 1) std::printf("CUTSaddKnapsack is considering %d candidate constraints.\n", candidates);
  if (candidates == 0) return;

  // 2. Every row's entries in the order of the Jacobian pattern.
  for (int i = 0; i < m; i++) rowStart.get()[i + 1] += rowStart.get()[i];
  ScopedSlot<int> fill(ctx, m), entryVar(ctx, nnz);
  ScopedSlot<double> entryVal(ctx, nnz);
  for (long long k = 0; k < nnz; k++) {
    const int i = p.jacIndexCons[k], j = p.jacIndexVars[k];
    if (i < 0 || i >= m || j < 0 || j >= n) continue;
    const int at = rowStart.get()[i] + fill.get()[i]++;
    entryVar.get()[at] = j;
    entryVal.get()[at] = jac[k];
  }
  int longest = 0;
  for (int i = 0; i < m; i++) {
    const int len = rowStart.get()[i + 1] - rowStart.get()[i];
    if (len > longest) longest = len;
  }
  ScopedSlot<Item> items(ctx, longest), sorted(ctx, longest);
  ScopedSlot<int> taken(ctx, longest);

  // 3. Each candidate in increasing row order.
  for (int i = 0; i < m; i++) {
    if (!isCandidate(i)) continue;
    const int first = rowStart.get()[i], last = rowStart.get()[i + 1];
    const int *vars = entryVar.get();
    const double *vals = entryVal.get();
    const double constant = p.cConstants ? p.cConstants[i] : 0.0;
    double lo = p.cLoBnds[i], up = p.cUpBnds[i];
    if (finite(lo)) lo -= constant;
    if (finite(up)) up -= constant;
    if (debugOn == 1) {
      std::printf("  Knapsack candidate %16.8e <= c[%3d] <= %16.8e:\n", lo, i, up);
      for (int e = first; e < last; e++) std::printf("    + (%16.8e * x[%3d])\n", vals[e], vars[e]);
    }

    // 3.2 Variables that are not free binaries move into the bounds at their extreme values.
    for (int e = first; e < last; e++) {
      const int j = vars[e];
      const double a = vals[e];
      if (freeBinary(j)) continue;
      const double forUp = a > 0 ? p.xLoBnds[j] : p.xUpBnds[j];
      const double forLo = a > 0 ? p.xUpBnds[j] : p.xLoBnds[j];
      if (finite(up)) up = finite(forUp) ? up - a * forUp : DBL_MAX;
      if (finite(lo)) lo = finite(forLo) ? lo - a * forLo : -DBL_MAX;
    }
    // 3.3
    if (!finite(lo) && !finite(up)) {
      if (debugOn == 1) std::printf("  -- Candidate is not a knapsack constraint.\n");
      continue;
    }
    // 3.4 Complement-adjusted bounds.
    double U = up, L = lo;
    for (int e = first; e < last; e++) {
      if (!freeBinary(vars[e])) continue;
      const double a = vals[e];
      if (finite(up) && a < 0) U -= a;
      if (finite(lo) && a > 0) L -= a;
    }
    // 3.5 The form of the knapsack.
    const bool unsatisfiable =
        (!finite(lo) && U < 0) || (finite(lo) && L > 0 && (!finite(up) || U < 0));
    bool upperForm;
    if (unsatisfiable) {
      upperForm = true;
    } else if (finite(lo) && finite(up) && L > 0 && U >= 0) {
      upperForm = true;
    } else {
      upperForm = std::fabs(L) >= std::fabs(U);
    }
    double C = -1.0;
    int count = 0;
    if (!unsatisfiable) {
      C = upperForm ? U : -L;
      for (int e = first; e < last; e++) {
        if (!freeBinary(vars[e])) continue;
        const double a = vals[e];
        Item &it = items.get()[count++];
        it.var = vars[e];
        if (upperForm) {
          it.flipped = a < 0 ? 1 : 0;
          it.weight = a < 0 ? -a : a;
        } else {
          it.flipped = a > 0 ? 1 : 0;
          it.weight = a > 0 ? a : -a;
        }
      }
    }
    // 3.6 Ascending weights (the first in row order on ties), zero weights dropped.
    int k = 0;
    for (int t = 0; t < count; t++) taken.get()[t] = 0;
    for (int s = 0; s < count; s++) {
      int best = -1;
      for (int t = 0; t < count; t++) {
        if (taken.get()[t]) continue;
        if (best < 0 || items.get()[t].weight < items.get()[best].weight) best = t;
      }
      taken.get()[best] = 1;
      if (items.get()[best].weight != 0.0) sorted.get()[k++] = items.get()[best];
    }
    Item *it = sorted.get();
    const double capacity = C * (1.0 + (double)k * kEps);
    if (debugOn == 1) {
      std::printf("  -- candidate transformed to:\n");
      for (int t = 0; t < k; t++)
        std::printf("    + (%16.8e * x[%3d])  <Flipped=%d>\n", it[t].weight, it[t].var, it[t].flipped);
      std::printf("    <= %16.8e\n", capacity);
    }
    // 3.7 No values of the binaries satisfy the row: stop the whole generation.
    if (capacity < 0) {
      vpr_printf(ctx, "WARNING -- constraint %d may be unsatisfiable, continuing.\n", i);
      vpr_printf(ctx, "  Knapsack cut analysis detected infeasibility.\n");
      return;
    }
    // 3.8
    if (capacity == 0) continue;
    if (k < 2) {
      if (debugOn == 1) std::printf("  -- Candidate ignored, too short.\n");
      continue;
    }
    // 3.9 Fixings: an item heavier than the capacity can never be in the knapsack.
    while (k > 0 && it[k - 1].weight > capacity) {
      const double v = it[k - 1].flipped ? 1.0 : 0.0;
      const int row = 0, var = it[k - 1].var;
      const double one = 1.0;
      MIPLCaddConstraints(1, &v, &v, 1, &row, &var, &one, cutStore);
      (*numCuts)++;
      k--;
    }
    if (k == 0) {
      if (debugOn == 1) std::printf("  -- No useful knapsack cuts exist.\n");
      continue;
    }
    // 3.10 Cover: the first item at which the running sum exceeds the capacity.
    int cover = -1;
    double sum = 0.0;
    for (int t = 0; t < k; t++) {
      sum += it[t].weight;
      if (sum > capacity) {
        cover = t;
        break;
      }
    }
    // 3.11 A cover that the lightest weight already implies adds nothing.
    bool useless = cover < 0;
    if (!useless) {
      const double q = capacity / it[0].weight;
      useless = std::floor(q) == (double)cover && q - std::floor(q) <= q * (double)k * kEps;
    }
    if (useless) {
      if (debugOn == 1) std::printf("  -- No useful knapsack cuts exist.\n");
      continue;
    }
    // 3.12 Extended cover over all items.
    int pc = cover;
    addItemRow(ctx, cutStore, it, k, (double)(pc - countFlipped(it, k)));
    (*numCuts)++;
    if (debugOn == 1) std::printf("  -- Added an extended dependent set cover inequality.\n");
    // 3.13 Dependent set covers over the heavier items.
    int further = 0;
    for (int t = 1; pc > 1 && t < k; t++) {
      double run = 0.0;
      bool exceeded = false;
      const int end = t + pc < k ? t + pc : k;
      for (int u = t; u < end; u++) {
        run += it[u].weight;
        if (run > capacity) {
          exceeded = true;
          break;
        }
      }
      if (exceeded) {
        pc--;
        addItemRow(ctx, cutStore, it + t, k - t, (double)(pc - countFlipped(it + t, k - t)));
        (*numCuts)++;
        further++;
      } else if (t + pc > k) {
        break;  // fewer than p items remain and they all fit
      }
    }
    if (debugOn == 1) std::printf("  -- Added another %d dependent set covers.\n", further);
  }
}
