// Finite-difference gradients and Jacobians of a classic context: accuracy against analytic
// derivatives, steps at bounds, step halving after evaluation errors, failures in worker
// threads, integer steps with best-point candidates, least squares, and identical results for
// any thread count.
#include <algorithm>
#include <mutex>
#include <random>
#include <thread>
#include <atomic>
#include <chrono>

#include "eval_fixture.h"
#include "platform/platform.h"

namespace {

// Problem B (n variables, m = n): f = sum w_i (x_i^4 / 4 + cosh x_i), c_i = x_i x_(i+1) + sin x_i,
// indices modulo n; Jacobian pattern (i, i), (i, i+1) in a shuffled order.
struct ProblemB {
  int n;
  // Parallel arrays: entry k of the pattern is the pair (cons[k], vars[k]), and the Jacobian
  // values that analytic() writes use the same index k. There are 2n entries for n > 1 and a
  // single one for n = 1.
  std::vector<int> cons, vars;
  // The fixed default seed gives the same order in each run, so a failing comparison can be
  // repeated.
  explicit ProblemB(int size, unsigned seed = 7) : n(size) {
    for (int i = 0; i < n; i++) {
      cons.push_back(i);
      vars.push_back(i);
      // For n = 1 the index (i + 1) % n is i itself, so the second entry would duplicate the
      // diagonal. func() and analytic() drop the product term under the same condition, and the
      // three places must stay in step.
      if (n > 1) {
        cons.push_back(i);
        vars.push_back((i + 1) % n);
      }
    }
    // An index permutation is shuffled and then applied to both arrays. Shuffling cons and vars
    // separately would break up the (row, column) pairs.
    std::vector<size_t> order(cons.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    std::vector<int> c2, v2;
    for (size_t k : order) {
      c2.push_back(cons[k]);
      v2.push_back(vars[k]);
    }
    cons = c2;
    vars = v2;
  }
  // The weights cycle through 1, 1.25, 1.5 and 1.75, so w(5) is 1.25. Neighbouring variables thus
  // have different gradients even at equal values, and a mix-up of indices shows.
  static double w(int i) { return 1.0 + 0.25 * (i % 4); }
  // The parameter n hides the member of the same name; a static function has no object to read it
  // from. It keeps no state, so worker threads can run it at the same time.
  static int func(const int code, const int n, const int, const int, const int, const double *const x,
                  const double *const, double *const obj, double *const c, double *const, double *const,
                  double *const, double *const, void *) {
    if (code != EVALFC) return 0;
    double f = 0;
    for (int i = 0; i < n; i++) {
      f += w(i) * (x[i] * x[i] * x[i] * x[i] / 4 + std::cosh(x[i]));
      // The last row wraps around: for n = 12, c_11 uses x_11 and x_0.
      c[i] = (n > 1 ? x[i] * x[(i + 1) % n] : 0.0) + std::sin(x[i]);
    }
    *obj = f;
    return 0;
  }
  // The caller provides n entries in g and cons.size() entries in jac. The values in jac follow
  // the shuffled pattern, so they compare with the context's Jacobian entry by entry.
  void analytic(const double *x, double *g, double *jac) const {
    for (int i = 0; i < n; i++) g[i] = w(i) * (x[i] * x[i] * x[i] + std::sinh(x[i]));
    for (size_t k = 0; k < cons.size(); k++) {
      const int i = cons[k], v = vars[k];
      // Row i depends on x_i through the product and the sine, and on x_(i+1) through the product
      // alone, where the derivative is x_i. For n = 12 the entry (11, 0) is therefore x_11.
      if (v == i) jac[k] = (n > 1 ? x[(i + 1) % n] : 0.0) + std::cos(x[i]);
      else jac[k] = x[i];
    }
  }
};

void defineB(EvalFixture &f, const ProblemB &b, const std::vector<double> &x0) {
  f.define(b.n, b.n, b.cons, b.vars, x0);
  f.ctx->func_callback = ProblemB::func;
}

// Base values at x into the context (the finite differences read them).
void baseValues(EvalFixture &f) {
  ProblemData &p = f.ctx->prob;
  // A fatal assertion in a helper leaves only the helper, so after a failure here the calling test
  // still runs on, with base values that may not be set.
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// The points are fixed, lie within [-scale, scale] and have mixed signs: for scale 1 the first
// three are about 0.30, 0.91 and -0.53.
std::vector<double> pointB(int n, double scale) {
  std::vector<double> x((size_t)n);
  for (int i = 0; i < n; i++) x[(size_t)i] = scale * std::sin(1.7 * i + 0.3);
  return x;
}

// Runs the thread count for the scope and restores one thread afterwards.
struct Threads {
  // This has to be a named local variable, since a temporary would set the count back at once. The
  // destructor also runs when an ASSERT leaves the test early, so a failure does not pass its
  // thread count on to the next test.
  explicit Threads(int t) { platformOmpSetNumThreads(t); }
  ~Threads() { platformOmpSetNumThreads(1); }
};

}  // namespace

TEST(FinDiff, GradientsAndJacobiansMatchAnalyticDerivatives) {
  struct Case {
    const char *name;
    int problem;  // 0 problem A, 1 problem B
    double scale;
    int gradopt;
    double tol;  // relative error expected at the order of the difference
  } cases[] = {
      {"A forward", 0, 1.0, 2, 2e-6},  {"A central", 0, 1.0, 3, 1e-8},
      {"A forward, |x| > 1", 0, 3.0, 2, 2e-6}, {"A central, |x| > 1", 0, 3.0, 3, 1e-8},
      {"B forward", 1, 1.5, 2, 2e-6},  {"B central", 1, 1.5, 3, 1e-8},
  };
  // The output check at the end of the loop expects the wording for one thread.
  Threads oneThread(1);
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    std::vector<double> g, jac;
    if (tc.problem == 0) {
      f.define(3, 2, ProblemA::jacCons(), ProblemA::jacVars(), {0.7 * tc.scale, -1.3 * tc.scale, 0.4 * tc.scale});
      f.ctx->func_callback = problemAFunc;
      g.resize(3);
      jac.resize(5);
      // The reference derivatives are taken at the context's own x, so they belong to exactly the
      // point that is differenced.
      ProblemA::grad(f.ctx->prob.x, g.data());
      ProblemA::jac(f.ctx->prob.x, jac.data());
    } else {
      ProblemB b(12);
      defineB(f, b, pointB(12, tc.scale));
      g.resize(12);
      jac.resize(b.cons.size());
      b.analytic(f.ctx->prob.x, g.data(), jac.data());
    }
    RoutineState st;
    f.ctx->opt.gradopt = tc.gradopt;
    ProblemData &p = f.ctx->prob;
    // The base objective and constraints must be in p.obj and p.c first: a forward quotient
    // subtracts them from the perturbed values.
    ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), 0);
    ASSERT_EQ(evaluateGA(f.ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &st),
              0);
    for (int i = 0; i < p.n; i++) EXPECT_TRUE(closeRel(p.objGrad[i], g[(size_t)i], tc.tol)) << "objGrad " << i;
    for (long long k = 0; k < p.nnzJ; k++) EXPECT_TRUE(closeRel(p.jac[k], jac[(size_t)k], tc.tol)) << "jac " << k;
    // One base evaluation comes first, then one per variable for forward and two for central
    // differences. Problem A with 3 variables gives 4 or 7, problem B with 12 gives 13 or 25.
    const int perVar = tc.gradopt == 2 ? 1 : 2;
    EXPECT_EQ(f.ctx->counters[SC_numFCevals], 1 + perVar * p.n);
    // Comparing the whole output also proves that no warning or error was printed.
    EXPECT_EQ(f.out, "Vorpex performing finite-difference gradient computation with 1 thread.\n");
  }
}

// Both methods run at the same point, with the forward error in worst[0] and the central one in
// worst[1]. The error is relative for gradients above 1 in size and absolute below, so that a
// component near zero does not dominate.
TEST(FinDiff, CentralDifferencesAreMoreAccurateThanForward) {
  double worst[2] = {0, 0};
  for (int central = 0; central < 2; central++) {
    EvalFixture f;
    ProblemB b(20);
    defineB(f, b, pointB(20, 2.0));
    f.ctx->opt.gradopt = central ? 3 : 2;
    baseValues(f);
    ProblemData &p = f.ctx->prob;
    // This function returns 1 on success and 0 on failure, unlike callbackForFC and evaluateGA,
    // where 0 is success.
    ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr), 1);
    std::vector<double> g(20), jac(b.cons.size());
    b.analytic(p.x, g.data(), jac.data());
    for (int i = 0; i < 20; i++)
      worst[central] = std::max(worst[central], std::fabs(p.objGrad[i] - g[(size_t)i]) / std::max(1.0, std::fabs(g[(size_t)i])));
  }
  // In theory the forward error is of the order of h, about 1.5e-8, and the central one of the
  // order of h squared, about 4e-11 for h near 6e-6. A factor of 10 leaves wide room for rounding.
  EXPECT_LT(worst[1], worst[0] / 10);
  EXPECT_LT(worst[0], 2e-6);
  EXPECT_GT(worst[0], 1e-12);  // a forward difference has an error of the order of its step
}

TEST(FinDiff, ResultsAreIdenticalForAnyThreadCountAndMatchAPlainScan) {
  // 37 variables do not divide evenly among 2 or 4 threads, so the threads get unequal shares.
  ProblemB b(37);
  std::vector<double> reference;
  // The count 1 has to come first, because that pass fills the reference that the others are
  // compared with.
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    Threads t(threads);
    EvalFixture f;
    defineB(f, b, pointB(37, 1.2));
    f.ctx->opt.gradopt = 2;
    baseValues(f);
    ProblemData &p = f.ctx->prob;
    ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr), 1);
    // Gradient and Jacobian go into one vector: entries 0 to 36 are the gradient, and entry 37 + k
    // is Jacobian entry k.
    std::vector<double> result = f.vec(p.objGrad, p.n);
    std::vector<double> jac = f.vec(p.jac, p.nnzJ);
    result.insert(result.end(), jac.begin(), jac.end());
    if (threads == 1) {
      reference = result;
      // Independent computation: every variable perturbed by the same step, every entry found by
      // scanning the whole pattern.
      std::vector<double> xs = f.vec(p.x, p.n), c2((size_t)p.m), expect(result.size());
      for (int j = 0; j < p.n; j++) {
        // The step comes from the library itself, so this scan checks the quotients and where they
        // are stored, not the choice of step. StepRule covers that.
        const double h = getFinDiffDelta(f.ctx, nullptr, j, p.x, 1, 1);
        xs[(size_t)j] = p.x[j] + h;
        double f2;
        ProblemB::func(EVALFC, p.n, p.m, 0, 0, xs.data(), nullptr, &f2, c2.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // The value is copied back instead of subtracting h, since (x + h) - h can differ from x
        // in the last bits and would disturb the later variables.
        xs[(size_t)j] = p.x[j];
        // The quotient has to be formed in just this way. Multiplying by 1 / h, for example, could
        // round differently and fail the bitwise comparison below.
        expect[(size_t)j] = (f2 - p.obj) / h;
        for (long long k = 0; k < p.nnzJ; k++)
          if (p.jacIndexVars[k] == j) expect[(size_t)(p.n + k)] = (c2[(size_t)p.jacIndexCons[k]] - p.c[p.jacIndexCons[k]]) / h;
      }
      // memcmp asks for equal bits, with no tolerance and with 0.0 and -0.0 held apart.
      EXPECT_EQ(0, memcmp(expect.data(), result.data(), sizeof(double) * result.size()));
    } else {
      EXPECT_EQ(0, memcmp(reference.data(), result.data(), sizeof(double) * result.size()));
      EXPECT_EQ(f.out, "Vorpex performing finite-difference gradient computation in parallel with " +
                           std::to_string(threads) + " threads.\n");
    }
  }
}

// There are more threads than variables here, so at least three of the four have nothing to do.
TEST(FinDiff, OneVariableWithFourThreadsAndTheLinePrintedOnce) {
  Threads t(4);
  EvalFixture f;
  ProblemB b(1);
  defineB(f, b, {0.5});
  f.ctx->opt.gradopt = 2;
  baseValues(f);
  ProblemData &p = f.ctx->prob;
  // Both runs use the same context, and the single line expected below shows that the second one
  // prints nothing.
  for (int run = 0; run < 2; run++)
    ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(f.out, "Vorpex performing finite-difference gradient computation in parallel with 4 threads.\n");
  // With n = 1 the weight is 1 and the derivative is x^3 + sinh x, where 0.5^3 = 0.125.
  EXPECT_TRUE(closeRel(p.objGrad[0], 0.125 + std::sinh(0.5), 2e-6));
}

TEST(FinDiff, StepRule) {
  // The forward step is 2^-26, the square root of the double precision epsilon, and the central
  // one is about its cube root, 6.06e-6. Both are scaled by max(1, |x|): x = -4 gives 4 * fwd,
  // while x = 0.5 gives plain fwd.
  const double fwd = 1.4901161193847656e-08, cen = std::pow(2.220446049250313e-16, 0.333333);
  struct Case {
    const char *name;
    // Bounds of -1e20 and 1e20 stand for no bound. In the cases with a range of 1e-9 the expected
    // step is half the range: from 0.5e-9 a step up lands on the bound, but from 0.9e-9 it would
    // pass it, so the step goes down to 0.4e-9.
    double x, lo, up;
    int kind;     // bound kind; -1 derives it from the bounds
    int honor;    // honorbnds entry
    // The direction matters for central steps, where 1 asks for +h and 2 for -h. The call below
    // takes direction before forward, the reverse of the order here.
    int forward, direction;
    double relStep;  // user relative step (0: none)
    double expect;
  } cases[] = {
      {"plain forward", 0.5, -1e20, 1e20, 0, 1, 1, 1, 0, fwd},
      {"scaled by |x|", -4.0, -1e20, 1e20, 0, 1, 1, 1, 0, 4 * fwd},
      {"central +h", 2.0, 0, 2, 3, 1, 0, 1, 0, 2 * cen},
      {"central -h ignores bounds", 2.0, 0, 2, 3, 1, 0, 2, 0, -2 * cen},
      {"bounds not honoured", 1.0, 0, 1, 3, 0, 1, 1, 0, fwd},
      {"at upper bound, lower far away", 1.0, -5, 1, 3, 1, 1, 1, 0, -fwd},
      {"upper bound only", 1.0, -1e20, 1, 2, 1, 1, 1, 0, -fwd},
      {"at lower bound steps up", 0.0, 0, 1, 3, 1, 1, 1, 0, fwd},
      {"bounds closer than the step", 0.5e-9, 0, 1e-9, 3, 1, 1, 1, 0, 0.5e-9},
      {"bounds closer than the step, backward side fits", 0.9e-9, 0, 1e-9, 3, 1, 1, 1, 0, -0.5e-9},
      {"negative user step at a lower bound only", 0.0, 0, 1e20, 1, 1, 1, 1, -1e-4, 1e-4},
      {"negative user step at the lower end of a range", 0.0, 0, 1, 3, 1, 1, 1, -1e-4, 1e-4},
      {"negative user step, range narrower than the step", 0.5e-9, 0, 1e-9, 3, 1, 1, 1, -1e-8, 0.5e-9},
      {"equal bounds of a fixed variable", 2.0, 2.0, 2.0, 4, 1, 1, 1, 0, 2 * fwd},
      {"equal bounds marked as a range", 2.0, 2.0, 2.0, 3, 1, 1, 1, 0, 2 * fwd},
      {"user step", 0.5, -1e20, 1e20, 0, 1, 1, 1, 1e-4, 1e-4},
      {"user step negative", 3.0, -1e20, 1e20, 0, 1, 1, 1, -1e-4, -3e-4},
      {"user step NaN", 0.5, -1e20, 1e20, 0, 1, 1, 1, NAN, fwd},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    f.define(1, 0, {}, {}, {tc.x}, {tc.lo}, {tc.up});
    fillSlot(f.ctx, &f.ctx->prob.honorBnds, std::vector<int32_t>{tc.honor});
    if (tc.kind >= 0) fillSlot(f.ctx, &f.ctx->prob.xBndType, std::vector<int32_t>{tc.kind});
    // NaN compares unequal to 0, so the NaN case does install its value and shows that the default
    // step is used instead.
    if (tc.relStep != 0) fillSlot(f.ctx, &f.ctx->prob.findiffRelStep, std::vector<double>{tc.relStep});
    const double h = getFinDiffDelta(f.ctx, nullptr, 0, f.ctx->prob.x, tc.direction, tc.forward);
    EXPECT_NE(h, 0.0);
    EXPECT_TRUE(closeRel(h, tc.expect, 1e-12)) << h << " vs " << tc.expect;
    // Central steps may leave the bounds, and equal bounds leave no room for any nonzero step, so
    // both are exempt. For the rest the sum x + h itself, rounding included, must stay inside.
    if (tc.forward && tc.honor == 1 && tc.lo <= tc.up && tc.lo < tc.up) {
      EXPECT_GE(tc.x + h, tc.lo);
      EXPECT_LE(tc.x + h, tc.up);
    }
  }
}

TEST(FinDiff, BackwardStepAtUpperBoundGivesBackwardQuotient) {
  EvalFixture f;
  f.define(1, 0, {}, {}, {1.0}, {-5.0}, {1.0});
  fillSlot(f.ctx, &f.ctx->prob.honorBnds, std::vector<int32_t>{1});
  // A lambda without captures is needed for conversion to a plain function pointer, so the record
  // has to be static. It is cleared because it would outlive a repeated run of the test.
  static std::vector<double> seen;
  seen.clear();
  f.ctx->func_callback = [](const int, const int, const int, const int, const int, const double *const x,
                            const double *const, double *const obj, double *const, double *const, double *const,
                            double *const, double *const, void *) {
    seen.push_back(x[0]);
    *obj = x[0] * x[0] * x[0];
    return 0;
  };
  f.ctx->opt.gradopt = 2;
  baseValues(f);
  ProblemData &p = f.ctx->prob;
  ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr), 1);
  const double h = 1.4901161193847656e-08;
  // The first entry is the base evaluation and the second is the one perturbed point.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], 1.0 - h);
  // The divisor is the signed step: numerator and -h are both negative, which gives about 3, the
  // derivative of x^3 at 1. Exact equality works because the expression repeats the callback's
  // order of operations.
  EXPECT_EQ(p.objGrad[0], ((1.0 - h) * (1.0 - h) * (1.0 - h) - 1.0) / (-h));
}

namespace {

// f = x0^2 + 3 x1; the evaluation fails (-502) when x0 is more than limit away from 1.
struct HalvingState {
  // Largest distance of x0 from 1 that still evaluates. The comparison is strict, so the base
  // point succeeds even with a limit of 0.
  double limit;
  std::vector<double> seen;
  std::mutex lock;
};

int halvingFunc(const int, const int, const int, const int, const int, const double *const x, const double *const,
                double *const obj, double *const, double *const, double *const, double *const, double *const,
                void *user) {
  HalvingState *st = static_cast<HalvingState *>(user);
  {
    // Worker threads may call this at the same time, and push_back is not safe without the lock.
    // Points are recorded before the check, so failed attempts are in the list too.
    std::lock_guard<std::mutex> g(st->lock);
    st->seen.push_back(x[0]);
  }
  if (std::fabs(x[0] - 1.0) > st->limit) return -502;
  *obj = x[0] * x[0] + 3 * x[1];
  return 0;
}

}  // namespace

TEST(FinDiff, EvaluationErrorHalvesTheForwardStep) {
  const double h = 1.4901161193847656e-08;
  Threads one(1);  // the order of the evaluations is then fixed
  for (int gradopt : {2, 3}) {
    SCOPED_TRACE(gradopt == 2 ? "forward" : "central falls back to forward");
    EvalFixture f;
    f.define(2, 0, {}, {}, {1.0, 0.0});
    f.ctx->func_callback = halvingFunc;
    f.ctx->opt.gradopt = gradopt;
    HalvingState st;
    // h is about 1.49e-8 and h / 2 about 7.5e-9, so the limit lies between them. The central step
    // of about 6.1e-6 fails as well.
    st.limit = 1e-8;  // fails for h, succeeds for h / 2
    ProblemData &p = f.ctx->prob;
    ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), 0);
    // Drops the base evaluation, so that the first entry is the first perturbed point.
    st.seen.clear();
    ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, &st), 1);
    std::vector<double> expected;
    // After the failed central +h the next evaluation is already the forward step; no -h is tried
    // in between.
    if (gradopt == 3) expected.push_back(1.0 + std::pow(2.220446049250313e-16, 0.333333));
    expected.push_back(1.0 + h);
    expected.push_back(1.0 + h / 2);
    // More entries follow for x1, whose perturbations leave x0 at 1 and so do not fail.
    ASSERT_GE(st.seen.size(), expected.size());
    for (size_t k = 0; k < expected.size(); k++) EXPECT_EQ(st.seen[k], expected[k]);
    EXPECT_EQ(p.objGrad[0], ((1.0 + h / 2) * (1.0 + h / 2) - 1.0) / (h / 2));
    EXPECT_TRUE(closeRel(p.objGrad[1], 3.0, 1e-6));
    // An error cured by halving must leave no trace in the status. Only the word ERROR is ruled
    // out in the output; warnings are not checked here.
    EXPECT_EQ(f.ctx->ps.evalOk, 1);
    EXPECT_EQ(f.out.find("ERROR"), std::string::npos);
  }
}

TEST(FinDiff, EvaluationErrorThatNeverClearsEndsTheRun) {
  Threads one(1);
  EvalFixture f;
  f.define(2, 0, {}, {}, {1.0, 0.0});
  f.ctx->func_callback = halvingFunc;
  f.ctx->opt.gradopt = 2;
  f.ctx->opt.debug = 1;
  HalvingState st;
  st.limit = 0.0;  // every perturbation of x0 fails
  ProblemData &p = f.ctx->prob;
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), 0);
  st.seen.clear();
  // The return value 0 only says that the run failed; the reason is in ps.returnCode.
  EXPECT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, &st), 0);
  EXPECT_EQ(f.ctx->ps.returnCode, -502);
  EXPECT_EQ(f.ctx->ps.solveState, 5);
  EXPECT_EQ(f.ctx->ps.evalOk, 0);
  // Steps 2^-26, 2^-27, ..., 2^-52 all fail: 27 evaluations of x0, each warned.
  EXPECT_EQ(st.seen.size(), 27u);
  EXPECT_EQ(countOf(f.out, "WARNING: Evaluation error occurred in user routine for func_callback.\n"), 27);
}

namespace {

struct FailState {
  int failFrom;  // variables at or beyond this index fail when perturbed
  int code;
  int evalErrVar;  // this variable always returns -502 when perturbed (-1: none)
  // Unperturbed point with n entries, used to find which variable was moved. While it is null no
  // perturbation is detected and the evaluation succeeds.
  const double *base;
  // With evalErrVar set, the first failing evaluation and the first evaluation of that variable
  // wait for each other, so that both outcomes happen in every run whatever the thread timing.
  std::atomic<int> evalErrStarted{0};
  std::atomic<int> failStarted{0};
};

// Gives up after 5000 sleeps of at least 1 ms each, so a schedule in which the other side does not
// start delays the test by some seconds instead of hanging it.
void waitFor(const std::atomic<int> &flag) {
  for (int spin = 0; !flag.load() && spin < 5000; spin++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int failingFunc(const int, const int n, const int, const int, const int, const double *const x, const double *const,
                double *const obj, double *const, double *const, double *const, double *const, double *const,
                void *user) {
  FailState *st = static_cast<FailState *>(user);
  double f = 0;
  for (int i = 0; i < n; i++) {
    if (st->base && x[i] != st->base[i]) {
      if (i == st->evalErrVar) {
        // The own flag is raised before waiting for the other. In the reverse order both sides
        // would wait until they time out. Flags are not lowered again, so retries with halved
        // steps pass through at once.
        st->evalErrStarted.store(1);
        waitFor(st->failStarted);
        return -502;
      }
      if (i >= st->failFrom) {
        st->failStarted.store(1);
        // Without an evalErrVar nobody raises the other flag, and each failing evaluation would
        // sit out the full wait.
        if (st->evalErrVar >= 0) waitFor(st->evalErrStarted);
        return st->code;
      }
    }
    f += x[i] * x[i];
  }
  *obj = f;
  return 0;
}

}  // namespace

// Variables 8 to 15 all fail, yet the message must appear once. The routine's -7 becomes -500, a
// user stop of -504 is passed on as it is, and in the mixed case -502 becomes the return code
// although the message for -7 is still printed.
TEST(FinDiff, WorkerFailuresAreReportedOnceByTheCallingThread) {
  struct Case {
    const char *name;
    int code, evalErrVar;
    int rc;
    const char *message;
  } cases[] = {
      {"routine failure", -7, -1, -500,
       "ERROR: User routine for func_callback returned -7.\n"
       "       Could not evaluate objective or constraints at the current point.\n"},
      {"user stop", -504, -1, -504, ""},
      {"failure and unrecoverable evaluation error", -7, 0, -502,
       "ERROR: User routine for func_callback returned -7.\n"
       "       Could not evaluate objective or constraints at the current point.\n"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    Threads t(4);
    EvalFixture f;
    f.define(16, 0, {}, {}, std::vector<double>(16, 0.25));
    f.ctx->func_callback = failingFunc;
    f.ctx->opt.gradopt = 2;
    // Suppresses the line about the finite-difference computation, so that the output holds
    // nothing but the error message.
    f.ctx->ev.fdMessagePrinted = 1;
    ProblemData &p = f.ctx->prob;
    FailState st;
    st.failFrom = 8;
    st.code = tc.code;
    st.evalErrVar = tc.evalErrVar;
    // The base evaluation must succeed, so detection of perturbed variables is switched on only
    // after it. The separate copy of x also serves to check at the end that p.x did not change.
    st.base = nullptr;
    ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, &st), 0);
    std::vector<double> base = f.vec(p.x, 16);
    st.base = base.data();
    EXPECT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, &st), 0);
    EXPECT_EQ(f.ctx->ps.returnCode, tc.rc);
    EXPECT_EQ(f.ctx->ps.solveState, 5);
    EXPECT_EQ(f.out, tc.message);
    EXPECT_EQ(0, memcmp(base.data(), p.x, sizeof(double) * 16));  // the point is untouched
  }
}

TEST(FinDiff, IntegerVariablesUseUnitStepsAndOfferCandidates) {
  struct Case {
    const char *name;
    double conLo;
    std::vector<double> bestX;
    double bestObj;
  } cases[] = {
      {"better feasible neighbour", 0.0, {0.0, 3.0, 0.5, 2.0}, 9.25},
      {"neighbour infeasible, base kept", 3.5, {1.0, 3.0, 0.5, 2.0}, 14.25},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture f;
    // f = 5 x0 + x1^2 + x2^2 and c0 = x0 + x1; x0 binary at 1, x1 integer at 3 in [0, 10],
    // x2 continuous, x3 integer fixed at 2.
    f.define(4, 1, {0, 0}, {0, 1}, {1.0, 3.0, 0.5, 2.0}, {0, 0, -1e20, 2}, {1, 10, 1e20, 2});
    // Type 0 is continuous, 1 integer and 2 binary.
    fillSlot(f.ctx, &f.ctx->prob.xTypes, std::vector<int32_t>{2, 1, 0, 1});
    // The base has c0 = 4. Lowering x0 or x1 by one gives c0 = 3, which meets a lower bound of 0
    // but not one of 3.5. Raising x1 to 4 stays feasible but is worse, at 23.25 against 16.25.
    f.ctx->prob.cLoBnds[0] = tc.conLo;
    f.ctx->isMip = 1;
    f.ctx->opt.mip_relaxable = 0;
    f.ctx->opt.gradopt = 2;
    f.ctx->func_callback = [](const int, const int, const int, const int, const int, const double *const x,
                              const double *const, double *const obj, double *const c, double *const, double *const,
                              double *const, double *const, void *) {
      *obj = 5 * x[0] + x[1] * x[1] + x[2] * x[2] + x[3];
      c[0] = x[0] + x[1];
      return 0;
    };
    baseValues(f);
    ProblemData &p = f.ctx->prob;
    // The start values cannot come from a valid result, so the second case also proves that the
    // base point itself is written when no neighbour is better.
    std::vector<double> bestX(4, -1), bestC(1, -1);
    double bestObj = 1e30;
    ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, bestX.data(), &bestObj, bestC.data(),
                                       nullptr),
              1);
    EXPECT_EQ(p.objGrad[0], 5.0);   // backward unit step: (f(x0 = 0) - f) / -1
    EXPECT_EQ(p.objGrad[1], 6.0);   // central unit steps: (f(4) - f(2)) / 2
    EXPECT_TRUE(closeRel(p.objGrad[2], 1.0, 2e-6));
    EXPECT_EQ(p.objGrad[3], 0.0);   // no unit step fits the fixed integer
    EXPECT_EQ(p.jac[0], 1.0);
    EXPECT_EQ(p.jac[1], 1.0);
    // In the first case x0 = 0 and x1 = 2 both give an objective of 11.25, and the expected point
    // is the one with x0 changed: on a tie the variable with the lower index wins.
    EXPECT_EQ(bestX, tc.bestX);
    // The table leaves out the constant share of the fixed x3 = 2, so 9.25 means 11.25 and 14.25
    // means 16.25.
    EXPECT_EQ(bestObj, tc.bestObj + 2.0);
    EXPECT_EQ(bestC[0], tc.bestX[0] + tc.bestX[1]);
  }
}

TEST(FinDiff, LeastSquaresGradientIsJtrOfTheApproximatedJacobian) {
  EvalFixture f;
  // r_0 = x0^2 - 1, r_1 = x0 x1, r_2 = exp(x1).
  f.defineLsq(2, 3, {0, 1, 1, 2}, {0, 0, 1, 1}, {0.8, -0.6});
  f.ctx->vnlsres_callback = [](const int, const int, const int, const double *const x, double *const r,
                               double *const, void *) {
    r[0] = x[0] * x[0] - 1;
    r[1] = x[0] * x[1];
    r[2] = std::exp(x[1]);
    return 0;
  };
  f.ctx->opt.gradopt = 3;
  ProblemData &p = f.ctx->prob;
  // For least squares the residuals p.rsd take the place of the constraint values.
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.rsd, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // No constraint Jacobian is passed. The approximated residual Jacobian ends up in p.rsdJac and
  // the gradient is built from it.
  ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  const double x0 = 0.8, x1 = -0.6;
  // The order follows the pattern (r_0, x0), (r_1, x0), (r_1, x1), (r_2, x1), giving 1.6, -0.6,
  // 0.8 and about 0.549.
  const double J[4] = {2 * x0, x1, x0, std::exp(x1)};
  for (int k = 0; k < 4; k++) EXPECT_TRUE(closeRel(p.rsdJac[k], J[k], 1e-9));
  // The product uses the approximated entries, not J. Only so can the tolerance be 1e-15, while
  // the entries themselves match J just to 1e-9.
  const double g0 = p.rsdJac[0] * p.rsd[0] + p.rsdJac[1] * p.rsd[1];
  const double g1 = p.rsdJac[2] * p.rsd[1] + p.rsdJac[3] * p.rsd[2];
  EXPECT_TRUE(closeRel(p.objGrad[0], g0, 1e-15));
  EXPECT_TRUE(closeRel(p.objGrad[1], g1, 1e-15));
}

TEST(FinDiff, PresolveSingletonsMakeForwardDifferencesReevaluateTheBase) {
  EvalFixture f;
  ProblemB b(4);
  defineB(f, b, pointB(4, 1.0));
  f.ctx->opt.gradopt = 2;
  f.ctx->tr.numPresolveSingletons = 1;
  ProblemData &p = f.ctx->prob;
  p.obj = 123.0;  // stale: the run must not use it
  ASSERT_EQ(computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr), 1);
  // One new base evaluation and four forward steps. Had 123 been used as the base, the quotients
  // would be off by billions, since the difference is divided by about 1.5e-8.
  EXPECT_EQ(f.ctx->counters[SC_numFCevals], 5);
  std::vector<double> g(4), jac(b.cons.size());
  b.analytic(p.x, g.data(), jac.data());
  EXPECT_TRUE(closeRel(p.objGrad[2], g[2], 2e-6));
}

TEST(FinDiff, RelativeStepSetterAndReset) {
  EvalFixture f;
  f.define(2, 0, {}, {}, {0.5, 0.5});
  // An entry of 0 leaves that variable on the default step, as the second check shows.
  const double steps[2] = {1e-3, 0.0};
  EXPECT_EQ(VPR_set_findiff_relstepsizes(f.ctx, steps), 0);
  EXPECT_EQ(getFinDiffDelta(f.ctx, nullptr, 0, f.ctx->prob.x, 1, 1), 1e-3);
  EXPECT_EQ(getFinDiffDelta(f.ctx, nullptr, 1, f.ctx->prob.x, 1, 1), 1.4901161193847656e-08);
  // A null array removes all user steps and is not an error.
  EXPECT_EQ(VPR_set_findiff_relstepsizes(f.ctx, nullptr), 0);
  EXPECT_EQ(f.ctx->prob.findiffRelStep, nullptr);
  EXPECT_EQ(getFinDiffDelta(f.ctx, nullptr, 0, f.ctx->prob.x, 1, 1), 1.4901161193847656e-08);
  f.ctx->isSolving = 1;
  EXPECT_EQ(VPR_set_findiff_relstepsizes(f.ctx, steps), -515);
  EXPECT_EQ(f.out, "ERROR: Cannot call VPR_set_findiff_relstepsizes while solving.\n");
  f.ctx->isSolving = 0;
  // The output accumulates, so it is emptied before the next message is compared.
  f.out.clear();
  f.ctx->problemDefined = 0;
  EXPECT_EQ(VPR_set_findiff_relstepsizes(f.ctx, steps), -515);
  EXPECT_EQ(f.out, "ERROR: Cannot call VPR_set_findiff_relstepsizes before VPR_init_problem/VPR_mip_init_problem.\n");
  EXPECT_EQ(VPR_set_findiff_relstepsizes(nullptr, steps), -516);
}

// The perturbed point is x + delta * v, with delta chosen by the function and handed back. The
// second component moves down by 2 * delta because v is -2 there.
TEST(FinDiff, HessianVectorPoint) {
  EvalFixture f;
  const double x[2] = {3.0, 4.0}, v[2] = {1.0, -2.0};
  double xp[2], delta = 0;
  setxpv(f.ctx, 2, x, v, xp, &delta);
  EXPECT_TRUE(closeRel(delta, 6e-7, 1e-15));
  EXPECT_EQ(xp[0], 3.0 + delta);
  EXPECT_EQ(xp[1], 4.0 - 2 * delta);
}

TEST(FinDiff, StartPointEvaluation) {
  EvalFixture f;
  f.define(3, 2, ProblemA::jacCons(), ProblemA::jacVars(), {0.7, -1.3, 0.4});
  f.ctx->func_callback = problemAFunc;
  f.ctx->grad_callback = problemAFunc;
  RoutineState st;
  f.ctx->userParams = &st;
  f.ctx->putsCallback = nullptr;
  f.ctx->opt.outlev = 0;
  int32_t state = 0;
  EXPECT_EQ(callbackEvalFCGAatX0(f.ctx, &state, 1), 0);
  EXPECT_EQ(state, EVALGA);
  double g[3];
  ProblemA::grad(f.ctx->prob.x, g);
  // Exact equality is possible because the gradient comes from the user callback and not from
  // differences.
  EXPECT_EQ(f.ctx->prob.objGrad[1], g[1]);
  st.funcCode = -502;
  // An evaluation error (-502) gives -2, any other failure tried here gives -1.
  EXPECT_EQ(callbackEvalFCGAatX0(f.ctx, &state, 1), -2);
  st.funcCode = -9;
  EXPECT_EQ(callbackEvalFCGAatX0(f.ctx, &state, 1), -1);
  // The function has to succeed again, otherwise the gradient's own failure would not be reached.
  st.funcCode = 0;
  st.gradCode = -9;
  EXPECT_EQ(callbackEvalFCGAatX0(f.ctx, &state, 0), -1);
}

// Each pass lets a later allocation fail, on a new context, until one pass completes because it
// needs fewer than k allocations. That way each allocation of the run fails once.
TEST(FinDiff, AllocationFailureAnywhereEndsWithMemoryExhausted) {
  Threads t(4);
  bool completed = false;
  for (int k = 1; k <= 20 && !completed; k++) {
    SCOPED_TRACE(k);
    EvalFixture f;
    ProblemB b(8);
    defineB(f, b, pointB(8, 1.0));
    f.ctx->opt.gradopt = 3;
    baseValues(f);
    ProblemData &p = f.ctx->prob;
    // Armed only after the setup and base evaluation, so that k counts from the start of the
    // guarded call.
    vpr_test_fail_allocation(f.ctx, k);
    int rc = vpr_guard(f.ctx, [&] {
      return computeFinDiffGACallback(f.ctx, nullptr, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr);
    });
    // Disarmed before the checks and the destruction of the fixture, so that a pending failure
    // cannot strike there.
    vpr_test_fail_allocation(f.ctx, 0);
    if (rc == 1) {
      completed = true;
      continue;
    }
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(f.ctx->ps.returnCode, -503);
    EXPECT_EQ(f.ctx->ps.solveState, 5);
    EXPECT_EQ(f.out, "ERROR: Not enough memory.\n");
  }
  // Fails when 20 passes were not enough. A change that adds allocations may need a higher limit
  // in the loop.
  EXPECT_TRUE(completed);
}
