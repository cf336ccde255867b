// Matching-based scaling: expansion of one triangle to both, the minimum-cost matching (checked
// against brute force on small matrices and by LP duality on large ones), the heap, and the
// symmetric scaling built from the duals (matched entries 1, every other entry at most 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "factor/ma57_scale.h"

namespace {

// Sparse matrix by columns, 1-based, with room to expand.
struct Csc {
  hslint n = 0;
  std::vector<hslint> colst, irn;
  std::vector<double> val;
};

// Lower triangle (diagonal when diag) of a random symmetric pattern, density p.
Csc randomLower(hslint n, double p, bool diag, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Csc m;
  m.n = n;
  m.colst.push_back(1);
  for (hslint j = 1; j <= n; j++) {
    for (hslint i = j; i <= n; i++) {
      if ((i == j && diag) || (i != j && u(rng) < p)) {
        m.irn.push_back(i);
        m.val.push_back(u(rng) * 4.0 - 2.0);
      }
    }
    m.colst.push_back(static_cast<hslint>(m.irn.size()) + 1);
  }
  return m;
}

// Expands m in place by mc34ad_ and returns the dense full matrix it describes.
std::vector<double> expand(Csc &m) {
  hslint ndiag = 0, ne = static_cast<hslint>(m.irn.size());
  for (hslint j = 1; j <= m.n; j++)
    for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++) ndiag += m.irn[k - 1] == j;
  m.irn.resize(2 * ne - ndiag + 1);
  m.val.resize(2 * ne - ndiag + 1);
  std::vector<hslint> iw(m.n + 1);
  int yes = 1;
  hslint n = m.n;
  mc34ad_(&n, m.irn.data(), m.colst.data(), &yes, m.val.data(), iw.data());
  m.irn.resize(m.colst[n] - 1);
  m.val.resize(m.colst[n] - 1);
  std::vector<double> d(n * n, 0.0);
  for (hslint j = 1; j <= n; j++)
    for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++) d[(m.irn[k - 1] - 1) + n * (j - 1)] += m.val[k - 1];
  return d;
}

TEST(Mc34, ExpandsTheSmallLowerTriangleWithTheMirrorFirst) {
  Csc m;
  m.n = 2;
  m.colst = {1, 3, 4};
  m.irn = {1, 2, 2};
  m.val = {10.0, 21.0, 22.0};
  expand(m);
  EXPECT_EQ(m.colst, (std::vector<hslint>{1, 3, 5}));
  EXPECT_EQ(m.irn, (std::vector<hslint>{1, 2, 1, 2}));
  EXPECT_EQ(m.val, (std::vector<double>{10.0, 21.0, 21.0, 22.0}));
}

TEST(Mc34, DiagonalOnlyIsUnchanged) {
  Csc m = randomLower(6, 0.0, true, 3);
  const Csc before = m;
  expand(m);
  EXPECT_EQ(m.colst, before.colst);
  EXPECT_EQ(m.irn, before.irn);
  EXPECT_EQ(m.val, before.val);
}

// Random triangles (lower, and the same given as the upper triangle), with and without
// diagonal: the expansion is the full symmetric matrix, each column's own entries last and in
// their original order, without values when YESA is false.
TEST(Mc34, ExpansionIsTheFullSymmetricMatrix) {
  struct Case {
    hslint n;
    double p;
    bool diag;
  };
  for (const Case &c : {Case{1, 0.0, true}, Case{7, 0.5, true}, Case{30, 0.2, false}, Case{50, 0.1, true}}) {
    for (bool upper : {false, true}) {
      Csc low = randomLower(c.n, c.p, c.diag, static_cast<unsigned>(c.n * 7 + upper));
      std::vector<double> ref(c.n * c.n, 0.0);
      for (hslint j = 1; j <= c.n; j++)
        for (hslint k = low.colst[j - 1]; k < low.colst[j]; k++) {
          hslint i = low.irn[k - 1];
          ref[(i - 1) + c.n * (j - 1)] = ref[(j - 1) + c.n * (i - 1)] = low.val[k - 1];
        }
      Csc m = low;
      if (upper) {  // transpose to the upper triangle, rows in increasing order
        std::vector<std::vector<std::pair<hslint, double>>> cols(c.n + 1);
        for (hslint j = 1; j <= c.n; j++)
          for (hslint k = low.colst[j - 1]; k < low.colst[j]; k++) cols[low.irn[k - 1]].push_back({j, low.val[k - 1]});
        m.colst = {1};
        m.irn.clear();
        m.val.clear();
        for (hslint j = 1; j <= c.n; j++) {
          for (auto &e : cols[j]) {
            m.irn.push_back(e.first);
            m.val.push_back(e.second);
          }
          m.colst.push_back(static_cast<hslint>(m.irn.size()) + 1);
        }
      }
      const Csc given = m;
      std::vector<double> full = expand(m);
      EXPECT_EQ(full, ref) << "n=" << c.n << " upper=" << upper;
      for (hslint j = 1; j <= c.n; j++) {  // own entries close the column, in their order
        const hslint own = given.colst[j] - given.colst[j - 1];
        for (hslint t = 0; t < own; t++) {
          EXPECT_EQ(m.irn[m.colst[j] - own + t - 1], given.irn[given.colst[j - 1] - 1 + t]);
        }
      }
      // Without values only the pattern moves.
      Csc pat = given;
      std::vector<hslint> iw(c.n + 1);
      hslint ne = static_cast<hslint>(pat.irn.size()), n = c.n;
      pat.irn.resize(2 * ne + 1);
      int no = 0;
      mc34ad_(&n, pat.irn.data(), pat.colst.data(), &no, nullptr, iw.data());
      pat.irn.resize(pat.colst[n] - 1);
      EXPECT_EQ(pat.irn, m.irn);
      EXPECT_EQ(pat.colst, m.colst);
    }
  }
}

// ---- matching -------------------------------------------------------------------------------

struct MatchResult {
  hslint num = 0;
  std::vector<hslint> iperm;
  std::vector<double> u, d;
};

MatchResult match(const Csc &m, const std::vector<double> &cost) {
  hslint n = m.n, ne = static_cast<hslint>(m.irn.size());
  MatchResult r;
  r.iperm.assign(n + 1, 0);
  r.u.assign(n + 1, 0.0);
  r.d.assign(n + 1, 0.0);
  std::vector<hslint> ip = m.colst, irn = m.irn, jperm(n + 1), out(n + 1), pr(n + 1), q(n + 1), l(n + 1);
  std::vector<double> a = cost;
  mc64wd_(&n, &ne, ip.data(), irn.data(), a.data(), r.iperm.data(), &r.num, jperm.data(), out.data(), pr.data(),
          q.data(), l.data(), r.u.data(), r.d.data());
  return r;
}

// Random general sparse matrix by columns with non-negative costs.
Csc randomCosts(hslint n, double p, bool withDiagonal, unsigned seed, std::vector<double> &cost) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Csc m;
  m.n = n;
  m.colst.push_back(1);
  cost.clear();
  for (hslint j = 1; j <= n; j++) {
    for (hslint i = 1; i <= n; i++)
      if ((withDiagonal && i == j) || u(rng) < p) {
        m.irn.push_back(i);
        cost.push_back(std::floor(u(rng) * 10.0));  // ties are common
      }
    m.colst.push_back(static_cast<hslint>(m.irn.size()) + 1);
  }
  return m;
}

// Largest matching size, and the least cost among the matchings of that size, by brute force.
std::pair<hslint, double> bruteForce(const Csc &m, const std::vector<double> &cost) {
  const hslint n = m.n;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> c(n, std::vector<double>(n, inf));
  for (hslint j = 1; j <= n; j++)
    for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++) c[m.irn[k - 1] - 1][j - 1] = cost[k - 1];
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  hslint best = -1;
  double bestCost = inf;
  do {
    hslint size = 0;
    double total = 0.0;
    for (hslint i = 0; i < n; i++)
      if (c[i][perm[i]] < inf) {
        size++;
        total += c[i][perm[i]];
      }
    if (size > best || (size == best && total < bestCost)) {
      best = size;
      bestCost = total;
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  return {best, bestCost};
}

// Checks a matching: a valid partial permutation through entries, duals that make every reduced
// cost non-negative and the matched ones zero (which proves the matching of least cost among
// those of its size), and the negative completion of unmatched rows.
::testing::AssertionResult checkMatching(const Csc &m, const std::vector<double> &cost, const MatchResult &r,
                                         double *total) {
  const hslint n = m.n;
  std::vector<int> colUsed(n + 1, 0);
  hslint matched = 0;
  *total = 0.0;
  for (hslint i = 1; i <= n; i++) {
    const hslint j = r.iperm[i - 1];
    if (j <= 0) continue;
    if (colUsed[j]++) return ::testing::AssertionFailure() << "column " << j << " matched twice";
    bool found = false;
    double c = 0.0;
    for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++)
      if (m.irn[k - 1] == i) {
        found = true;
        c = cost[k - 1];
      }
    if (!found) return ::testing::AssertionFailure() << "row " << i << " matched to a column without entry";
    if (std::fabs(r.u[i - 1] + r.d[j - 1] - c) > 1e-9)
      return ::testing::AssertionFailure() << "duals do not add up to the cost on (" << i << "," << j << ")";
    *total += c;
    matched++;
  }
  if (matched != r.num) return ::testing::AssertionFailure() << "NUM " << r.num << " but " << matched << " pairs";
  if (r.num == n) {
    for (hslint j = 1; j <= n; j++)
      for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++) {
        const hslint i = m.irn[k - 1];
        if (cost[k - 1] - r.u[i - 1] - r.d[j - 1] < -1e-9)
          return ::testing::AssertionFailure() << "negative reduced cost at (" << i << "," << j << ")";
      }
  } else {
    std::vector<hslint> freeRows, freeCols;
    for (hslint i = 1; i <= n; i++)
      if (r.iperm[i - 1] <= 0) freeRows.push_back(i);
    for (hslint j = 1; j <= n; j++)
      if (!colUsed[j]) freeCols.push_back(j);
    if (freeRows.size() != freeCols.size()) return ::testing::AssertionFailure() << "free counts differ";
    for (size_t t = 0; t < freeRows.size(); t++)
      if (r.iperm[freeRows[t] - 1] != -freeCols[t])
        return ::testing::AssertionFailure() << "row " << freeRows[t] << " should carry -" << freeCols[t];
  }
  return ::testing::AssertionSuccess();
}

TEST(Mc64, SmallMatricesMatchBruteForce) {
  int singular = 0;
  for (unsigned seed = 1; seed <= 300; seed++) {
    const hslint n = 1 + seed % 7;
    std::vector<double> cost;
    Csc m = randomCosts(n, 0.35, seed % 3 != 0, seed, cost);
    MatchResult r = match(m, cost);
    auto ref = bruteForce(m, cost);
    double total = 0.0;
    ASSERT_TRUE(checkMatching(m, cost, r, &total)) << "seed " << seed;
    ASSERT_EQ(r.num, ref.first) << "seed " << seed;
    if (r.num == n) {
      EXPECT_NEAR(total, ref.second, 1e-9) << "seed " << seed;
    } else {
      singular++;
    }
  }
  EXPECT_GT(singular, 10);  // the table does reach structurally singular matrices
}

// Large matrices (above 50, so that the cheap assignment leaves long columns alone and the
// augmenting paths do real work): optimality is proved by the duals.
TEST(Mc64, LargeMatricesAreOptimalByDuality) {
  struct Case {
    hslint n;
    double p;
  };
  for (const Case &c : {Case{60, 0.2}, Case{200, 0.03}, Case{400, 0.01}, Case{120, 0.5}}) {
    std::vector<double> cost;
    Csc m = randomCosts(c.n, c.p, true, static_cast<unsigned>(c.n), cost);
    for (double &x : cost) x += 0.001 * (&x - cost.data()) / static_cast<double>(cost.size());  // few ties
    MatchResult r = match(m, cost);
    double total = 0.0;
    EXPECT_EQ(r.num, c.n);
    EXPECT_TRUE(checkMatching(m, cost, r, &total)) << "n=" << c.n;
  }
}

TEST(Mc64, EmptyColumnStaysFreeAndOrderZeroMatchesNothing) {
  // Column 2 empty: rows 1..3, columns 1 and 3 only.
  Csc m;
  m.n = 3;
  m.colst = {1, 3, 3, 5};
  m.irn = {1, 2, 2, 3};
  std::vector<double> cost = {1.0, 0.0, 5.0, 2.0};
  MatchResult r = match(m, cost);
  double total = 0.0;
  EXPECT_EQ(r.num, 2);
  EXPECT_TRUE(checkMatching(m, cost, r, &total));
  EXPECT_DOUBLE_EQ(total, 3.0);
  EXPECT_EQ(r.d[1], 0.0);
  EXPECT_EQ(std::vector<hslint>(r.iperm.begin(), r.iperm.begin() + 3), (std::vector<hslint>{1, -2, 3}));

  hslint n = 0, ne = 0, num = 77;
  mc64wd_(&n, &ne, nullptr, nullptr, nullptr, nullptr, &num, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr);
  EXPECT_EQ(num, 0);
}

TEST(Mc64, HeapMovesUpToItsPlace) {
  for (hslint iway : {1, 2}) {
    std::mt19937 rng(5 + static_cast<unsigned>(iway));
    const hslint n = 40;
    std::vector<double> d(n);
    std::vector<hslint> q(n), l(n, 0);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    for (hslint i = 1; i <= n; i++) {
      d[i - 1] = std::round(u(rng));
      l[i - 1] = i;  // appended at the end, then moved up
      hslint ii = i, nn = n;
      mc64dd_(&ii, &nn, q.data(), d.data(), l.data(), &iway);
      for (hslint pos = 2; pos <= i; pos++) {
        const double child = d[q[pos - 1] - 1], parent = d[q[pos / 2 - 1] - 1];
        ASSERT_TRUE(iway == 2 ? parent <= child : parent >= child) << "heap order at " << pos;
      }
      for (hslint pos = 1; pos <= i; pos++) ASSERT_EQ(l[q[pos - 1] - 1], pos);
    }
  }
}

// The symmetric scaling the factorization builds from the matching of the cost matrix
// log(g_j) - log|a_ij| (g_j the column maximum): s_i = sqrt(exp(u_i + v_i - log g_i)). Every
// scaled entry |s_i a_ij s_j| is at most 1 and every matched entry is 1.
TEST(Mc64, SymmetricScalingHasUnitMatchedEntriesAndNoLargerOnes) {
  for (unsigned seed = 1; seed <= 12; seed++) {
    const hslint n = 5 + 17 * (seed % 4);
    Csc m = randomLower(n, 0.15, seed % 2 == 0, seed + 100);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> e(-6.0, 6.0);
    for (double &v : m.val) v = (v < 0 ? -1.0 : 1.0) * std::pow(10.0, e(rng));  // badly scaled values
    // Structurally nonsingular: an indefinite diagonal-free matrix gets a (i, n+1-i) anti-diagonal.
    if (seed % 2 == 1) {
      Csc add;
      add.n = n;
      add.colst = {1};
      for (hslint j = 1; j <= n; j++) {
        std::vector<std::pair<hslint, double>> col;
        for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++) col.push_back({m.irn[k - 1], m.val[k - 1]});
        const hslint anti = n + 1 - j;
        if (anti >= j && std::none_of(col.begin(), col.end(), [&](auto &x) { return x.first == anti; }))
          col.push_back({anti, std::pow(10.0, e(rng))});
        std::sort(col.begin(), col.end());
        for (auto &x : col) {
          add.irn.push_back(x.first);
          add.val.push_back(x.second);
        }
        add.colst.push_back(static_cast<hslint>(add.irn.size()) + 1);
      }
      m = add;
    }
    std::vector<double> full = expand(m);
    std::vector<double> g(n, 0.0), cost(m.val.size());
    for (hslint j = 1; j <= n; j++)
      for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++) g[j - 1] = std::max(g[j - 1], std::fabs(m.val[k - 1]));
    for (hslint j = 1; j <= n; j++)
      for (hslint k = m.colst[j - 1]; k < m.colst[j]; k++)
        cost[k - 1] = std::log(g[j - 1]) - std::log(std::fabs(m.val[k - 1]));
    MatchResult r = match(m, cost);
    ASSERT_EQ(r.num, n) << "seed " << seed;
    std::vector<double> s(n);
    for (hslint i = 0; i < n; i++) s[i] = std::sqrt(std::exp(r.u[i] + r.d[i] - std::log(g[i])));
    for (hslint j = 0; j < n; j++)
      for (hslint i = 0; i < n; i++) {
        const double a = std::fabs(full[i + n * j]) * s[i] * s[j];
        EXPECT_LE(a, 1.0 + 1e-10) << "seed " << seed << " (" << i + 1 << "," << j + 1 << ")";
      }
    for (hslint i = 0; i < n; i++) {
      const hslint j = r.iperm[i] - 1;
      EXPECT_NEAR(std::fabs(full[i + n * j]) * s[i] * s[j], 1.0, 1e-10) << "seed " << seed;
    }
  }
}

}  // namespace

// ---- the scaling of the factorization's input areas -----------------------------------------

namespace {

// A permuted structure as the analysis lays it out: for each pivot position the row's diagonal
// slot (own variable) first, then one slot per entry whose earlier pivot is this row (the
// other variable), duplicates in slots of their own.
struct Structure {
  hslint n = 0;
  std::vector<hslint> keep, var, lrow, sidx;  // keep/var 1-based through index 1..n
  std::vector<double> sval;
};

Structure layOut(hslint n, const std::vector<std::array<double, 3>> &entries, unsigned seed) {
  Structure s;
  s.n = n;
  std::vector<hslint> order(n);
  std::iota(order.begin(), order.end(), 1);
  std::mt19937 rng(seed);
  std::shuffle(order.begin(), order.end(), rng);
  s.keep.assign(n, 0);
  s.var.assign(n, 0);
  for (hslint q = 1; q <= n; q++) {
    s.var[q - 1] = order[q - 1];
    s.keep[order[q - 1] - 1] = q;
  }
  std::vector<std::vector<std::pair<hslint, double>>> rows(n + 1);
  for (hslint q = 1; q <= n; q++) rows[q].push_back({s.var[q - 1], 0.0});
  for (auto &e : entries) {
    const hslint i = static_cast<hslint>(e[0]), j = static_cast<hslint>(e[1]);
    const hslint q = std::min(s.keep[i - 1], s.keep[j - 1]);
    if (i == j)
      rows[q][0].second += e[2];
    else
      rows[q].push_back({s.var[q - 1] == i ? j : i, e[2]});
  }
  for (hslint q = 1; q <= n; q++) {
    s.lrow.push_back(static_cast<hslint>(rows[q].size()));
    for (auto &x : rows[q]) {
      s.sidx.push_back(x.first);
      s.sval.push_back(x.second);
    }
  }
  return s;
}

struct ScaleOut {
  std::vector<double> scale, scaled;
  double amax = 0, smin = 0, smax = 0;
};

ScaleOut scaleStructure(Structure &s) {
  const hslint n = s.n, l = static_cast<hslint>(s.sidx.size());
  std::vector<hslint> iw(2 * l + 5 * n + 1, -3);
  std::vector<double> w(2 * l + 2 * n, -3.0);
  ScaleOut o;
  o.scale.assign(n, -1.0);
  o.scaled = s.sval;
  o.amax = ma57MatchingScale(n, l, s.lrow.data(), s.sidx.data(), o.scaled.data(), s.keep.data(), s.var.data(),
                             iw.data(), w.data(), o.scale.data(), &o.smin, &o.smax);
  return o;
}

// Largest scaled modulus per variable, over the whole symmetric matrix (repeated entries, which
// have slots of their own, summed first).
std::vector<double> rowMaxima(const Structure &s, const ScaleOut &o) {
  std::map<std::pair<hslint, hslint>, double> sum;
  hslint t = 0;
  for (hslint q = 1; q <= s.n; q++) {
    const hslint v = s.var[q - 1];
    for (hslint k = 0; k < s.lrow[q - 1]; k++, t++) {
      const hslint u = s.sidx[t];
      sum[{std::min(u, v), std::max(u, v)}] += o.scaled[t];
    }
  }
  std::vector<double> m(s.n, 0.0);
  for (auto &e : sum) {
    m[e.first.first - 1] = std::max(m[e.first.first - 1], std::fabs(e.second));
    m[e.first.second - 1] = std::max(m[e.first.second - 1], std::fabs(e.second));
  }
  return m;
}

}  // namespace

// Structurally nonsingular symmetric matrices with values over twelve orders of magnitude,
// repeated entries included: every scaled entry (repeats summed) is at most 1 and every
// variable has an entry of modulus 1 (its matched one); the values are s_i a_ij s_j; KEEP and
// VAR come back unchanged.
TEST(Ma57MatchingScale, NonsingularMatricesGetUnitMatchedEntries) {
  for (unsigned seed = 1; seed <= 8; seed++) {
    const hslint n = 4 + 9 * seed;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> e(-6.0, 6.0), u(0.0, 1.0);
    std::vector<std::array<double, 3>> entries;
    auto value = [&]() { return (u(rng) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, e(rng)); };
    for (hslint i = 1; i <= n; i++) {
      if (seed % 2 == 0) entries.push_back({double(i), double(i), value()});
      const hslint anti = n + 1 - i;  // a perfect matching even without a diagonal
      if (anti > i) entries.push_back({double(anti), double(i), value()});
      for (hslint j = 1; j < i; j++)
        if (u(rng) < 0.1) entries.push_back({double(i), double(j), value()});
    }
    entries.push_back(entries[0]);  // a repeated entry: summed
    Structure s = layOut(n, entries, seed);
    const Structure before = s;
    ScaleOut o = scaleStructure(s);
    EXPECT_EQ(s.keep, before.keep);
    EXPECT_EQ(s.var, before.var);
    std::vector<double> m = rowMaxima(s, o);
    for (hslint v = 0; v < n; v++) {
      EXPECT_LE(m[v], 1.0 + 1e-12) << "seed " << seed;
      EXPECT_GE(m[v], 1.0 - 1e-12) << "seed " << seed;
    }
    for (size_t t = 0; t < s.sidx.size(); t++) {
      // The owner of slot t.
      hslint q = 1, acc = s.lrow[0];
      while (static_cast<hslint>(t) >= acc) acc += s.lrow[q++];
      const hslint vi = s.var[q - 1], vj = s.sidx[t];
      EXPECT_NEAR(o.scaled[t], s.sval[t] * o.scale[vi - 1] * o.scale[vj - 1], 1e-15 * std::fabs(o.scaled[t]) + 1e-300);
    }
    EXPECT_EQ(o.smin, *std::min_element(o.scale.begin(), o.scale.end()));
    EXPECT_EQ(o.smax, *std::max_element(o.scale.begin(), o.scale.end()));
  }
}

// A KKT matrix with more constraint rows than variables, [H A^T; A 0] with nh = 3 and m = 6,
// is structurally singular: a matching of 6 at most, leaving three constraint rows unmatched.
// Those touch matched variables only, so each gets the reciprocal of its largest entry scaled on
// the other side: its largest scaled entry is exactly 1, and no entry of theirs exceeds 1.
TEST(Ma57MatchingScale, StructurallySingularKkt) {
  const hslint nh = 3, m = 6, n = nh + m;
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> e(-3.0, 3.0);
  std::vector<std::array<double, 3>> entries;
  for (hslint i = 1; i <= nh; i++) entries.push_back({double(i), double(i), std::pow(10.0, e(rng))});
  entries.push_back({2.0, 1.0, 0.5});
  for (hslint r = 1; r <= m; r++) {
    entries.push_back({double(nh + r), double(1 + (r - 1) % nh), std::pow(10.0, e(rng))});
    entries.push_back({double(nh + r), double(1 + r % nh), -std::pow(10.0, e(rng))});
  }
  Structure s = layOut(n, entries, 4);
  const Structure before = s;
  ScaleOut o = scaleStructure(s);
  EXPECT_EQ(s.keep, before.keep);
  EXPECT_EQ(s.var, before.var);
  std::vector<double> mx = rowMaxima(s, o);
  for (hslint v = 0; v < n; v++) {
    EXPECT_GT(o.scale[v], 0.0);
    EXPECT_TRUE(std::isfinite(o.scale[v]));
  }
  int unit = 0;
  for (hslint v = nh; v < n; v++) unit += std::fabs(mx[v] - 1.0) <= 1e-12;
  EXPECT_GE(unit, 3);
}
