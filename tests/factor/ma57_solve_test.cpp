// MA57 solve on hand-built factors: every JOB against dense computations in pivot order, one
// and several right-hand sides, the own loops against the kernel path, the scaling, the
// argument checks, and the refusal of factors a factorization left unusable.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "context/runtime.h"
#include "factor/ma57.h"
#include "factor/ma57_internal.h"
#include "factor/ma57_solve_fixture.h"
#include "vorpex.h"

namespace {

struct Ctx {
  VPR_context *ctx = VPR_new();
  ~Ctx() { VPR_free(&ctx); }
};

struct SolveCall {
  hslint job = 1, nrhs = 1, lrhs = 0, lwork = 0, icntl13 = 10, icntl15 = 0;
  hslint info[40] = {0};
};

// Runs the solve on the columns of b (n x nrhs, leading dimension lrhs) in place.
void runSolve(VPR_context *ctx, ma57_fx::Factors &f, std::vector<double> &b, SolveCall &c) {
  hslint n = f.n;
  if (c.lrhs == 0) c.lrhs = n;
  if (c.lwork == 0) c.lwork = n * c.nrhs;
  std::vector<double> work(static_cast<size_t>(std::max<hslint>(c.lwork, 1)), -777.0);
  std::vector<hslint> iwork(static_cast<size_t>(f.nblk + 1), -5);
  hslint icntl[20];
  double cntl[5];
  vpr_ma57id_(cntl, icntl);
  icntl[12] = c.icntl13;
  icntl[14] = c.icntl15;
  vpr_ma57cd_(&c.job, &n, f.fact.data(), &f.lfact, f.ifact.data(), &f.lifact, &c.nrhs, b.data(), &c.lrhs,
              work.data(), &c.lwork, iwork.data(), icntl, c.info, ctx);
}

std::vector<double> randomRhs(int nrhs, int lrhs, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(static_cast<size_t>(lrhs) * nrhs);
  for (double &x : b) x = u(rng);
  return b;
}

double relErr(const std::vector<double> &x, const std::vector<double> &ref, size_t off) {
  double num = 0.0, den = 0.0;
  for (size_t i = 0; i < ref.size(); i++) {
    num = std::max(num, std::fabs(x[off + i] - ref[i]));
    den = std::max(den, std::fabs(ref[i]));
  }
  return num / std::max(den, 1e-300);
}

// Every JOB (and the out-of-range JOBs, which act as 1 and 4), one and three right-hand sides,
// with ICNTL(13) sending large blocks to the kernels (0), the default (10), or no block at all
// (1000), with and without scaling, and with a record that has no pivots.
TEST(Ma57Solve, EveryJobMatchesTheDenseReference) {
  struct Case {
    const char *name;
    ma57_fx::Options o;
  };
  std::vector<Case> cases;
  {
    ma57_fx::Options o;
    cases.push_back({"small blocks", o});
    o.n = 60;
    o.maxBlock = 14;
    o.rowProb = 0.5;
    cases.push_back({"large blocks", o});
    o.scaled = true;
    cases.push_back({"large blocks scaled", o});
    o.n = 9;
    o.maxBlock = 3;
    o.pairProb = 0.9;
    o.scaled = false;
    o.emptyRecord = true;
    cases.push_back({"pairs and an empty record", o});
    o.n = 1;
    o.emptyRecord = false;
    cases.push_back({"order one", o});
  }
  Ctx c;
  for (const Case &cs : cases) {
    for (unsigned seed = 1; seed <= 3; seed++) {
      ma57_fx::Factors f = ma57_fx::build(cs.o, seed);
      for (hslint icntl13 : {0, 10, 1000}) {
        for (hslint job : {1, 2, 3, 4, 0, -3, 7}) {
          for (hslint nrhs : {1, 3}) {
            const int lrhs = f.n + 2;
            std::vector<double> b = randomRhs(static_cast<int>(nrhs), lrhs, seed * 31 + static_cast<unsigned>(job + 5));
            std::vector<double> x = b;
            SolveCall call;
            call.job = job;
            call.nrhs = nrhs;
            call.lrhs = lrhs;
            call.icntl13 = icntl13;
            call.icntl15 = cs.o.scaled ? 1 : 0;
            runSolve(c.ctx, f, x, call);
            ASSERT_EQ(call.info[0], 0);
            for (hslint k = 0; k < nrhs; k++) {
              std::vector<double> bk(b.begin() + k * lrhs, b.begin() + k * lrhs + f.n);
              std::vector<double> ref = f.reference(static_cast<int>(job), bk);
              EXPECT_LT(relErr(x, ref, static_cast<size_t>(k * lrhs)), 1e-12)
                  << cs.name << " seed " << seed << " job " << job << " nrhs " << nrhs << " icntl13 " << icntl13;
              for (int i = f.n; i < lrhs; i++) EXPECT_EQ(x[k * lrhs + i], b[k * lrhs + i]) << "padding touched";
            }
          }
        }
      }
    }
  }
}

// The solution of JOB 1 solves A x = b for the matrix the factors stand for (a check through
// the dense matrix, apart from the pivot-order references), and JOB 2, 3, 4 in turn give JOB 1.
TEST(Ma57Solve, JobOneSolvesTheMatrixAndTheThreeFactorsComposeToIt) {
  Ctx c;
  for (bool scaled : {false, true}) {
    ma57_fx::Options o;
    o.n = 40;
    o.maxBlock = 9;
    o.scaled = scaled;
    ma57_fx::Factors f = ma57_fx::build(o, 11);
    std::vector<double> a = f.dense();
    std::vector<double> b = randomRhs(1, f.n, 5);
    std::vector<double> x = b, y = b;
    SolveCall one;
    one.icntl15 = scaled;
    one.icntl13 = 0;
    runSolve(c.ctx, f, x, one);
    double res = 0.0, bn = 0.0;
    for (int i = 0; i < f.n; i++) {
      double r = b[i];
      for (int j = 0; j < f.n; j++) r -= a[i + f.n * j] * x[j];
      res = std::max(res, std::fabs(r));
      bn = std::max(bn, std::fabs(b[i]));
    }
    EXPECT_LT(res / bn, 1e-10) << "scaled " << scaled;
    for (hslint job : {2, 3, 4}) {
      SolveCall s;
      s.job = job;
      s.icntl15 = scaled;
      runSolve(c.ctx, f, y, s);
    }
    EXPECT_LT(relErr(y, x, 0), 1e-12);
  }
}

TEST(Ma57Solve, SeveralRightHandSidesEqualEachSolvedAlone) {
  Ctx c;
  ma57_fx::Options o;
  o.n = 50;
  o.maxBlock = 12;
  ma57_fx::Factors f = ma57_fx::build(o, 21);
  for (hslint job : {1, 2, 3, 4}) {
    for (hslint icntl13 : {0, 1000}) {
      std::vector<double> b = randomRhs(3, f.n, 9), together = b;
      SolveCall all;
      all.job = job;
      all.nrhs = 3;
      all.icntl13 = icntl13;
      all.lwork = 3 * f.n + 2;  // leading dimension of the buffer stays N
      runSolve(c.ctx, f, together, all);
      for (int k = 0; k < 3; k++) {
        std::vector<double> alone(b.begin() + k * f.n, b.begin() + (k + 1) * f.n);
        SolveCall one;
        one.job = job;
        one.icntl13 = icntl13;
        runSolve(c.ctx, f, alone, one);
        EXPECT_LT(relErr(together, alone, static_cast<size_t>(k * f.n)), 1e-13) << "job " << job;
      }
    }
  }
}

// Blocks of at most four pivots never reach a kernel; with ICNTL(13) = 10 a block of five
// pivots and 11 columns does, and the same block with 10 columns does not.
TEST(Ma57Solve, KernelsOnlyForLargeBlocks) {
  struct Case {
    int pivots, rows;
    bool kernels;
  };
  for (const Case &k : {Case{4, 20, false}, Case{5, 6, true}, Case{5, 5, false}}) {
    Ctx c;
    c.ctx->opt.debug = 1;
    ma57_fx::Options o;
    o.n = k.pivots + k.rows;
    o.fixedBlock = k.pivots;
    o.fixedRows = k.rows;
    ma57_fx::Factors f = ma57_fx::build(o, 3);
    std::vector<double> b = randomRhs(1, f.n, 1), x = b;
    const long long before = c.ctx->counters[SC_numBlasCalls];
    SolveCall s;
    runSolve(c.ctx, f, x, s);
    const long long calls = c.ctx->counters[SC_numBlasCalls] - before;
    if (k.kernels)
      EXPECT_GT(calls, 0) << k.pivots << " pivots, " << k.pivots + k.rows << " columns";
    else
      EXPECT_EQ(calls, 0) << k.pivots << " pivots, " << k.pivots + k.rows << " columns";
    EXPECT_LT(relErr(x, f.reference(1, b), 0), 1e-12);
  }
}

// ICNTL(15) = 1 applies the scale factors; any other value ignores them.
TEST(Ma57Solve, ScalingOnlyWithIcntl15One) {
  Ctx c;
  ma57_fx::Options o;
  o.n = 25;
  o.scaled = true;
  ma57_fx::Factors f = ma57_fx::build(o, 4);
  ma57_fx::Factors unscaled = f;
  for (double &s : unscaled.s) s = 1.0;
  std::vector<double> b = randomRhs(1, f.n, 2);
  for (hslint job : {1, 2, 3, 4}) {
    std::vector<double> x = b;
    SolveCall s;
    s.job = job;
    s.icntl15 = 2;
    runSolve(c.ctx, f, x, s);
    EXPECT_LT(relErr(x, unscaled.reference(static_cast<int>(job), b), 0), 1e-12);
  }
}

// Argument errors leave the right-hand sides alone and report the offending value.
TEST(Ma57Solve, ArgumentErrors) {
  Ctx c;
  ma57_fx::Options o;
  o.n = 6;
  ma57_fx::Factors f = ma57_fx::build(o, 8);
  struct Case {
    const char *name;
    hslint n, nrhs, lrhs, lwork;
    hslint info1, info2;
  };
  const Case cases[] = {
      {"N = 0 before NRHS", 0, 0, 6, 12, -1, 0},
      {"NRHS = 0", 6, 0, 6, 12, -16, 0},
      {"LRHS = N - 1", 6, 2, 5, 12, -11, 5},
      {"LWORK = N NRHS - 1", 6, 2, 6, 11, -17, 12},
      {"LWORK = N NRHS", 6, 2, 6, 12, 0, 0},
  };
  for (const Case &k : cases) {
    std::vector<double> b = randomRhs(2, 6, 3), x = b;
    std::vector<double> work(20);
    std::vector<hslint> iwork(f.nblk + 1);
    hslint icntl[20], info[40] = {0};
    double cntl[5];
    vpr_ma57id_(cntl, icntl);
    icntl[14] = 0;
    hslint job = 1, n = k.n, nrhs = k.nrhs, lrhs = k.lrhs, lwork = k.lwork;
    vpr_ma57cd_(&job, &n, f.fact.data(), &f.lfact, f.ifact.data(), &f.lifact, &nrhs, x.data(), &lrhs, work.data(),
                &lwork, iwork.data(), icntl, info, c.ctx);
    EXPECT_EQ(info[0], k.info1) << k.name;
    if (k.info1 != 0) {
      EXPECT_EQ(info[1], k.info2) << k.name;
      EXPECT_EQ(x, b) << k.name;
    } else {
      EXPECT_NE(x, b) << k.name;
    }
  }
}

// Factors of a factorization that stopped early (IFACT(1) = 0) are refused with an error; the
// right-hand side is not handed back as if it were the solution's.
TEST(Ma57Solve, RefusesFactorsMarkedUnusable) {
  Ctx c;
  ma57_fx::Options o;
  o.n = 8;
  ma57_fx::Factors f = ma57_fx::build(o, 2);
  ma57MarkFactorsUnusable(f.ifact.data());
  for (hslint job : {1, 2, 3, 4}) {
    std::vector<double> b = randomRhs(1, f.n, 6), x = b;
    SolveCall s;
    s.job = job;
    runSolve(c.ctx, f, x, s);
    EXPECT_EQ(s.info[0], kMa57UnusableFactors);
    EXPECT_EQ(x, b);
  }
}

}  // namespace
