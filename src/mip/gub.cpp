// GUB records: detection among the linear rows, queries, iterators and the dump.
#include "mip/gub.h"

#include <cmath>
#include <vector>

#include "context/runtime.h"

// A null record counts as having no GUBs; the two queries below dereference g and need gub in
// 0..numGubs-1.
int GUBgetNumberGubs(const GUBrecord *g) { return g ? g->numGubs : 0; }
int GUBisEquality(const GUBrecord *g, int gub) { return g->gubType[gub] == 0 ? 1 : 0; }
int GUBgetConNumber(const GUBrecord *g, int gub) { return g->gubCon[gub]; }

// *pos is a rank in gubOrder, not a GUB index, so larger GUBs come first. At the end it is parked
// at numGubs, and further calls keep returning -1.
int GUBiterNextGub(const GUBrecord *g, int *pos) {
  (*pos)++;
  if (*pos >= g->numGubs) {
    *pos = g->numGubs;
    return -1;
  }
  return g->gubOrder[*pos];
}

// Scans the members of one GUB after another in gubOrder, so repeated calls yield the GUBs
// containing var by decreasing size. A null record leaves *pos as it was.
int GUBiterNextGubWithVar(const GUBrecord *g, int var, int *pos) {
  if (!g) return -1;
  for ((*pos)++; *pos < g->numGubs; (*pos)++) {
    const int gub = g->gubOrder[*pos];
    for (int k = g->gubVarStart[gub]; k < g->gubVarStart[gub + 1]; k++) {
      if (g->gubVars[k] == var) return gub;
    }
  }
  *pos = g->numGubs;
  return -1;
}

// *pos is an absolute index into gubVars and has to go back to -1 before another GUB is walked.
// With starts 0, 3, 5, GUB 1 covers positions 3 and 4.
int GUBiterNextVar(const GUBrecord *g, int gub, int *pos) {
  *pos = *pos == -1 ? g->gubVarStart[gub] : *pos + 1;
  return *pos < g->gubVarStart[gub + 1] ? g->gubVars[*pos] : -1;
}

// ---------------------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------------------

namespace {

// Differs from 0 (no member seen yet), 1 and -1, so later entries cannot requalify the row.
constexpr int kSignDisqualified = -5;

// Appends a GUB; the three per-GUB arrays hold 10 at first and grow by 50 (*alloc: capacity).
void appendGub(VPR_context *ctx, GUBrecord *g, int *alloc, int type, int con, int count) {
  if (g->numGubs == *alloc) {
    const uint64_t cap = *alloc == 0 ? 10 : (uint64_t)*alloc + 50;
    vpr_malloc_int(ctx, &g->gubType, cap);
    vpr_malloc_int(ctx, &g->gubCon, cap);
    vpr_malloc_int(ctx, &g->gubNumVars, cap);
    *alloc = (int)cap;
  }
  g->gubType[g->numGubs] = type;
  g->gubCon[g->numGubs] = con;
  g->gubNumVars[g->numGubs] = count;
  g->numGubs++;
}

}  // namespace

// Judges the rows by coefficients, then by bounds, and fills the members last, because gubVars can
// be sized only once the GUBs are known.
static void detectGubs(VPR_context *ctx, const double *jac, GUBrecord *g) {
  const ProblemData &p = ctx->prob;
  const int m = p.m > 0 ? p.m : 0;
  std::vector<int> sign((size_t)m, 0), count((size_t)m, 0);
  for (long long k = 0; k < p.nnzJ; k++) {
    const int row = p.jacIndexCons[k], var = p.jacIndexVars[k];
    if (p.cTypes[row] != 1) continue;
    int &s = sign[(size_t)row];
    const double v = jac[k];
    // A single entry that is not a binary with coefficient exactly 1 or -1 rules out the whole
    // row.
    if (p.xTypes[var] != 2 || std::fabs(v) != 1.0) {
      s = kSignDisqualified;
      continue;
    }
    if (s == kSignDisqualified) continue;
    if ((v == 1.0 && s == -1) || (v == -1.0 && s == 1)) {
      s = kSignDisqualified;
      continue;
    }
    s = v == 1.0 ? 1 : -1;
    count[(size_t)row]++;
  }
  const double big = ctx->opt.bndrange;
  int alloc = 0;
  for (int i = 0; i < m; i++) {
    double lo = p.cLoBnds[i], up = p.cUpBnds[i];
    const double constant = p.cConstants ? p.cConstants[i] : 0.0;
    // Only finite bounds take the constant: x1 + x2 - 1 <= 0 has constant -1 and upper bound 0,
    // which becomes 1.
    if (lo > -big) lo -= constant;
    if (up < big) up -= constant;
    int type = -1;
    if (sign[(size_t)i] == 1 && up == 1.0) {
      if (lo == 1.0) type = 0;
      else if (lo == 0.0 || lo <= -big) type = 1;
    } else if (sign[(size_t)i] == -1 && lo == -1.0) {
      // The negated form: -x1 - x2 >= -1 means x1 + x2 <= 1, so the two bounds swap roles.
      if (up == -1.0) type = 0;
      else if (up == 0.0 || up >= big) type = 1;
    }
    if (type >= 0 && count[(size_t)i] >= 2) appendGub(ctx, g, &alloc, type, i, count[(size_t)i]);
  }
  // Entry 0 is not assigned here, so the sums count on zeroed memory. Sizes 3 and 2 give the
  // starts 0, 3, 5.
  vpr_malloc_int(ctx, &g->gubVarStart, (uint64_t)g->numGubs + 1);
  for (int k = 0; k < g->numGubs; k++) g->gubVarStart[k + 1] = g->gubVarStart[k] + g->gubNumVars[k];
  if (g->numGubs > 0) {
    vpr_malloc_int(ctx, &g->gubVars, (uint64_t)g->gubVarStart[g->numGubs]);
    // One write cursor per GUB. Every entry of an accepted row was counted above, so each cursor
    // stops exactly at the next GUB's start.
    std::vector<int> next(g->gubVarStart, g->gubVarStart + g->numGubs);
    for (long long k = 0; k < p.nnzJ; k++) {
      const int row = p.jacIndexCons[k];
      for (int q = 0; q < g->numGubs; q++) {
        if (g->gubCon[q] != row) continue;
        g->gubVars[next[(size_t)q]++] = p.jacIndexVars[k];
        break;
      }
    }
    vpr_malloc_int(ctx, &g->gubOrder, (uint64_t)g->numGubs);
    for (int k = 0; k < g->numGubs; k++) g->gubOrder[k] = k;
    for (int k = 0; k < g->numGubs; k++) {
      for (int l = k + 1; l < g->numGubs; l++) {
        // Only the order is permuted; GUB indices stay valid. Sizes 2, 5, 3 give the order 1, 2,
        // 0.
        if (g->gubNumVars[g->gubOrder[l]] > g->gubNumVars[g->gubOrder[k]]) {
          const int t = g->gubOrder[k];
          g->gubOrder[k] = g->gubOrder[l];
          g->gubOrder[l] = t;
        }
      }
    }
  }
}

// The caller owns the record and releases it with GUBdestruct; a problem without GUBs still gets
// one.
GUBrecord *GUBconstruct(VPR_context *ctx, const double *jac) {
  GUBrecord *g = nullptr;
  vpr_malloc_typed(ctx, &g, 1);
  try {
    detectGubs(ctx, jac, g);
  } catch (...) {
    GUBdestruct(g);  // the record is not handed out: release what was built
    throw;
  }
  return g;
}

// Also takes a half-built record from GUBconstruct. The caller's own pointer is not cleared.
void GUBdestruct(GUBrecord *g) {
  if (!g) return;
  vpr_free_int(&g->gubType);
  vpr_free_int(&g->gubCon);
  vpr_free_int(&g->gubNumVars);
  vpr_free_int(&g->gubOrder);
  vpr_free_int(&g->gubVarStart);
  vpr_free_int(&g->gubVars);
  vpr_free_typed(&g);
}

void GUBdump(FILE *file, const GUBrecord *g, const char *title) {
  fprintf(file, "--- BEGIN DUMP of MINLP GUB -------------------------\n");
  if (title && title[0]) fprintf(file, "%s\n", title);
  fprintf(file, "  Number of GUB constraints = %d\n", g->numGubs);
  for (int i = 0; i < g->numGubs; i++) {
    if (g->gubType[i] == 0)
      fprintf(file, "  [%2d] (ordered as [%2d]) is constraint %d, EQ\n", i, g->gubOrder[i], g->gubCon[i]);
    else if (g->gubType[i] == 1)
      fprintf(file, "  [%2d] (ordered as [%2d]) is constraint %d, INEQ\n", i, g->gubOrder[i], g->gubCon[i]);
    else
      fprintf(file, "  [%2d] (ordered as [%2d]) is constraint %d, unknown type!\n", i,
              g->gubOrder[i], g->gubCon[i]);
    fprintf(file, "    num vars = %d, stored internally from %d thru %d\n", g->gubNumVars[i],
            g->gubVarStart[i], g->gubVarStart[i + 1] - 1);
    for (int k = g->gubVarStart[i]; k < g->gubVarStart[i + 1]; k++)
      fprintf(file, "    [%2d] contains var %4d\n", k, g->gubVars[k]);
  }
  fprintf(file, "---   END DUMP of MINLP GUB -------------------------\n");
  fflush(file);
}
