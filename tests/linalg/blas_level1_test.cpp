// Level-1 kernels in all three implementations against plain computations on the logical
// elements, over sizes 0, 1 and a few more, and positive, negative and zero strides.
#include "linalg_test_util.h"

using namespace vt;

namespace {

class Level1 : public ::testing::TestWithParam<Impl> {};

const int kSizes[] = {0, 1, 5, 7, 13};
const int kAllStrides[] = {1, 2, -1, -3, 0};

std::string caseName(int n, int incx, int incy) {
  return "n=" + std::to_string(n) + " incx=" + std::to_string(incx) +
         " incy=" + std::to_string(incy);
}

TEST_P(Level1, CopySwapAxpyDotAgainstLogicalElements) {
  Ctx ctx(GetParam());
  std::mt19937 rng(11);
  for (int n : kSizes)
    for (int incx : kAllStrides)
      for (int incy : kStrides) {
        SCOPED_TRACE(caseName(n, incx, incy));
        const std::vector<double> xs = randomVector(rng, n), ys = randomVector(rng, n);
        StridedVec x(xs, incx), y(ys, incy);
        if (incx == 0 && n > 0) x.at(0) = xs[0];
        const std::vector<double> xl = x.logical();  // with stride 0 every element is x(0)

        StridedVec yc(ys, incy);
        cdcopy(ctx, n, x.ptr(), incx, yc.ptr(), incy);
        EXPECT_EQ(yc.logical(), xl);
        EXPECT_TRUE(yc.guardsIntact());

        for (double alpha : {1.0, -0.75}) {
          StridedVec ya(ys, incy);
          cdaxpy(ctx, n, x.ptr(), incx, ya.ptr(), incy, alpha);
          for (int i = 0; i < n; i++) EXPECT_TRUE(near(ya.at(i), ys[i] + alpha * xl[i])) << i;
          EXPECT_TRUE(ya.guardsIntact());
        }

        long double dot = 0;
        for (int i = 0; i < n; i++) dot += static_cast<long double>(xl[i]) * ys[i];
        EXPECT_TRUE(near(cddot(ctx, n, x.ptr(), incx, y.ptr(), incy), static_cast<double>(dot)));

        if (incx != 0) {
          StridedVec xs2(xs, incx), ys2(ys, incy);
          cdswap(ctx, n, xs2.ptr(), incx, ys2.ptr(), incy);
          EXPECT_EQ(xs2.logical(), ys);
          EXPECT_EQ(ys2.logical(), xs);
          EXPECT_TRUE(xs2.guardsIntact() && ys2.guardsIntact());
        }
      }
}

TEST_P(Level1, ScalNrm2AsumIdamax) {
  Ctx ctx(GetParam());
  std::mt19937 rng(12);
  for (int n : kSizes)
    for (int inc : kAllStrides) {
      SCOPED_TRACE(caseName(n, inc, 0));
      const std::vector<double> xs = randomVector(rng, n, -3.0, 3.0);
      StridedVec x(xs, inc == 0 ? 1 : inc);
      const bool active = n > 0 && inc > 0;  // scal, nrm2 and asum do nothing for inc <= 0

      StridedVec s = x;
      cdscal(ctx, n, s.ptr(), inc, -2.5);
      for (int i = 0; i < n; i++) EXPECT_EQ(s.at(i), active ? -2.5 * xs[i] : xs[i]) << i;
      EXPECT_TRUE(s.guardsIntact());

      long double ssq = 0, sum = 0;
      for (double v : xs) {
        ssq += static_cast<long double>(v) * v;
        sum += std::fabs(v);
      }
      EXPECT_TRUE(near(cdnrm2(ctx, n, x.ptr(), inc), active ? std::sqrt((double)ssq) : 0.0));
      EXPECT_TRUE(near(cdasum(ctx, n, x.ptr(), inc), active ? (double)sum : 0.0));

      int best = 0;
      for (int i = 1; i < n; i++)
        if (std::fabs(xs[i]) > std::fabs(xs[best])) best = i;
      EXPECT_EQ(cidamax(ctx, n, x.ptr(), inc), active ? best : 0);
    }
}

TEST_P(Level1, DocumentedValues) {
  Ctx ctx(GetParam());
  const double v34[] = {3.0, 4.0};
  EXPECT_DOUBLE_EQ(cdnrm2(ctx, 2, v34, 1), 5.0);
  const double v[] = {1.0, -3.0, 3.0};
  EXPECT_EQ(cidamax(ctx, 3, v, 1), 1);  // ties keep the earliest
  EXPECT_EQ(cidamax(ctx, 1, v, 1), 0);
  EXPECT_EQ(cidamax(ctx, 0, v, 1), 0);
  const double nanFirst[] = {NAN, 5.0, -7.0};
  EXPECT_EQ(cidamax(ctx, 3, nanFirst, 1), 0);  // a NaN in position 0 is never replaced
  const double nanLater[] = {1.0, NAN, -7.0};
  EXPECT_EQ(cidamax(ctx, 3, nanLater, 1), 2);  // and a NaN never replaces
  double y[3] = {0, 0, 0};
  cdcopy(ctx, 3, v, 1, y, -1);  // x0 -> y2, x1 -> y1, x2 -> y0
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], -3.0);
  EXPECT_EQ(y[2], 1.0);
  EXPECT_EQ(cddot(ctx, 0, v, 1, v, 1), 0.0);
  // Negative strides pair the elements as the reference does: x walked backwards against y.
  const double a[] = {1.0, 2.0, 3.0}, b[] = {10.0, 20.0, 30.0};
  EXPECT_DOUBLE_EQ(cddot(ctx, 3, a, -1, b, 1), 3 * 10.0 + 2 * 20.0 + 1 * 30.0);
  EXPECT_DOUBLE_EQ(cddot(ctx, 3, a, -1, b, -1), 1 * 10.0 + 2 * 20.0 + 3 * 30.0);
}

TEST_P(Level1, QuickReturnsTouchNothingAndAreNotCounted) {
  Ctx ctx(GetParam());
  ctx->opt.debug = 1;
  double x[3] = {NAN, INFINITY, 1.0};
  double y[3] = {1.0, 2.0, 3.0};
  cdaxpy(ctx, 3, x, 1, y, 1, 0.0);  // alpha 0: y untouched even against NaN and Inf
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 2.0);
  cdcopy(ctx, 0, x, 1, y, 1);
  cdcopy(ctx, -4, x, 1, y, 1);
  cdswap(ctx, 0, x, 1, y, 1);
  cdscal(ctx, 3, y, 0, 5.0);
  cdscal(ctx, 3, y, -1, 5.0);
  EXPECT_EQ(cdnrm2(ctx, 3, y, 0), 0.0);
  EXPECT_EQ(cdasum(ctx, 3, y, -1), 0.0);
  EXPECT_EQ(cidamax(ctx, 1, y, 1), 0);
  EXPECT_EQ(y[2], 3.0);
  EXPECT_EQ(ctx.blasCalls(), 0);
  cdaxpy(ctx, 3, y, 1, y, 1, 1.0);  // alpha 1 adds x to y
  EXPECT_EQ(y[2], 6.0);
  EXPECT_EQ(ctx.blasCalls(), 1);
}

INSTANTIATE_TEST_SUITE_P(AllImplementations, Level1, ::testing::ValuesIn(kAllImpls),
                         [](const ::testing::TestParamInfo<Impl> &i) {
                           return std::string(implName(i.param));
                         });

// Behaviour of the own loops that the libraries need not share.
TEST(Level1Own, Nrm2NanAndSingleElement) {
  Ctx ctx(Impl::Own);
  const double withNan[] = {1.0, NAN, 2.0};
  EXPECT_EQ(cdnrm2(ctx, 3, withNan, 1), 1e100);
  const double single[] = {NAN};
  EXPECT_TRUE(std::isnan(cdnrm2(ctx, 1, single, 1)));
  const double neg[] = {-4.0};
  EXPECT_EQ(cdnrm2(ctx, 1, neg, 1), 4.0);
  // No overflow for large elements: the scaled form keeps the square of 1e200 out of reach.
  const double big[] = {3e200, 4e200};
  EXPECT_TRUE(near(cdnrm2(ctx, 2, big, 1), 5e200));
  const double withInf[] = {1.0, INFINITY, INFINITY};
  EXPECT_EQ(cdnrm2(ctx, 3, withInf, 1), 1e100);
}

TEST(Level1Own, UnrolledFormsHandleEveryRemainder) {
  // Sizes around the unroll widths (3 to 7) so that every remainder and group path runs.
  Ctx ctx(Impl::Own);
  std::mt19937 rng(5);
  for (int n = 1; n <= 30; n++) {
    SCOPED_TRACE(n);
    const std::vector<double> x = randomVector(rng, n), y = randomVector(rng, n);
    std::vector<double> c(n);
    cdcopy(ctx, n, x.data(), 1, c.data(), 1);
    EXPECT_EQ(c, x);
    std::vector<double> a = y;
    cdaxpy(ctx, n, x.data(), 1, a.data(), 1, 0.5);
    std::vector<double> s = x;
    cdscal(ctx, n, s.data(), 1, 3.0);
    long double dot = 0, asum = 0;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(a[i], y[i] + 0.5 * x[i]);
      EXPECT_EQ(s[i], 3.0 * x[i]);
      dot += (long double)x[i] * y[i];
      asum += std::fabs(x[i]);
    }
    EXPECT_TRUE(near(cddot(ctx, n, x.data(), 1, y.data(), 1), (double)dot));
    EXPECT_TRUE(near(cdasum(ctx, n, x.data(), 1), (double)asum));
    std::vector<double> p = x, q = y;
    cdswap(ctx, n, p.data(), 1, q.data(), 1);
    EXPECT_EQ(p, y);
    EXPECT_EQ(q, x);
  }
}

TEST(Level1Own, OverlappingVectorsFollowTheSequentialLoop) {
  // Partly overlapping ranges are walked element by element in index order, as the reference
  // loops do; a vector paired with itself is handled element-wise.
  Ctx ctx(Impl::Own);
  std::vector<double> v(20);
  for (int i = 0; i < 20; i++) v[i] = i + 1;
  std::vector<double> smear = v;
  cdcopy(ctx, 19, smear.data(), 1, smear.data() + 1, 1);  // forward copy onto itself shifted
  for (double e : smear) EXPECT_EQ(e, 1.0);
  std::vector<double> left = v;
  cdcopy(ctx, 19, left.data() + 1, 1, left.data(), 1);
  for (int i = 0; i < 19; i++) EXPECT_EQ(left[i], i + 2.0);
  std::vector<double> acc = v;
  cdaxpy(ctx, 19, acc.data(), 1, acc.data() + 1, 1, 1.0);  // y(i) += x(i), x(i) already updated
  double run = 1.0;
  for (int i = 1; i < 20; i++) {
    run += v[i];
    EXPECT_EQ(acc[i], run) << i;
  }
  std::vector<double> self = v;
  cdaxpy(ctx, 20, self.data(), 1, self.data(), 1, 2.0);
  cdswap(ctx, 20, self.data(), 1, self.data(), 1);
  for (int i = 0; i < 20; i++) EXPECT_EQ(self[i], 3.0 * v[i]);
  std::vector<double> sw = v;
  cdswap(ctx, 10, sw.data(), 1, sw.data() + 5, 1);
  std::vector<double> want = v;
  for (int i = 0; i < 10; i++) std::swap(want[i], want[i + 5]);
  EXPECT_EQ(sw, want);
}

}  // namespace
