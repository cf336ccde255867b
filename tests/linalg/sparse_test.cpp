// Sparse products and conversions against dense computations: coordinate and compressed-row
// products with 0- and 1-based indices, out-of-range rows, one-triangle Hessians, J^T J through
// the platform sparse BLAS, triangle extraction and row norms.
#include <map>
#include <set>

#include "linalg/sparse.h"
#include "linalg_test_util.h"

using namespace vt;

namespace {

// Checks sparse kernels on small random matrices: the triplets given to a kernel are also summed
// into a dense matrix, and the two results are compared. Coo feeds both sides: denseOf() and mul()
// give the reference, while shifted() and toCsr() turn the 0-based triplets into the index base
// and layout a kernel takes. Output arrays are prefilled, often with 99.0, so that a position left
// alone or added to shows. The J^T J tests need a fixed order: the count call, then sizeProduct(),
// then the pattern pass, then value passes on the same AtaWork.
struct Coo {
  int m, n;
  std::vector<int> rows, cols;
  std::vector<double> vals;
  // Appends to the three parallel vectors without merging: a repeated (r, c) stays a separate
  // entry, and whoever reads the triplets has to sum it.
  void add(int r, int c, double v) {
    rows.push_back(r);
    cols.push_back(c);
    vals.push_back(v);
  }
  nnzint nnz() const { return static_cast<nnzint>(vals.size()); }
  // Works on a copy, so the 0-based original stays valid for denseOf(). Rows outside the matrix
  // stay outside after the shift: with s = 1, row -1 becomes 0 and row m becomes m + 1, both
  // beyond 1..m.
  std::vector<int> shifted(const std::vector<int> &v, int s) const {
    std::vector<int> out(v);
    for (int &x : out) x += s;
    return out;
  }
};

// A random m x n matrix with duplicate entries and entries whose row lies outside [0, m) (with a
// column far outside too, so that reading their column would show under the sanitizers).
Coo randomCoo(std::mt19937 &rng, int m, int n, int count) {
  // count must be at least 1, because the duplicate added below copies entry 0. The result holds
  // count + 3 entries, so a count of 20 gives 23.
  Coo a{m, n, {}, {}, {}};
  std::uniform_int_distribution<int> ri(0, m - 1), ci(0, n - 1);
  std::uniform_real_distribution<double> v(-2.0, 2.0);
  // C++ leaves the order in which these three arguments draw from rng open, so one seed may give
  // different matrices on different compilers. The tests therefore derive what they expect from
  // the matrix itself.
  for (int e = 0; e < count; e++) a.add(ri(rng), ci(rng), v(rng));
  a.add(a.rows[0], a.cols[0], 0.25);  // duplicate: summed
  a.add(m, 100000, 1e300);            // row one past the end: skipped
  a.add(-1, -100000, 1e300);          // negative row: skipped
  return a;
}

// Adds instead of assigning, so duplicates merge. The row test comes before the column is used:
// the entries with rows outside the matrix carry columns that would index far beyond d.
Dense denseOf(const Coo &a) {
  Dense d(a.m, a.n);
  for (size_t e = 0; e < a.vals.size(); e++)
    if (a.rows[e] >= 0 && a.rows[e] < a.m) d(a.rows[e], a.cols[e]) += a.vals[e];
  return d;
}

// The size check must be fatal, since the loop indexes want by got's length. It ends only this
// helper; the calling test goes on.
void expectVec(const std::vector<double> &got, const std::vector<long double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_TRUE(near(got[i], (double)want[i])) << i << ": " << got[i] << " vs " << (double)want[i];
}

// Sums in long double, so the reference carries at least the precision of the double kernels it
// judges. x needs a.c elements; transposed products are formed by passing d.t().
std::vector<long double> mul(const Dense &a, const std::vector<double> &x) {
  std::vector<long double> y(a.r, 0.0L);
  for (int i = 0; i < a.r; i++)
    for (int j = 0; j < a.c; j++) y[i] += a(i, j) * x[j];
  return y;
}

TEST(SparseProducts, CoordinateJacobianProductsBothBases) {
  Ctx ctx;
  std::mt19937 rng(41);
  const Coo a = randomCoo(rng, 7, 5, 20);
  const Dense d = denseOf(a);
  const std::vector<double> x = randomVector(rng, 5), w = randomVector(rng, 7);
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    const std::vector<int> r = a.shifted(a.rows, flag), c = a.shifted(a.cols, flag);
    std::vector<double> y(7, 99.0), z(5, 99.0), z64(5, 99.0);
    // The number of columns (5) is passed before the number of rows (7). The entry count includes
    // the two entries with out-of-range rows, so the kernel has to skip them itself.
    multiplyAv(ctx, flag, 5, 7, a.nnz(), a.vals.data(), r.data(), c.data(), x.data(), y.data());
    expectVec(y, mul(d, x));
    multiplyATv(ctx, flag, 5, 7, a.nnz(), a.vals.data(), r.data(), c.data(), w.data(), z.data());
    expectVec(z, mul(d.t(), w));
    const std::vector<nnzint> r64(r.begin(), r.end()), c64(c.begin(), c.end());
    multiplyATv64(ctx, flag, 5, 7, a.nnz(), a.vals.data(), r64.data(), c64.data(), w.data(),
                  z64.data());
    expectVec(z64, mul(d.t(), w));
  }
  // No entries: the zero vector.
  std::vector<double> y(7, 99.0);
  // With a count of 0 the three entry arrays may be null, yet y still has to be overwritten, from
  // 99 to 0.
  multiplyAv(ctx, 0, 5, 7, 0, nullptr, nullptr, nullptr, x.data(), y.data());
  for (double v : y) EXPECT_EQ(v, 0.0);
}

TEST(SparseProducts, GradientOfLeastSquares) {
  Ctx ctx;
  std::mt19937 rng(42);
  const Coo j = randomCoo(rng, 6, 4, 15);
  // Leaves out the out-of-range rows but keeps the duplicate, so the gradient still has to sum
  // repeated entries.
  Coo inRange{6, 4, {}, {}, {}};
  for (size_t e = 0; e < j.vals.size(); e++)
    if (j.rows[e] >= 0 && j.rows[e] < 6) inRange.add(j.rows[e], j.cols[e], j.vals[e]);
  std::vector<double> vals = inRange.vals, r = randomVector(rng, 6), g(4, 7.0);
  std::vector<long long> rows(inRange.rows.begin(), inRange.rows.end()),
      cols(inRange.cols.begin(), inRange.cols.end());
  ProblemData &p = ctx->prob;
  p.lsqN = 4;
  p.lsqNumRes = 6;
  p.lsqNnzJ = inRange.nnz();
  p.rsdJac = vals.data();
  p.rsdJacIndexRsds = rows.data();
  p.rsdJacIndexVars = cols.data();
  p.rsd = r.data();
  computeGradLSQ(ctx, g.data());
  // ctx is declared first and so destroyed last, after the vectors these pointers refer to.
  // Clearing them keeps the context from holding pointers to arrays it does not own.
  p.rsdJac = p.rsd = nullptr;
  p.rsdJacIndexRsds = p.rsdJacIndexVars = nullptr;
  expectVec(g, mul(denseOf(inRange).t(), r));
}

// A symmetric matrix stored as its upper triangle (diagonal included), in scrambled order.
struct Tri {
  int n;
  Coo upper;
  Dense full;
};

// Every diagonal entry is kept and each one above it with probability one half. The entries are
// then shuffled, so that a product cannot lean on sorted input.
Tri randomUpper(std::mt19937 &rng, int n) {
  Tri t{n, Coo{n, n, {}, {}, {}}, Dense(n, n)};
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  std::bernoulli_distribution keep(0.5);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++)
      if (i == j || keep(rng)) t.upper.add(i, j, v(rng));
  std::vector<size_t> order(t.upper.vals.size());
  for (size_t k = 0; k < order.size(); k++) order[k] = k;
  std::shuffle(order.begin(), order.end(), rng);
  Coo s{n, n, {}, {}, {}};
  for (size_t k : order) s.add(t.upper.rows[k], t.upper.cols[k], t.upper.vals[k]);
  t.upper = s;
  // Builds the full matrix from one triangle: an entry 5 at (0, 2) goes to both (0, 2) and (2, 0),
  // while a diagonal entry goes in once.
  for (size_t e = 0; e < s.vals.size(); e++) {
    t.full(s.rows[e], s.cols[e]) += s.vals[e];
    if (s.rows[e] != s.cols[e]) t.full(s.cols[e], s.rows[e]) += s.vals[e];
  }
  return t;
}

// Compressed rows of a coordinate matrix (entries kept in their order within a row).
struct Csr {
  std::vector<nnzint> ptr;
  std::vector<int> cols;
  std::vector<double> vals;
};

// A stable counting sort by row. Rows {1, 0, 1} with rowsCount 2 give counts {0, 1, 2} and starts
// {0, 1, 3}; the entries then land in slots 1, 0 and 2. Each row must lie in [0, rowsCount),
// because it indexes ptr unchecked.
Csr toCsr(const Coo &a, int rowsCount, int base) {
  Csr c;
  c.ptr.assign(rowsCount + 1, 0);
  for (int r : a.rows) c.ptr[r + 1]++;
  for (int i = 0; i < rowsCount; i++) c.ptr[i + 1] += c.ptr[i];
  c.cols.resize(a.vals.size());
  c.vals.resize(a.vals.size());
  std::vector<nnzint> next(c.ptr.begin(), c.ptr.end() - 1);
  for (size_t e = 0; e < a.vals.size(); e++) {
    const nnzint p = next[a.rows[e]]++;
    c.cols[p] = a.cols[e] + base;
    c.vals[p] = a.vals[e];
  }
  // The base goes onto the pointers last, because the filling loop uses them as 0-based positions.
  for (nnzint &p : c.ptr) p += base;
  return c;
}

TEST(SparseProducts, HessianProductsCountEachStoredEntryOnceOrTwice) {
  Ctx ctx;
  std::mt19937 rng(43);
  const int n = 9;
  const Tri t = randomUpper(rng, n);
  const std::vector<double> x = randomVector(rng, n);
  const std::vector<long double> hx = mul(t.full, x);
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    const std::vector<int> r = t.upper.shifted(t.upper.rows, flag), c = t.upper.shifted(t.upper.cols, flag);
    std::vector<double> y(n, 99.0);
    multiplyHv(ctx, flag, n, t.upper.nnz(), t.upper.vals.data(), r.data(), c.data(), x.data(), y.data());
    expectVec(y, hx);
    // Starts from 1.5 instead of zero to tell adding from overwriting: the result must be Hx + 1.5
    // in each position.
    std::vector<double> acc(n, 1.5);
    multiplyHvAdd(ctx, flag, n, t.upper.nnz(), t.upper.vals.data(), r.data(), c.data(), x.data(), acc.data());
    std::vector<long double> want = hx;
    for (long double &v : want) v += 1.5L;
    expectVec(acc, want);
    multiplyHvAdd(ctx, flag, n, 0, nullptr, nullptr, nullptr, x.data(), acc.data());  // unchanged
    expectVec(acc, want);

    const Csr csr = toCsr(t.upper, n, flag);
    const std::vector<nnzint> cols64(csr.cols.begin(), csr.cols.end());
    std::vector<double> y1(n, 99.0), y2(n, 99.0);
    multiplyHv_csr(ctx, flag, n, csr.vals.data(), csr.ptr.data(), csr.cols.data(), x.data(), y1.data());
    multiplyHv_csr64(ctx, flag, n, csr.vals.data(), csr.ptr.data(), cols64.data(), x.data(), y2.data());
    expectVec(y1, hx);
    expectVec(y2, hx);
  }
  // One diagonal entry counts once, one off-diagonal entry twice.
  const int rr[2] = {1, 0}, cc[2] = {1, 2};
  const double vv[2] = {3.0, 5.0}, xx[3] = {1.0, 10.0, 100.0};
  double yy[3];
  multiplyHv(ctx, 0, 3, 2, vv, rr, cc, xx, yy);
  // Entry 3 at (1, 1) gives y1 = 3 * 10 = 30. Entry 5 at (0, 2) acts in both directions: y0 = 5 *
  // 100 = 500 and y2 = 5 * 1 = 5. These values are exact in double, so equality is tested.
  EXPECT_EQ(yy[0], 500.0);
  EXPECT_EQ(yy[1], 30.0);
  EXPECT_EQ(yy[2], 5.0);
}

TEST(SparseProducts, CompressedRowProductsBothBases) {
  Ctx ctx;
  std::mt19937 rng(44);
  Coo a = randomCoo(rng, 8, 6, 25);
  // Rows outside the matrix have to go before toCsr(), which uses the row as an index. Compressed
  // rows have no place for them either.
  Coo in{8, 6, {}, {}, {}};
  for (size_t e = 0; e < a.vals.size(); e++)
    if (a.rows[e] >= 0 && a.rows[e] < 8) in.add(a.rows[e], a.cols[e], a.vals[e]);
  const Dense d = denseOf(in);
  const std::vector<double> x = randomVector(rng, 6), w = randomVector(rng, 8);
  for (int flag : {0, 1}) {
    const Csr c = toCsr(in, 8, flag);
    std::vector<double> y(8, 99.0), z(6, 99.0);
    multiplyAv_csr(ctx, flag, 6, 8, in.nnz(), c.vals.data(), c.ptr.data(), c.cols.data(), x.data(), y.data());
    expectVec(y, mul(d, x));
    multiplyATv_csr(ctx, flag, 6, 8, in.nnz(), c.vals.data(), c.ptr.data(), c.cols.data(), w.data(), z.data());
    expectVec(z, mul(d.t(), w));
  }
}

TEST(SparseProducts, DebugCountersAndTimers) {
  Ctx ctx;
  ctx->opt.debug = 1;
  const int r[1] = {0}, c[1] = {0};
  const nnzint r64[1] = {0}, c64[1] = {0}, ptr[2] = {0, 1};
  const double v[1] = {2.0}, x[1] = {3.0};
  double y[1];
  multiplyAv(ctx, 0, 1, 1, 1, v, r, c, x, y);
  multiplyAv_csr(ctx, 0, 1, 1, 1, v, ptr, c, x, y);
  multiplyATv(ctx, 0, 1, 1, 1, v, r, c, x, y);
  multiplyATv64(ctx, 0, 1, 1, 1, v, r64, c64, x, y);
  multiplyATv_csr(ctx, 0, 1, 1, 1, v, ptr, c, x, y);
  multiplyHv(ctx, 0, 1, 1, v, r, c, x, y);
  multiplyHvAdd(ctx, 0, 1, 1, v, r, c, x, y);
  multiplyHv_csr(ctx, 0, 1, v, ptr, c, x, y);
  // One call each for coordinates and compressed rows makes 2; the transposed product adds a
  // 64-bit form, making 3; the Hessian has the plain, adding and compressed-row forms, also 3.
  EXPECT_EQ(ctx->counters[SC_numAvProducts], 2);
  EXPECT_EQ(ctx->counters[SC_numATvProducts], 3);
  EXPECT_EQ(ctx->counters[SC_numHvProducts], 3);
  EXPECT_EQ(ctx.blasCalls(), 0);
  // A context whose debug option was not switched on must leave both the counter and the timer at
  // zero.
  Ctx quiet;
  multiplyAv(quiet, 0, 1, 1, 1, v, r, c, x, y);
  EXPECT_EQ(quiet->counters[SC_numAvProducts], 0);
  EXPECT_EQ(quiet->timers->wallTotal[TIMER_AV], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// J^T J.
// ---------------------------------------------------------------------------------------------
struct Jac {
  int m, n;
  std::vector<nnzint> rows, cols;
  std::vector<double> vals;
};

// Values lie in [0.5, 2), so the products summed into an entry of J^T J are all positive and
// cannot cancel. An entry present in the pattern is therefore also nonzero in value.
Jac randomJac(std::mt19937 &rng, int m, int n, double density) {
  Jac j{m, n, {}, {}, {}};
  std::bernoulli_distribution keep(density);
  std::uniform_real_distribution<double> v(0.5, 2.0);
  for (int r = 0; r < m; r++)
    for (int c = 0; c < n; c++)
      if (keep(rng)) {
        j.rows.push_back(r);
        j.cols.push_back(c);
        j.vals.push_back(v(rng));
      }
  // Scramble the entry order: the conversion must not rely on it.
  std::vector<size_t> order(j.vals.size());
  for (size_t k = 0; k < order.size(); k++) order[k] = k;
  std::shuffle(order.begin(), order.end(), rng);
  Jac s{m, n, {}, {}, {}};
  for (size_t k : order) {
    s.rows.push_back(j.rows[k]);
    s.cols.push_back(j.cols[k]);
    s.vals.push_back(j.vals[k]);
  }
  return s;
}

Dense jtj(const Jac &j) {
  Dense d(j.m, j.n);
  for (size_t e = 0; e < j.vals.size(); e++) d(j.rows[e], j.cols[e]) += j.vals[e];
  return matmul(d.t(), d);
}

// Structural pattern of J^T J: (i, k) when columns i and k share a row.
std::set<std::pair<int, int>> jtjPattern(const Jac &j) {
  std::map<int, std::vector<int>> byRow;
  for (size_t e = 0; e < j.vals.size(); e++) byRow[(int)j.rows[e]].push_back((int)j.cols[e]);
  std::set<std::pair<int, int>> p;
  // Takes each ordered pair of columns within a row, a column with itself included. The pattern is
  // thus symmetric and holds the diagonal of every column that has an entry.
  for (auto &kv : byRow)
    for (int a : kv.second)
      for (int b : kv.second) p.insert({a, b});
  return p;
}

// Serves the triangle count: a symmetric pattern of s entries, d of them diagonal, has (s + d) / 2
// in one triangle. With s = 7 and d = 3 that is 5.
size_t diagonalCount(const std::set<std::pair<int, int>> &p) {
  size_t d = 0;
  for (const auto &e : p) d += e.first == e.second;
  return d;
}

// Work arrays of the J^T J routines for one Jacobian pattern.
struct AtaWork {
  std::vector<double> aCsrVals, cCsrVals, cCooVals;
  std::vector<nnzint> aCsrCols, aCsrRowPtr, cCsrCols, cCsrRowPtr, cCooRows, cCooCols;
  nnzint count = 0;
  AtaWork(const Jac &j) : aCsrVals(j.vals.size() + 1), aCsrCols(j.vals.size() + 1),
                          aCsrRowPtr(j.m + 1), cCsrRowPtr(j.n + 1) {}
  // Call this only after getNNZ_ATA_MKL has set count. The size of the product is not known
  // before, so the constructor can size only the arrays that depend on J and on its dimensions.
  void sizeProduct() {
    cCsrVals.resize(count);
    cCooVals.resize(count);
    cCsrCols.resize(count);
    cCooRows.resize(count);
    cCooCols.resize(count);
  }
};

// Mode 0 is used for the first pass, with a null hessOut, and mode 1 for new values on a stored
// pattern. The count goes in by address, so the tests check it again after the pattern pass.
void runAta(VPR_context *ctx, int mode, int productOnly, const Jac &j, AtaWork &w,
            double *hessOut) {
  multiplyATA_MKL(ctx, mode, productOnly, j.m, j.n, (nnzint)j.vals.size(), &w.count,
                  w.aCsrVals.data(), j.vals.data(), j.rows.data(), j.cols.data(), w.aCsrCols.data(),
                  w.aCsrRowPtr.data(), w.cCsrVals.data(), w.cCooVals.data(), w.cCsrCols.data(),
                  w.cCsrRowPtr.data(), w.cCooRows.data(), w.cCooCols.data(), hessOut);
}

TEST(JtJ, CountPatternAndValuesAgainstDenseProduct) {
  Ctx ctx;
  ctx->opt.debug = 1;
  std::mt19937 rng(45);
  const Jac j1 = randomJac(rng, 12, 7, 0.3);
  AtaWork w(j1);
  getNNZ_ATA_MKL(ctx, j1.m, j1.n, (nnzint)j1.vals.size(), &w.count, w.aCsrVals.data(),
                 j1.vals.data(), j1.rows.data(), j1.cols.data(), w.aCsrCols.data(),
                 w.aCsrRowPtr.data(), w.cCsrRowPtr.data());
  const auto pattern = jtjPattern(j1);
  // Fatal on purpose: the product arrays are sized from this count, and a wrong one would make the
  // next pass meaningless.
  ASSERT_EQ(w.count, (nnzint)pattern.size());
  // A in 1-based compressed rows.
  EXPECT_EQ(w.aCsrRowPtr[0], 1);
  EXPECT_EQ(w.aCsrRowPtr[j1.m], (nnzint)j1.vals.size() + 1);

  // Pattern pass: every structural entry once, in row order, with the product's values.
  w.sizeProduct();
  runAta(ctx, 0, 0, j1, w, nullptr);
  ASSERT_EQ(w.count, (nnzint)pattern.size());
  const Dense p1 = jtj(j1);
  std::set<std::pair<int, int>> seen;
  for (nnzint e = 0; e < w.count; e++) {
    seen.insert({(int)w.cCooRows[e], (int)w.cCooCols[e]});
    if (e > 0) {
      EXPECT_LE(w.cCooRows[e - 1], w.cCooRows[e]);
    }
    EXPECT_TRUE(near(w.cCooVals[e], (double)p1(w.cCooRows[e], w.cCooCols[e])));
  }
  // Together with the count check this proves that no entry repeats: as many entries as the
  // pattern has, covering the whole pattern, leaves no room for a duplicate.
  EXPECT_EQ(seen, pattern);

  // Values pass with new values on the same pattern: upper triangle into the Hessian.
  Jac j2 = j1;
  // Maps [0.5, 2) to values between -0.9 and -0.15. All of them are negative, so products are
  // again positive and nothing cancels.
  for (double &v : j2.vals) v = -v * 0.5 + 0.1;
  ProblemData &p = ctx->prob;
  vpr_malloc_int(ctx, &p.hessIndexRows, w.count);
  vpr_malloc_int(ctx, &p.hessIndexCols, w.count);
  std::vector<double> hess(w.count, -1.0);
  runAta(ctx, 1, 0, j2, w, hess.data());
  const Dense p2 = jtj(j2);
  nnzint k = 0;
  for (nnzint e = 0; e < w.count; e++) {
    // hess holds only the upper triangle, in the order of the stored coordinates. k therefore
    // advances just for entries with row <= column, while e walks the whole product.
    if (w.cCooRows[e] > w.cCooCols[e]) continue;
    EXPECT_EQ(p.hessIndexRows[k], w.cCooRows[e]);
    EXPECT_EQ(p.hessIndexCols[k], w.cCooCols[e]);
    EXPECT_TRUE(near(hess[k], (double)p2(w.cCooRows[e], w.cCooCols[e])));
    k++;
  }
  EXPECT_EQ(p.nnzH, k);
  EXPECT_EQ(p.nnzH, (nnzint)(pattern.size() + diagonalCount(pattern)) / 2);
  EXPECT_EQ(ctx->counters[SC_numATAProducts], 2);
  EXPECT_EQ(ctx->counters[SC_numATANnzCounts], 1);

  // A values pass whose product lacks entries of the stored pattern stores 0 there.
  Jac j3{j1.m, j1.n, {}, {}, {}};
  // Drops entries 0, 3, 6 and so on. w still holds the pattern of j1, and its arrays for J are
  // large enough because j3 has fewer entries.
  for (size_t e = 0; e < j1.vals.size(); e++)
    if (e % 3 != 0) {
      j3.rows.push_back(j1.rows[e]);
      j3.cols.push_back(j1.cols[e]);
      j3.vals.push_back(j1.vals[e] + 1.0);
    }
  // Without a smaller pattern no stored position would be missing from the product, and the zero
  // case below would go untested.
  ASSERT_LT(jtjPattern(j3).size(), pattern.size());
  runAta(ctx, 1, 0, j3, w, hess.data());
  const Dense p3 = jtj(j3);
  k = 0;
  for (nnzint e = 0; e < w.count; e++) {
    if (w.cCooRows[e] > w.cCooCols[e]) continue;
    const bool inProduct = jtjPattern(j3).count({(int)w.cCooRows[e], (int)w.cCooCols[e]}) > 0;
    EXPECT_TRUE(near(hess[k], inProduct ? (double)p3(w.cCooRows[e], w.cCooCols[e]) : 0.0)) << e;
    k++;
  }
  vpr_free_int(&p.hessIndexRows);
  vpr_free_int(&p.hessIndexCols);
}

TEST(JtJ, ProductOnlyThenLowerTriangleInCompressedColumns) {
  Ctx ctx;
  std::mt19937 rng(46);
  const Jac j = randomJac(rng, 10, 6, 0.35);
  AtaWork w(j);
  getNNZ_ATA_MKL(ctx, j.m, j.n, (nnzint)j.vals.size(), &w.count, w.aCsrVals.data(), j.vals.data(),
                 j.rows.data(), j.cols.data(), w.aCsrCols.data(), w.aCsrRowPtr.data(),
                 w.cCsrRowPtr.data());
  w.sizeProduct();
  runAta(ctx, 0, 1, j, w, nullptr);
  // The product is symmetric: its 1-based compressed rows are also its compressed columns.
  const Dense p = jtj(j);
  std::vector<nnzint> colPtr(j.n + 1);
  // The count of the full product is an upper bound for its lower triangle, so both output arrays
  // are large enough before lowerCount is known.
  std::vector<int> rowIdx(w.count);
  nnzint lowerCount = -1;
  extractLowerTriangleCcsPattern(ctx, j.n, w.count, w.cCsrRowPtr.data(), w.cCsrCols.data(),
                                 colPtr.data(), rowIdx.data(), &lowerCount);
  std::vector<double> lowerVals(w.count);
  extractLowerTriangleCcsValues(ctx, j.n, w.count, w.cCsrRowPtr.data(), w.cCsrCols.data(),
                                w.cCsrVals.data(), lowerVals.data());
  const auto pattern = jtjPattern(j);
  EXPECT_EQ(lowerCount, (nnzint)(pattern.size() + diagonalCount(pattern)) / 2);
  EXPECT_EQ(colPtr[0], 1);
  EXPECT_EQ(colPtr[j.n], lowerCount + 1);
  // Pointers and row indices are 1-based, hence the subtractions. The pattern and the values come
  // from separate calls, so reading both at q also checks that the two calls use the same order.
  for (int c = 0; c < j.n; c++)
    for (nnzint q = colPtr[c] - 1; q < colPtr[c + 1] - 1; q++) {
      const int r = rowIdx[q] - 1;
      EXPECT_GE(r, c);
      EXPECT_TRUE(pattern.count({r, c}));
      EXPECT_TRUE(near(lowerVals[q], (double)p(r, c)));
    }
}

TEST(SparseConversions, UpperTriangleAndRowNorms) {
  Ctx ctx;
  const double v[5] = {1, 2, 3, 4, 5};
  const nnzint r[5] = {0, 2, 1, 1, 3}, c[5] = {0, 1, 1, 3, 2};
  double vo[5];
  int ro[5], co[5];
  nnzint count = -1;
  // Entries (2, 1) and (3, 2) lie below the diagonal and are dropped. The other three keep their
  // input order, with values 1, 3 and 4, and their 64-bit indices come out as int.
  extractUpperTriangleCoo(ctx, v, r, c, vo, ro, co, 5, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<double>(vo, vo + 3), (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(std::vector<int>(ro, ro + 3), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(std::vector<int>(co, co + 3), (std::vector<int>{0, 1, 3}));

  // Rows 1-based; row 2 has no entry.
  const double vals[4] = {3.0, -4.0, 2.0, -1.0};
  const int rows[4] = {1, 1, 3, 3}, cols[4] = {9, 9, 9, 9};
  double n2[3] = {7, 7, 7}, n1[3] = {7, 7, 7};
  computeMatrixRowNorms2(ctx, 3, 4, vals, rows, cols, n2);
  computeMatrixRowNorms1(ctx, 3, 4, vals, rows, cols, n1);
  // Row 1 holds 3 and -4: the 2-norm is sqrt(9 + 16) = 5 and the 1-norm 3 + 4 = 7. Row 3 holds 2
  // and -1: sqrt(5) and 3. The empty row 2 must be set to 0, not left at 7.
  EXPECT_EQ(n2[0], 5.0);
  EXPECT_EQ(n2[1], 0.0);
  EXPECT_DOUBLE_EQ(n2[2], std::sqrt(5.0));
  EXPECT_EQ(n1[0], 7.0);
  EXPECT_EQ(n1[1], 0.0);
  EXPECT_EQ(n1[2], 3.0);
}

}  // namespace
