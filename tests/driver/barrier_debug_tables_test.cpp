// The interior-point debug tables filled by real solves: the summary columns from DualFeas to
// maxSlack, the barrier, normal-step and profile values come from the iteration itself.
//
// Problem: min x0 + x1  s.t.  x0^2 + x1^2 <= 2,  x0 - x1 = 0, from (2, 0.5) (the equality is
// violated there). Optimum (-1, -1) with multiplier 0.5 on the disk and 0 on the equality.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

int silent(const char *, void *) { return 0; }

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

nlp::Problem diskAndLine() {
  nlp::Problem p;
  p.name = "disk_and_line";
  p.n = 2, p.m = 2;
  p.xLo = {-nlp::kInf, -nlp::kInf}, p.xUp = {nlp::kInf, nlp::kInf};
  p.cLo = {-nlp::kInf, 0}, p.cUp = {2, 0};
  p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_LINEAR};
  p.x0 = {2, 0.5};
  p.jacCons = {0, 0, 1, 1}, p.jacVars = {0, 1, 0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] + x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
    c[1] = x[0] - x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = g[1] = 1;
    J[0] = 2 * x[0], J[1] = 2 * x[1], J[2] = 1, J[3] = -1;
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = H[1] = 2 * l[0];
    return 0;
  };
  return p;
}

// The numbers of a table line (fields that do not read as numbers are skipped).
std::vector<double> numbers(const std::string &line) {
  std::vector<double> out;
  std::string s = line;
  for (char &ch : s)
    if (ch == '/') ch = ' ';
  std::stringstream in(s);
  for (std::string tok; in >> tok;) {
    char *end = nullptr;
    const double v = std::strtod(tok.c_str(), &end);
    if (end && *end == '\0') out.push_back(v);
  }
  return out;
}

// Accepted iteration lines (they start with the 8-digit iteration number) of a table.
std::vector<std::vector<double>> acceptedLines(const std::string &table) {
  std::vector<std::vector<double>> out;
  std::stringstream in(table);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 14 && line.find(" Acc ") == 9) out.push_back(numbers(line));
  return out;
}

// The count after the last '/' of a profile line starting with label.
int profileCount(const std::string &profile, const std::string &label) {
  const size_t at = profile.find(label);
  if (at == std::string::npos) return -1;
  const size_t slash = profile.find('/', at + label.size());
  return std::atoi(profile.c_str() + slash + 1);
}

int counterLine(const std::string &profile, const std::string &label) {
  const size_t at = profile.find(label);
  if (at == std::string::npos) return -1;
  const size_t dots = profile.find_last_of('.', profile.find('\n', at));
  return std::atoi(profile.c_str() + dots + 1);
}

struct DebugRun {
  int rc = 0;
  std::string summ, barrier, normal, profile;
};

DebugRun solveWithDebugTables(const char *algorithm, const char *murule) {
  DebugRun r;
  char tmpl[] = "/tmp/vpr_dbgtab_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  nlp::Problem p = diskAndLine();
  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  VPR_set_char_param_by_name(ctx, "algorithm", algorithm);
  VPR_set_char_param_by_name(ctx, "bar_murule", murule);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 3);
  VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 1);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, dir.c_str());
  EXPECT_EQ(nlp::defineClassic(ctx, p), 0);
  std::vector<double> x(2), lambda(4);
  double obj = NAN;
  r.rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &p);
  EXPECT_NEAR(x[0], -1.0, 1e-5);
  EXPECT_NEAR(x[1], -1.0, 1e-5);
  VPR_free(&ctx);
  r.summ = readFile(dir + "/vdbg_summIP.log");
  r.barrier = readFile(dir + "/vdbg_barrierIP.log");
  r.normal = readFile(dir + "/vdbg_normalIP.log");
  r.profile = readFile(dir + "/vdbg_profileIP.log");
  const std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  return r;
}

TEST(BarrierDebugTables, SummaryColumnsHoldTheIterationsValues) {
  for (const char *algorithm : {"direct", "cg"}) {
    SCOPED_TRACE(algorithm);
    const DebugRun r = solveWithDebugTables(algorithm, "auto");
    ASSERT_EQ(r.rc, 0);
    const auto lines = acceptedLines(r.summ);
    ASSERT_GE(lines.size(), 2u) << r.summ;
    // Summary: iter, obj, PrimFeas, DualFeas, Comp, minComp, maxComp, aveComp, maxLmbda,
    // minLmb_g, minSlack, maxSlack, CGits, mu, memory.
    const std::vector<double> &first = lines.front(), &last = lines.back();
    ASSERT_GE(first.size(), 14u);
    // Away from the solution the dual error is positive, and so is the complementarity error
    // of some iterate.
    EXPECT_GT(first[3], 0.0) << r.summ;
    bool comp = false;
    for (const auto &v : lines) comp = comp || v[4] > 0.0;
    EXPECT_TRUE(comp) << r.summ;
    for (const auto &v : lines) {
      // minComp <= aveComp <= maxComp, and a positive product with one slack.
      EXPECT_GT(v[5], 0.0) << r.summ;
      EXPECT_LE(v[5], v[7] * (1 + 1e-2)) << r.summ;
      EXPECT_LE(v[7], v[6] * (1 + 1e-2)) << r.summ;
      // One inequality: its slack is the smallest and the largest, and positive.
      EXPECT_GT(v[10], 0.0) << r.summ;
      EXPECT_NEAR(v[10], v[11], 1e-2 * v[11]) << r.summ;
    }
    // At the end the disk's multiplier is the largest (0.5) and the only inequality one.
    EXPECT_NEAR(last[8], 0.5, 1e-3) << r.summ;
    EXPECT_NEAR(last[9], 0.5, 1e-3) << r.summ;
    EXPECT_LT(last[10], 1e-3) << r.summ;
    // Barrier file: iter, barObj, maxConViol, dualInfeas, barComplErr, pi_obj, ...
    const auto bar = acceptedLines(r.barrier);
    ASSERT_FALSE(bar.empty());
    EXPECT_GT(bar.front()[4], 0.0) << r.barrier;  // barrier complementarity error
    EXPECT_EQ(bar.front()[5], 1.0) << r.barrier;  // pi_obj: the objective is not scaled down
    // Profile: the solve counted Hessian-vector products (CG) or none (direct).
    if (std::string(algorithm) == "cg") {
      EXPECT_GT(profileCount(r.profile, "Hv Product time/count"), 0) << r.profile;
      EXPECT_GT(profileCount(r.profile, "Av Product time/count"), 0) << r.profile;
      // Normal file: iter, ||v||, ||vC||, ||vI||, ||vN||, cred, ||c||, ||c+Av||. The first
      // step starts where the equality is violated: ||c|| > 0 and a normal step with a
      // Cauchy part.
      const auto normal = acceptedLines(r.normal);
      ASSERT_FALSE(normal.empty());
      EXPECT_GT(normal.front()[6], 0.0) << r.normal;
      EXPECT_GT(normal.front()[1], 0.0) << r.normal;
      EXPECT_GT(normal.front()[2], 0.0) << r.normal;
    }
  }
}

// With the monotone rule mu is held fixed in every iteration: the fixed-mu counts equal the
// iteration counts.
TEST(BarrierDebugTables, FixedMuCountsOfTheMonotoneRule) {
  const DebugRun r = solveWithDebugTables("direct", "monotone");
  ASSERT_EQ(r.rc, 0);
  const int major = counterLine(r.profile, "# Major Iterations (barrier)");
  const int minor = counterLine(r.profile, "# Minor Iterations (barrier)");
  ASSERT_GT(major, 0) << r.profile;
  EXPECT_EQ(counterLine(r.profile, "# Major Fixed Iterations (barrier)"), major) << r.profile;
  EXPECT_EQ(counterLine(r.profile, "# Minor Fixed Iterations (barrier)"), minor) << r.profile;
}

}  // namespace
