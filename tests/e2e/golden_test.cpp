// The text of real solves, byte for byte: HS071 with the direct interior-point algorithm and the
// dense QR linear solver, and with the active-set algorithm, one thread and fixed options,
// against tests/e2e/golden/. The only
// fields masked are the two time figures of the final statistics (wall and CPU seconds), which
// no run can reproduce; every other character, including every iterate's objective and errors,
// must match.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

// The output callback receives the solve's user pointer (the problem), so the text goes to a
// sink set around each solve.
std::string *g_sink = nullptr;
int collect(const char *text, void *) {
  if (g_sink) g_sink->append(text);
  return 0;
}

// Replaces the run of digits and dots that starts at or after position from in s by '#';
// returns the position just after the '#'.
size_t maskNumberFrom(std::string &s, size_t from) {
  size_t a = s.find_first_of("0123456789", from);
  if (a == std::string::npos) return s.size();
  size_t b = s.find_first_not_of("0123456789.", a);
  if (b == std::string::npos) b = s.size();
  s.replace(a, b - a, "#");
  return a + 1;
}

// The time figures become '#'; nothing else is touched: the wall and CPU seconds after
// "Total program time (secs)" and the seconds after "Time spent in evaluations (secs)".
std::string maskTimes(const std::string &s) {
  std::string out = s;
  const std::string total = "Total program time (secs)", evals = "Time spent in evaluations (secs)";
  for (size_t at = out.find(total); at != std::string::npos; at = out.find(total, at + 1)) {
    const size_t eol = out.find('\n', at);
    const std::string line = out.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (line.find("CPU time)") == std::string::npos) continue;
    size_t next = maskNumberFrom(out, at + total.size());
    maskNumberFrom(out, out.find('(', next));
  }
  for (size_t at = out.find(evals); at != std::string::npos; at = out.find(evals, at + 1))
    maskNumberFrom(out, at + evals.size());
  return out;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Solve {
  std::string text;
  int rc = 0;
  double obj = 0;
  std::vector<double> x, lambda;
  int fcCalls = 0, gaCalls = 0, hCalls = 0;  // counted here, around the problem's callbacks
};

// The number after "label" in text (NAN when the label is missing).
double figureAfter(const std::string &text, const std::string &label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return NAN;
  size_t eq = text.find('=', at);
  return std::stod(text.substr(eq + 1));
}

Solve solveHs071(const std::string &linsolver, int algorithm = VPR_ALGORITHM_DIRECT) {
  Solve s;
  auto p = nlp::byName("hs071");
  auto fc = p->fc;
  auto ga = p->ga;
  auto h = p->h;
  p->fc = [&s, fc](const double *x, double *f, double *c) { return s.fcCalls++, fc(x, f, c); };
  p->ga = [&s, ga](const double *x, double *g, double *J) { return s.gaCalls++, ga(x, g, J); };
  p->h = [&s, h](const double *x, double sg, const double *l, double *H) {
    return s.hCalls++, h(x, sg, l, H);
  };
  g_sink = &s.text;
  VPR_context *ctx = VPR_new_puts(collect, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, algorithm);
  VPR_set_char_param_by_name(ctx, "linsolver", linsolver.c_str());
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 3);
  nlp::defineClassic(ctx, *p);
  s.x.assign(p->n, 0.0);
  s.lambda.assign(p->n + p->m, 0.0);
  s.rc = VPR_solve(ctx, s.x.data(), s.lambda.data(), 0, &s.obj, nullptr, nullptr, nullptr,
                   nullptr, nullptr, p.get());
  VPR_free(&ctx);
  g_sink = nullptr;
  return s;
}

// The report of solve s against independent computations on the returned point (the objective
// and the feasibility error from the problem's own functions, the evaluation counts from the
// callbacks, the optimum of the problem), then its text against the golden file, byte for
// byte except the time figures.
void checkAgainstGolden(const Solve &s, const std::string &file, double kktTol) {
  auto p = nlp::byName("hs071");
  nlp::Kkt k = nlp::kktResiduals(*p, s.x.data(), s.lambda.data());
  EXPECT_NEAR(figureAfter(s.text, "Final objective value"), k.obj, 1e-13 * std::fabs(k.obj));
  EXPECT_NEAR(k.obj, 17.0140173, 1e-5);
  const double feas = figureAfter(s.text, "Final feasibility error (abs / rel)");
  EXPECT_NEAR(feas, k.feas, 0.01 * k.feas + 1e-15);
  EXPECT_LE(k.feas, 1e-6);
  EXPECT_LE(k.stat, kktTol * k.gradScale);
  EXPECT_EQ(figureAfter(s.text, "# of function evaluations"), s.fcCalls);
  EXPECT_EQ(figureAfter(s.text, "# of gradient evaluations"), s.gaCalls);
  EXPECT_EQ(figureAfter(s.text, "# of Hessian evaluations"), s.hCalls);
  const std::string path = std::string(VPR_GOLDEN_DIR) + "/" + file;
  const std::string golden = readFile(path);
  ASSERT_FALSE(golden.empty()) << "missing golden file " << path;
  const std::string actual = maskTimes(s.text);
  if (actual != golden) {
    // Point at the first differing line.
    std::istringstream a(actual), g(golden);
    std::string la, lg;
    int line = 1;
    while (std::getline(a, la) && std::getline(g, lg) && la == lg) line++;
    ADD_FAILURE() << "output differs from " << path << " at line " << line << "\n  got:  " << la
                  << "\n  want: " << lg << "\n--- full output ---\n"
                  << actual;
  }
}

// The golden texts hold every digit of every iterate, so they were written on the math
// library's path that every x86-64 processor shares (MKL_CBWR=COMPATIBLE, as ctest runs the
// suite); on a processor's own path the last digits of the errors may differ.
#define SKIP_UNLESS_SHARED_MATH_PATH()                                                   \
  do {                                                                                   \
    const char *branch = std::getenv("MKL_CBWR");                                        \
    if (branch == nullptr || std::string(branch) != "COMPATIBLE")                        \
      GTEST_SKIP() << "the golden texts need MKL_CBWR=COMPATIBLE (ctest sets it)";       \
  } while (0)

TEST(Golden, Hs071IterationLinesAndExitReport) {
  SKIP_UNLESS_SHARED_MATH_PATH();
  const Solve s = solveHs071("qr");
  ASSERT_EQ(s.rc, 0) << s.text;
  checkAgainstGolden(s, "hs071_direct_qr.txt", 1e-5);
}

// The active-set algorithm with the default linear solver: its iteration lines, the exit and the
// multipliers it reports.
TEST(Golden, Hs071ActiveSetIterationLinesAndExitReport) {
  SKIP_UNLESS_SHARED_MATH_PATH();
  const Solve s = solveHs071("auto", VPR_ALGORITHM_ACTIVE);
  ASSERT_EQ(s.rc, 0) << s.text;
  checkAgainstGolden(s, "hs071_active.txt", 1e-8);
}

// The masking leaves everything but the two time figures alone.
TEST(Golden, MaskingTouchesOnlyTheTimeFigures) {
  const std::string in =
      "Final objective value               =   1.70140172891563e+01\n"
      "Total program time (secs)           =       0.00123 (     0.001 CPU time)\n"
      "Time spent in evaluations (secs)    =       0.00001\n";
  const std::string want =
      "Final objective value               =   1.70140172891563e+01\n"
      "Total program time (secs)           =       # (     # CPU time)\n"
      "Time spent in evaluations (secs)    =       #\n";
  EXPECT_EQ(maskTimes(in), want);
}

}  // namespace
