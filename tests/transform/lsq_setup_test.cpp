// Least-squares set-up: the Gauss-Newton pattern J^T J (upper triangle) and its values against
// a dense product, and the modes in which no pattern is built.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "context/runtime.h"
#include "transform/lsq.h"

namespace {

struct Lsq {
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  ~Lsq() { VPR_free(&ctx); }
  void define(int n, int nR, const std::vector<int> &vars, const std::vector<int> &rsds) {
    ASSERT_EQ(VPR_lsq_init_problem(ctx, n, nullptr, nullptr, nR, nullptr, (int)vars.size(),
                                   vars.data(), rsds.data(), nullptr, nullptr),
              0);
  }
  std::vector<std::pair<int, int>> pattern() const {
    const ProblemData &p = ctx->prob;
    std::vector<std::pair<int, int>> out;
    for (long long k = 0; k < p.nnzH; k++) out.push_back({p.hessIndexRows[k], p.hessIndexCols[k]});
    return out;
  }
};

}  // namespace

TEST(LsqSetup, SmallPatternInProductOrder) {
  Lsq l;
  // Residual 0 touches columns 0 and 2, residual 1 column 1.
  l.define(3, 2, {0, 2, 1}, {0, 0, 1});
  l.ctx->opt.hessopt = 7;
  LSQinitialize(l.ctx, &l.ctx->prob.lsqProductsOnly);
  EXPECT_EQ(l.ctx->prob.lsqProductsOnly, 0);
  EXPECT_EQ(l.ctx->lsq.lsqNnzJTJ, 5);  // both triangles: (0,0) (0,2) (1,1) (2,0) (2,2)
  EXPECT_EQ(l.pattern(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {1, 1}, {2, 2}}));
}

TEST(LsqSetup, NoPatternWithoutGaussNewtonOrWithProductMethods) {
  struct Case {
    int hessopt, algorithm, productsOnly;
  };
  for (const Case c : {Case{1, 0, 0}, Case{2, 1, 0}, Case{7, 2, 1}, Case{7, 3, 1}}) {
    SCOPED_TRACE(testing::Message() << "hessopt " << c.hessopt << " algorithm " << c.algorithm);
    Lsq l;
    l.define(3, 2, {0, 2, 1}, {0, 0, 1});
    const long long nnzH = l.ctx->prob.nnzH;
    l.ctx->opt.hessopt = c.hessopt;
    l.ctx->opt.algorithm = c.algorithm;
    l.ctx->prob.lsqProductsOnly = 5;
    LSQinitialize(l.ctx, &l.ctx->prob.lsqProductsOnly);
    EXPECT_EQ(l.ctx->prob.lsqProductsOnly, c.productsOnly);
    EXPECT_EQ(l.ctx->prob.nnzH, nnzH);
    EXPECT_EQ(l.ctx->lsq.lsqJTJRows, nullptr);
    EXPECT_EQ(l.ctx->lsq.lsqJacCsrVal, nullptr);
  }
}

// Random sparse residual Jacobians (with an empty residual and an untouched variable): pattern and values against the dense product, over two
// solves so the second set-up rebuilds after freeing.
TEST(LsqSetup, PatternAndValuesMatchDenseProduct) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 6; trial++) {
    SCOPED_TRACE(trial);
    const int n = 2 + trial * 3, nR = 3 + trial * 2;
    std::vector<int> vars, rsds;
    std::set<std::pair<int, int>> seen;
    std::uniform_int_distribution<int> pickV(0, n - 2), pickR(0, nR - 2);  // last of each unused
    for (int e = 0; e < 2 * n + trial; e++) {
      const int r = pickR(gen), v = pickV(gen);
      if (seen.insert({r, v}).second) rsds.push_back(r), vars.push_back(v);
    }
    Lsq l;
    l.define(n, nR, vars, rsds);
    l.ctx->opt.hessopt = 7;
    for (int solve = 0; solve < 2; solve++) {
      LSQinitialize(l.ctx, &l.ctx->prob.lsqProductsOnly);
      const ProblemData &p = l.ctx->prob;
      // Symbolic pattern: (i, j), i <= j, whenever some residual touches both.
      std::set<std::pair<int, int>> want;
      for (size_t a = 0; a < vars.size(); a++)
        for (size_t b = 0; b < vars.size(); b++)
          if (rsds[a] == rsds[b] && vars[a] <= vars[b]) want.insert({vars[a], vars[b]});
      std::vector<std::pair<int, int>> got = l.pattern();
      std::set<std::pair<int, int>> gotSet(got.begin(), got.end());
      EXPECT_EQ(got.size(), gotSet.size());
      EXPECT_EQ(gotSet, want);
      // Random values; entries of the pattern that the product lacks would show as mismatches.
      std::uniform_real_distribution<double> val(-2, 2);
      for (long long k = 0; k < p.lsqNnzJ; k++) p.rsdJac[k] = val(gen);
      std::vector<double> dense((size_t)n * n, 0.0);
      std::vector<double> J((size_t)nR * n, 0.0);
      for (long long k = 0; k < p.lsqNnzJ; k++)
        J[(size_t)p.rsdJacIndexRsds[k] * n + p.rsdJacIndexVars[k]] = p.rsdJac[k];
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
          for (int r = 0; r < nR; r++) dense[(size_t)i * n + j] += J[(size_t)r * n + i] * J[(size_t)r * n + j];
      std::vector<double> hess((size_t)p.nnzH, -99.0);
      LSQhessValues(l.ctx, hess.data());
      for (long long k = 0; k < p.nnzH; k++) {
        const double w = dense[(size_t)p.hessIndexRows[k] * n + p.hessIndexCols[k]];
        EXPECT_NEAR(hess[(size_t)k], w, 1e-13 * std::max(1.0, std::fabs(w)));
      }
    }
  }
}
