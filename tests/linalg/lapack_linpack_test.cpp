// LINPACK LU factorization and solves (matrices stored by rows).
#include "linalg/dense_reference.h"
#include "linalg/linpack.h"

using dense::Vec;

namespace {

TEST(Linpack, GefaGeslWorkedExamples) {
  dense::Context ctx;
  // Rows (0, 1) and (2, 3): the pivot of column 1 is row 2.
  Vec A = {0, 1, 2, 3};
  int ipvt[2] = {0, 0}, info = -1;
  cdgefa(ctx.get(), A.data(), 2, 2, ipvt, &info);
  EXPECT_EQ(ipvt[0], 2);
  EXPECT_EQ(ipvt[1], 2);
  EXPECT_EQ(info, 0);
  Vec b = {1, 5};
  cdgesl(ctx.get(), A.data(), 2, 2, ipvt, b.data(), 0);
  EXPECT_TRUE(dense::allNear(b, {1, 1}, 1e-15));
  // job 1 solves with the transpose: rows (2, 0), (1, 1), b = (3, 1) gives (1, 1).
  Vec T = {2, 0, 1, 1};
  cdgefa(ctx.get(), T.data(), 2, 2, ipvt, &info);
  Vec c = {3, 1};
  cdgesl(ctx.get(), T.data(), 2, 2, ipvt, c.data(), 1);
  EXPECT_TRUE(dense::allNear(c, {1, 1}, 1e-15));
}

TEST(Linpack, ZeroPivotsReported) {
  dense::Context ctx;
  Vec one = {0.0};
  int ipvt[3], info = 0;
  cdgefa(ctx.get(), one.data(), 1, 1, ipvt, &info);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(info, 1);
  // A zero second column: info 2, the rest still factored (row 3 scaled).
  Vec A = {1, 0, 2, 2, 0, 1, 3, 0, 5};
  cdgefa(ctx.get(), A.data(), 3, 3, ipvt, &info);
  EXPECT_EQ(info, 2);
}

// Random systems by rows, both jobs, against a dense solve; with debug 1 each call is counted.
TEST(Linpack, RandomSystemsAndCounting) {
  std::mt19937 rng(41);
  for (int opt : {0, 1}) {
    dense::Context ctx(opt);
    ctx->opt.debug = 1;
    for (int n : {1, 2, 7, 40}) {
      const int lda = n + 3;
      Vec A(static_cast<size_t>(lda) * n), dense(static_cast<size_t>(n) * n);
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) A[i * lda + j] = dense[i + j * n] = dense::random(rng, 1)[0];
      std::vector<int> ipvt(n);
      int info = -1, before = ctx->counters[SC_numLinpackCalls];
      cdgefa(ctx.get(), A.data(), lda, n, ipvt.data(), &info);
      ASSERT_EQ(info, 0);
      Vec b = dense::random(rng, n), x = b, xt = b;
      cdgesl(ctx.get(), A.data(), lda, n, ipvt.data(), x.data(), 0);
      cdgesl(ctx.get(), A.data(), lda, n, ipvt.data(), xt.data(), 1);
      EXPECT_EQ(ctx->counters[SC_numLinpackCalls], before + 3);
      EXPECT_TRUE(dense::allNear(x, dense::solve(dense, b, n), 1e-10));
      EXPECT_TRUE(dense::allNear(xt, dense::solve(dense::transpose(dense, n, n), b, n), 1e-10));
    }
  }
}

}  // namespace
