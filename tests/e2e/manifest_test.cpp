// End-to-end solves read from manifest.txt: each row defines a problem of the shared collection
// through the classic interface, sets its options, solves, and checks the return code, the
// objective and the first-order conditions of the returned point on the application problem.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

// Each usable manifest line becomes one Row, and each Row one parameterized test, so the file is
// read in full before any solve runs. A test looks its problem up by name, skips when a cached
// probe solve finds no interior-point algorithm, then solves in a context of its own. The two
// flags decide which checks follow the return code.
struct Row {
  int line = 0;
  std::string problem, options;
  int code = 0;
  bool checkObj = false, checkKkt = false;
  double obj = 0, objTol = 0, kktTol = 0;
};

// Carriage returns are stripped only at the end, which lets a manifest with CRLF line ends parse.
std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<Row> readManifest() {
  std::vector<Row> rows;
  std::ifstream in(VPR_MANIFEST_PATH);
  std::string line;
  for (int no = 1; std::getline(in, line); no++) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '|');) f.push_back(trim(field));
    Row r;
    r.line = no;
    // The split drops an empty last field, so "a|b|0|-|-|" counts five and is malformed; an unused
    // last column needs its "-". A malformed line is kept as a row so that it appears as a test of
    // its own.
    if (f.size() != 6) {
      r.problem = "<malformed line " + std::to_string(no) + ">";
      rows.push_back(r);
      continue;
    }
    r.problem = f[0], r.options = f[1], r.code = std::stoi(f[2]);
    r.checkObj = f[3] != "-";
    // The tolerance in f[4] is parsed only when an objective is given.
    if (r.checkObj) r.obj = std::stod(f[3]), r.objTol = std::stod(f[4]);
    r.checkKkt = f[5] != "-";
    if (r.checkKkt) r.kktTol = std::stod(f[5]);
    rows.push_back(r);
  }
  return rows;
}

int silent(const char *, void *) { return 0; }

// Applies "name=value,name=value" through the text setter; false on the first refusal.
bool applyOptions(VPR_context *ctx, const std::string &opts) {
  if (opts == "-" || opts.empty()) return true;
  std::stringstream ss(opts);
  for (std::string kv; std::getline(ss, kv, ',');) {
    // Splitting at the first '=' leaves later ones in the value.
    size_t eq = kv.find('=');
    if (eq == std::string::npos) return false;
    if (VPR_set_char_param_by_name(ctx, trim(kv.substr(0, eq)).c_str(),
                                   trim(kv.substr(eq + 1)).c_str()) != 0)
      return false;
  }
  return true;
}

// The interior-point method is present when a one-variable problem solves with code 0.
bool interiorPointBuilt() {
  static int built = -1;
  // The probe solve runs once per process; -1 means not yet tried.
  if (built >= 0) return built;
  nlp::Problem p;
  p.n = 1, p.xLo = {-nlp::kInf}, p.xUp = {nlp::kInf}, p.x0 = {0};
  p.hessRows = {0}, p.hessCols = {0};
  p.fc = [](const double *x, double *f, double *) { return *f = (x[0] - 1) * (x[0] - 1), 0; };
  p.ga = [](const double *x, double *g, double *) { return g[0] = 2 * (x[0] - 1), 0; };
  p.h = [](const double *, double s, const double *, double *H) { return H[0] = 2 * s, 0; };
  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  nlp::defineClassic(ctx, p);
  double x = 0, lambda[1], obj;
  // Any code but VPR_RC_INTERNAL_FAILURE counts as built, so a probe that merely stops early does
  // not skip the rows.
  built = VPR_solve(ctx, &x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p) !=
          VPR_RC_INTERNAL_FAILURE;
  VPR_free(&ctx);
  return built;
}

class Manifest : public ::testing::TestWithParam<Row> {};

TEST_P(Manifest, Solves) {
  const Row &r = GetParam();
  std::unique_ptr<nlp::Problem> p = nlp::byName(r.problem);
  ASSERT_TRUE(p) << "unknown problem on manifest line " << r.line << ": " << r.problem;
  if (!interiorPointBuilt()) GTEST_SKIP() << "this build has no interior-point algorithm yet";

  VPR_context *ctx = VPR_new_puts(silent, nullptr);
  ASSERT_NE(ctx, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  ASSERT_TRUE(applyOptions(ctx, r.options)) << "options refused: " << r.options;
  ASSERT_EQ(nlp::defineClassic(ctx, *p), 0);
  // Multipliers are ordered constraints first, then one per variable: m = 2 and n = 4 need 6
  // entries. Least-squares problems have only the variable part.
  const int m = p->lsq ? 0 : p->m;
  std::vector<double> x(p->n), lambda(m + p->n);
  // If the solve never writes obj, NAN makes the objective comparison fail.
  double obj = NAN;
  int rc = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                     nullptr, p.get());
  // Results live in local buffers, so the context can go before an ASSERT returns early.
  VPR_free(&ctx);

  EXPECT_EQ(rc, r.code) << r.problem << " [" << r.options << "]";
  if (r.checkObj) {
    // Relative above magnitude 1, absolute below: with objTol 1e-5, an objective of 20 allows 2e-4
    // and one of 0.5 allows 1e-5.
    EXPECT_LE(std::fabs(obj - r.obj), r.objTol * std::max(1.0, std::fabs(r.obj)))
        << "objective " << obj << ", expected " << r.obj;
  }
  if (r.checkKkt) {
    nlp::Kkt k = nlp::kktResiduals(*p, x.data(), lambda.data());
    ASSERT_EQ(k.evalRc, 0) << "the returned point cannot be evaluated";
    // Recomputing the objective at x shows that the reported value belongs to the returned point.
    EXPECT_NEAR(k.obj, obj, 1e-8 * std::max(1.0, std::fabs(obj))) << "reported objective";
    EXPECT_LE(k.feas, r.kktTol) << "feasibility error";
    EXPECT_LE(k.stat, r.kktTol * k.gradScale) << "stationarity of the Lagrangian";
    EXPECT_LE(k.compl_, r.kktTol * k.gradScale) << "complementarity";
    EXPECT_LE(k.sign, r.kktTol * k.gradScale) << "multiplier signs";
  }
}

std::string rowName(const ::testing::TestParamInfo<Row> &info) {
  std::string s = info.param.problem + "_line" + std::to_string(info.param.line);
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Manifest, ::testing::ValuesIn(readManifest()), rowName);

}  // namespace
