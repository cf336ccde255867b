// Vector fill and copy helpers: positions written for every stride, the zero-fill path, the
// hand-over of the 64-bit double copy, the infinity norm, debug counting.
#include <cstring>
#include <functional>

#include "linalg_test_util.h"

using namespace vt;

namespace {

// Runs the fill and copy helpers over grids of counts and strides and compares the whole array
// with a simple model, so a stray write shows as well as a missing one. Separate tests cover
// signed zeros, overlap, the hand-over to the BLAS library and the debug counts. The farthest
// position in the grids is 14 * 3 = 42, for 15 elements at stride 3, which bounds how far counts
// and strides can grow before this length must too.
constexpr int kLen = 64;  // array length; every case writes well inside it

// Positions a fill of n elements with stride inc must write.
std::vector<bool> fillPositions(long long n, int inc) {
  std::vector<bool> w(kLen, false);
  // A count or stride below 1 must write nothing. Otherwise n = 4 with inc = 2 marks positions 0,
  // 2, 4 and 6.
  if (n < 1 || inc < 1) return w;
  for (long long i = 0; i < n; i++) w[i * inc] = true;
  return w;
}

// Compares bytes, not values: NaN is unequal to itself under ==, and 0.0 == -0.0 would hide a
// wrong sign.
template <class T, class Fill>
void checkFill(Fill fill, T value, T background, const char *what) {
  for (long long n : {-3LL, 0LL, 1LL, 4LL, 5LL, 6LL, 11LL})
    for (int inc : {1, 2, 3, -1, 0}) {
      SCOPED_TRACE(std::string(what) + " n=" + std::to_string(n) + " inc=" + std::to_string(inc));
      std::vector<T> x(kLen, background);
      fill(n, x.data(), inc);
      const std::vector<bool> w = fillPositions(n, inc);
      for (int k = 0; k < kLen; k++) {
        const T want = w[k] ? value : background;
        EXPECT_EQ(std::memcmp(&x[k], &want, sizeof(T)), 0) << "position " << k;
      }
    }
}

TEST(VectorFill, WritesExactlyTheStridedPositions) {
  Ctx ctx;
  for (double v : {7.5, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
    checkFill<double>([&](long long n, double *x, int inc) { cdset(ctx, (int)n, x, inc, v); }, v,
                      -1.0, "cdset");
    checkFill<double>([&](long long n, double *x, int inc) { cdset_nnzint(ctx, n, x, inc, v); },
                      v, -1.0, "cdset_nnzint");
  }
  for (int v : {0, 42, -7})
    checkFill<int>([&](long long n, int *x, int inc) { ciset(ctx, (int)n, v, x, inc); }, v, 99,
                   "ciset");
  // 1LL << 40 does not fit in 32 bits, so a fill that narrows its value would be caught.
  for (long long v : {0LL, 1LL << 40})
    checkFill<long long>([&](long long n, long long *x, int inc) { ciset_nnzint(ctx, n, v, x, inc); },
                         v, 99LL, "ciset_nnzint");
}

TEST(VectorFill, NegativeZeroAndNaN) {
  Ctx ctx;
  double x[6];
  cdset(ctx, 6, x, 1, -0.0);  // the block clear stores positive zero
  for (double v : x) EXPECT_FALSE(std::signbit(v));
  double y[6] = {1, 1, 1, 1, 1, 1};
  cdset(ctx, 3, y, 2, -0.0);  // strided: the value itself
  EXPECT_TRUE(std::signbit(y[0]) && std::signbit(y[2]) && std::signbit(y[4]));
  EXPECT_EQ(y[1], 1.0);
  cdset(ctx, 6, x, 1, NAN);
  for (double v : x) EXPECT_TRUE(std::isnan(v));
  int z[6] = {5, 5, 5, 5, 5, 5};
  ciset(ctx, 3, 8, z, 2);  // elements 0, 2 and 4 only
  EXPECT_EQ(std::vector<int>(z, z + 6), (std::vector<int>{8, 5, 8, 5, 8, 5}));
}

// Copy of n logical elements with the reference stride rules.
template <class T>
void checkCopies(const std::function<void(long long, const T *, int, T *, int)> &copy,
                 const char *what) {
  for (long long n : {-2LL, 0LL, 1LL, 3LL, 8LL, 15LL})
    for (int incx : {1, 2, -1, -3, 0})
      for (int incy : {1, 3, -1, -2}) {
        SCOPED_TRACE(std::string(what) + " n=" + std::to_string(n) + " incx=" +
                     std::to_string(incx) + " incy=" + std::to_string(incy));
        // The source values are distinct and positive while the background is -5, so both a wrong
        // source position and an unwritten target can be told apart.
        std::vector<T> x(kLen), y(kLen, T(-5));
        for (int k = 0; k < kLen; k++) x[k] = T(k + 1);
        copy(n, x.data(), incx, y.data(), incy);
        std::vector<T> want(kLen, T(-5));
        for (long long i = 0; i < n; i++) {
          // A negative stride starts at the far end: for n = 3 and incx = -1 the factor 1 - n + i
          // runs -2, -1, 0, giving positions 2, 1, 0. Positions stay at or above 0, and the
          // pointer passed is the start of the array.
          const long long ix = incx >= 0 ? i * incx : (1 - n + i) * incx;
          const long long iy = incy >= 0 ? i * incy : (1 - n + i) * incy;
          want[iy] = x[ix];
        }
        EXPECT_EQ(y, want);
      }
}

TEST(VectorCopy, EveryMemberFollowsTheStrideRules) {
  for (Impl impl : kAllImpls) {
    Ctx ctx(impl);
    checkCopies<double>([&](long long n, const double *x, int ix, double *y, int iy) { cdcopy_nnzint(ctx, n, x, ix, y, iy); }, "cdcopy_nnzint");
    checkCopies<double>([&](long long n, const double *x, int ix, double *y, int iy) { cdcopy_hslint(ctx, n, x, ix, y, iy); }, "cdcopy_hslint");
    checkCopies<int>([&](long long n, const int *x, int ix, int *y, int iy) { cicopy(ctx, (int)n, x, ix, y, iy); }, "cicopy");
    checkCopies<int>([&](long long n, const int *x, int ix, int *y, int iy) { cicopy_nnzn(ctx, n, x, ix, y, iy); }, "cicopy_nnzn");
    checkCopies<long long>([&](long long n, const long long *x, int ix, long long *y, int iy) { cicopy64(ctx, n, x, ix, y, iy); }, "cicopy64");
    checkCopies<long long>([&](long long n, const long long *x, int ix, long long *y, int iy) { cicopy_nnzint(ctx, n, x, ix, y, iy); }, "cicopy_nnzint");
    checkCopies<long long>([&](long long n, const long long *x, int ix, long long *y, int iy) { cicopy_hslint(ctx, n, x, ix, y, iy); }, "cicopy_hslint");
  }
}

TEST(VectorCopy, DocumentedNegativeStrideExamples) {
  Ctx ctx;
  const int x[3] = {10, 20, 30};
  int y[3];
  cicopy(ctx, 3, x, -1, y, 1);
  EXPECT_EQ(std::vector<int>(y, y + 3), (std::vector<int>{30, 20, 10}));
  cicopy(ctx, 3, x, 1, y, -1);
  EXPECT_EQ(std::vector<int>(y, y + 3), (std::vector<int>{30, 20, 10}));
  cicopy(ctx, 3, x, 0, y, 1);  // a zero source stride repeats the first element
  EXPECT_EQ(std::vector<int>(y, y + 3), (std::vector<int>{10, 10, 10}));
  // Overlapping unit-stride ranges follow the sequential loop.
  long long z[5] = {1, 2, 3, 4, 5};
  // The target starts one past the source, so each step reads the element just written and the
  // first value spreads through the array. A block move would give 1, 1, 2, 3, 4 instead.
  cicopy64(ctx, 4, z, 1, z + 1, 1);
  EXPECT_EQ(std::vector<long long>(z, z + 5), (std::vector<long long>{1, 1, 1, 1, 1}));
  double d[5] = {1, 2, 3, 4, 5};
  cdcopy_hslint(ctx, 4, d + 1, 1, d, 1);
  EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{2, 3, 4, 5, 5}));
}

TEST(VectorCopy, HandOverFollowsBlasInitializedAndTheCountLimit) {
  Ctx ctx;
  // Sets the option and the library path by hand without preparing the library, so the first copy
  // has to work while BLAS is selected but not yet initialized.
  ctx->opt.blasoption = 2;
  vpr_strdup(ctx, &ctx->opt.blasoptionlib, VPR_RTBLAS_PATH);
  const double x[4] = {1, 2, 3, 4};
  double y[4] = {0, 0, 0, 0};
  cdcopy_nnzint(ctx, 4, x, 1, y, 1);  // not prepared yet: own loops
  EXPECT_EQ(y[3], 4.0);
  ctx.prepare(2, VPR_RTBLAS_PATH);
  ASSERT_EQ(ctx->opt.blasoption, 2) << ctx.out();
  FixtureCounters fx(VPR_RTBLAS_PATH);
  ASSERT_TRUE(fx.ok());
  // Counts are compared with this starting value, so calls made while the library was being
  // prepared do not matter.
  const int before = fx.calls("dcopy");
  cdcopy_nnzint(ctx, 4, x, 1, y, 1);
  EXPECT_EQ(fx.calls("dcopy"), before + 1);
  // The largest count that fits the library's 32-bit argument less one is handed over (the
  // fixture only counts that call); one more runs the own loops (strides 0: one element).
  fx.setDryCopy(true);
  double one = 5.0, out = 0.0;
  cdcopy_nnzint(ctx, 2147483646LL, &one, 0, &out, 0);
  EXPECT_EQ(fx.calls("dcopy"), before + 2);
  // The dry call copies nothing, so an unchanged out shows that the own loops did not run as well.
  EXPECT_EQ(out, 0.0);
  cdcopy_nnzint(ctx, 2147483647LL, &one, 0, &out, 0);
  EXPECT_EQ(fx.calls("dcopy"), before + 2);
  EXPECT_EQ(out, 5.0);
  fx.setDryCopy(false);
  // The other members never hand over.
  const int ix[2] = {1, 2};
  int iy[2];
  cicopy(ctx, 2, ix, 1, iy, 1);
  double z[4];
  cdset(ctx, 4, z, 1, 1.0);
  EXPECT_EQ(fx.calls("dcopy"), before + 2);
  // Nothing but dcopy may have reached the library, which covers the integer copy and the fill
  // above.
  EXPECT_EQ(fx.total() - fx.calls("dcopy"), 0);
}

TEST(VectorHelpers, InfinityNormAndScaledCopy) {
  Ctx ctx;
  const double v[] = {3.0, -7.0, 7.0};
  EXPECT_EQ(cdnrminf(ctx, 3, v, 1), 7.0);
  EXPECT_FALSE(std::signbit(cdnrminf(ctx, 2, v, 1)));
  EXPECT_EQ(cdnrminf(ctx, 1, v + 1, 1), 7.0);
  EXPECT_EQ(cdnrminf(ctx, 3, v, 0), 3.0);  // stride below 1: abs(x0)
  EXPECT_EQ(cdnrminf(ctx, 2, v, 2), 7.0);  // elements 3 and 7
  EXPECT_EQ(cdnrminf(ctx, 0, v, 1), 0.0);  // empty vector
  double y[12];
  for (int inc : {1, 2}) {
    const double x[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::fill(y, y + 12, -1.0);
    cdscal2(ctx, 6, x, inc, y, 0.5);
    for (int k = 0; k < 12; k++) {
      // Both arrays use the same stride: inc = 1 writes positions 0 to 5, inc = 2 the even
      // positions 0 to 10. The rest must keep -1.
      const bool written = k % inc == 0 && k < 6 * inc;
      EXPECT_EQ(y[k], written ? 0.5 * x[k] : -1.0) << inc << " " << k;
    }
  }
  std::fill(y, y + 12, -1.0);
  // A stride of 0 must do nothing; scaling even one element by 2 would turn y[0] into -2.
  cdscal2(ctx, 3, y, 0, y, 2.0);
  EXPECT_EQ(y[0], -1.0);
}

TEST(VectorHelpers, DebugCountsOneCallPerWritingHelper) {
  Ctx ctx;
  ctx->opt.debug = 1;
  double d[8];
  int i32[8];
  long long i64[8];
  cdset(ctx, 8, d, 1, 0.0);
  cdset(ctx, -8, d, 1, 1.0);  // a negative count: nothing, not counted
  ciset(ctx, 0, 1, i32, 1);
  // Only the first fill counts, since the other two have counts of -8 and 0. The four calls that
  // follow bring the total to 5.
  EXPECT_EQ(ctx.blasCalls(), 1);
  cicopy(ctx, 8, i32, 1, i32, 1);
  cicopy_nnzint(ctx, 8, i64, 1, i64, 1);
  cdcopy_nnzint(ctx, 8, d, 1, d, 1);
  ciset_nnzint(ctx, 8, 3, i64, 1);
  EXPECT_EQ(ctx.blasCalls(), 5);
  EXPECT_EQ(cdnrminf(ctx, 1, d, 1), 0.0);  // cidamax returns early: not counted
  EXPECT_EQ(ctx.blasCalls(), 5);
  EXPECT_EQ(cdnrminf(ctx, 8, d, 1), 0.0);
  EXPECT_EQ(ctx.blasCalls(), 6);
  // Repeated so that the measured time adds up to something above zero, which a single short fill
  // might not reach.
  for (int k = 0; k < 2000; k++) cdset(ctx, 8, d, 1, 0.0);  // zero fills are timed too
  EXPECT_GT(ctx->timers->wallTotal[TIMER_BLAS], 0.0f);
}

}  // namespace
