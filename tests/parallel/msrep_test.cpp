// The multistart point repository: ranking, duplicates, replacement and the points file.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "parallel/ms_fixture.h"

namespace {

using namespace mstest;

struct Repo {
  VPR_context *ctx = VPR_new();
  std::string dir;
  MSREP *rep = nullptr;
  Repo() {
    char tmpl[] = "/tmp/vorpex_msrep_XXXXXX";
    dir = mkdtemp(tmpl);
    VPR_set_char_param_by_name(ctx, "outdir", dir.c_str());
    VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  }
  ~Repo() {
    MSREPdestruct(rep);
    VPR_free(&ctx);
    unlink((dir + "/vorpex_mspoints.log").c_str());
    rmdir(dir.c_str());
  }
  std::string file() const {
    std::ifstream in(dir + "/vorpex_mspoints.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A point with x = (v, v), multipliers (v, v, v) and the given objective and errors.
  void add(double v, double obj, double af = 0, double rf = 0, double ao = 0, double ro = 0,
           int count = 1) {
    const double x[2] = {v, v}, l[3] = {v, v, v};
    MSREPaddPoint(rep, ctx, x, l, 0, count, obj, af, rf, ao, ro);
  }
  std::vector<double> objs() const {
    std::vector<double> o(rep->obj, rep->obj + rep->numPoints);
    return o;
  }
};

TEST(MsRepository, Ranking) {
  const double nan = std::nan("");
  const struct {
    int goal;
    double a[5], b[5];
    int expected;
  } rows[] = {
      {0, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, 1},
      {0, {2, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, -1},
      {1, {2, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 1},
      {1, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, -1},
      {2, {1, 5, 0, 0, 0}, {2, 1, 0, 0, 0}, -1},   // any other goal skips the objective
      {0, {1, 1e-8, 0, 0, 0}, {1, 1e-9, 0, 0, 0}, -1},
      {0, {1, 0, 1e-9, 0, 0}, {1, 0, 1e-8, 0, 0}, 1},
      {0, {1, 0, 0, 1e-9, 5}, {1, 0, 0, 1e-8, 0}, 1},   // smaller absolute optimality error
      {0, {1, 0, 0, 1e-8, 1e-9}, {1, 0, 0, 1e-9, 1e-8}, 1},  // larger: relative error decides
      {0, {1, 0, 0, 1e-8, 1e-7}, {1, 0, 0, 1e-9, 1e-8}, -1},
      {0, {1, 0, 0, 1e-8, 1e-8}, {1, 0, 0, 1e-9, 1e-8}, 0},
      {0, {nan, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 0},   // NaN is neither smaller nor larger
  };
  for (const auto &r : rows) {
    EXPECT_EQ(comparePoints(r.goal, r.a[0], r.a[1], r.a[2], r.a[3], r.a[4], r.b[0], r.b[1], r.b[2],
                            r.b[3], r.b[4]),
              r.expected)
        << r.goal << " " << r.a[0] << " " << r.a[3] << " " << r.a[4];
  }
  EXPECT_EQ(isEqual(1.0, 1.0 + 1e-7, 1e-6), 1);
  EXPECT_EQ(isEqual(1.0, std::nextafter(1.0, 2.0), 0.0), 0);
  EXPECT_EQ(isEqual(0.0, 1e-7, 1e-6), 1);  // max(1, |a|) below 1
}

TEST(MsRepository, InvalidSizesAndCapacityZero) {
  Repo r;
  EXPECT_EQ(MSREPconstruct(1e-6, r.ctx, -1, 1, 0, 2, 1), nullptr);
  EXPECT_EQ(MSREPconstruct(1e-6, r.ctx, 3, 1, 0, 0, 1), nullptr);
  EXPECT_EQ(MSREPconstruct(1e-6, r.ctx, 3, 1, 0, 2, -1), nullptr);
  r.rep = MSREPconstruct(1e-6, r.ctx, 0, 1, 0, 2, 1);
  ASSERT_NE(r.rep, nullptr);
  r.add(1, 1);
  EXPECT_EQ(r.rep->numPoints, 0);
  EXPECT_EQ(access((r.dir + "/vorpex_mspoints.log").c_str(), F_OK), -1);
}

// Capacity 1: the first point is stored, a later one replaces it when it ranks at least as high.
TEST(MsRepository, CapacityOneReplacedWhenRankingAtLeastAsHigh) {
  Repo r;
  r.rep = MSREPconstruct(1e-6, r.ctx, 1, 1, 0, 2, 1);
  r.add(0.1, 5.0);
  EXPECT_EQ(r.objs(), std::vector<double>{5.0});
  r.add(0.2, 6.0);  // ranks below: dropped
  EXPECT_EQ(r.rep->x[0][0], 0.1);
  r.add(0.3, 5.0);  // ranks equal: replaces
  EXPECT_EQ(r.rep->x[0][0], 0.3);
  r.add(0.4, 4.0);  // ranks above
  EXPECT_EQ(r.rep->x[0][0], 0.4);
  EXPECT_EQ(r.rep->numPoints, 1);
}

// ms_savetol 0: only bit-identical objectives, points and multipliers are duplicates.
TEST(MsRepository, DuplicateTest) {
  for (double tol : {0.0, 1e-6, -1.0}) {
    SCOPED_TRACE(tol);
    Repo r;
    r.rep = MSREPconstruct(tol, r.ctx, 5, 1, 0, 2, 1);
    r.add(0.5, 1.0);
    r.add(0.5, 1.0);  // identical
    EXPECT_EQ(r.rep->numPoints, 1);
    r.add(std::nextafter(0.5, 1.0), 1.0);  // one unit in the last place apart
    EXPECT_EQ(r.rep->numPoints, tol > 0 ? 1 : 2);
    r.add(0.5, 1.0 + 1e-9);
    EXPECT_EQ(r.rep->numPoints, tol > 0 ? 1 : 3);
    r.add(0.6, 1.0);  // a different point
    EXPECT_EQ(r.rep->numPoints, tol > 0 ? 2 : 4);
  }
}

// A full repository replaces its lowest-ranked point (the first of equals).
TEST(MsRepository, FullRepositoryReplacesItsLowestPoint) {
  Repo r;
  r.rep = MSREPconstruct(1e-6, r.ctx, 3, 1, 0, 2, 1);
  r.add(1, 3.0);
  r.add(2, 9.0);
  r.add(3, 9.0);
  r.add(4, 10.0);  // below the lowest
  EXPECT_EQ(r.objs(), (std::vector<double>{3.0, 9.0, 9.0}));
  r.add(5, 1.0);  // replaces the first 9.0 (slot 1)
  EXPECT_EQ(r.objs(), (std::vector<double>{3.0, 1.0, 9.0}));
  EXPECT_EQ(r.rep->x[2][0], 3.0);
}

// The file lists the best point first; a maximization lists the largest objective first.
TEST(MsRepository, FileOfAMaximization) {
  Repo r;
  r.rep = MSREPconstruct(1e-6, r.ctx, 4, 1, 1, 2, 1);
  EXPECT_NE(r.file().find(" Multi-start Repository for feasible points.\n"
                          "// Each point contains information about the problem and the point.\n"
                          "// Points are sorted by objective value, from best to worst.\n\n"),
            std::string::npos);
  r.add(1, 2.0, 0, 0, 0, 0, 3);
  r.add(2, 7.0, 0, 0, 0, 0, 5);
  r.add(3, -1.0, 0, 0, 0, 0, 6);
  const std::string f = r.file();
  const std::string first =
      "\n// Next feasible point.\nnumVars = 2\nnumCons = 1\nobjGoal = MAXIMIZE\n"
      "obj =   7.0000000000000000e+00\nvorpexStatus = 0\nlocalSolveNumber = 5\n"
      "feasibleErrorAbsolute =   0.00e+00\nfeasibleErrorRelative =   0.00e+00\n"
      "optimalityErrorAbsolute =   0.00e+00\noptimalityErrorRelative =   0.00e+00\n"
      "x[0] =   2.0000000000000000e+00\nx[1] =   2.0000000000000000e+00\n"
      "lambda[0] =   2.0000000000000000e+00\nlambda[1] =   2.0000000000000000e+00\n"
      "lambda[2] =   2.0000000000000000e+00\n";
  EXPECT_EQ(f.find(first), f.find("\n// Next feasible point.")) << f;
  EXPECT_LT(f.find("obj =   2.0"), f.find("obj =  -1.0"));
  EXPECT_EQ(countOf(f, "// Next feasible point."), 3);
}

// A context with variable names writes each coordinate under its name in 15 characters.
TEST(MsRepository, NamedVariables) {
  Repo r;
  const double lo[2] = {-1, -1}, up[2] = {1, 1};
  ASSERT_EQ(VPR_init_problem(r.ctx, 2, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr,
                             nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  char a[] = "alpha", b[] = "b";
  char *names[2] = {a, b};
  ASSERT_EQ(VPR_set_names(r.ctx, nullptr, names, nullptr), 0);
  r.rep = MSREPconstruct(1e-6, r.ctx, 2, 1, 0, 2, 0);
  const double x[2] = {0.25, -0.5}, l[2] = {0, 0};
  MSREPaddPoint(r.rep, r.ctx, x, l, 0, 1, 1.0, 0, 0, 0, 0);
  const std::string f = r.file();
  EXPECT_NE(f.find("          alpha =   2.5000000000000000e-01\n"
                   "              b =  -5.0000000000000000e-01\n"),
            std::string::npos)
      << f;
}

// Multistart keeps the distinct feasible results of its run in the file.
TEST(MsRepository, MultistartFillsTheFile) {
  Classic p(1);
  char tmpl[] = "/tmp/vorpex_msrun_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  VPR_set_char_param_by_name(p.ctx, "outdir", dir.c_str());
  p.setInt(VPR_PARAM_MS_MAXSOLVES, 30);
  p.setInt(VPR_PARAM_MS_NUM_TO_SAVE, 10);
  p.setInt(VPR_PARAM_PAR_MSNUMTHREADS, 3);
  const Classic::Result r = p.solve();
  ASSERT_EQ(r.rc, 0);
  std::ifstream in(dir + "/vorpex_mspoints.log");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string f = ss.str();
  // f1 has three local minima in [-3, 3]: each is kept once, the global one first.
  EXPECT_EQ(countOf(f, "// Next feasible point."), 3) << f;
  // The first listed is the global minimum (the first copy of it to arrive; later copies within
  // ms_savetol are duplicates).
  const double first = std::stod(f.substr(f.find("obj = ") + 6));
  EXPECT_NEAR(first, r.obj, 1e-9);
  unlink((dir + "/vorpex_mspoints.log").c_str());
  rmdir(dir.c_str());
}

}  // namespace
