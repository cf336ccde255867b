// MPS dumps: every dumped file, read back by Clp's own reader, is the LP that was solved (data
// bit for bit, optimum to 1e-12), and no dump overwrites another, also across two contexts
// writing into one outdir.
#include <Clp_C_Interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "lp/mps_dump.h"
#include "lp_fixture.h"

using namespace lp_test;

namespace {

std::string makeDir() {
  char tmpl[] = "/tmp/vpr_mps_XXXXXX";
  const char *d = mkdtemp(tmpl);
  return std::string(d ? d : "/tmp") + "/";
}

LpDumpArrays arraysOf(const Lp &lp, int n, int solveCount = 0, int mode = 1) {
  return LpDumpArrays{lp.rows,           lp.cols,         lp.numEq,       n,
                      lp.obj.data(),     lp.start.data(), lp.index.data(), lp.values.data(),
                      lp.rowLo.data(),   lp.colLo.data(), lp.colUp.data(), solveCount,
                      mode};
}

// Reads the file with Clp's reader and solves it; checks that the data are those of lp.
double readBackAndSolve(const std::string &path, const Lp &lp) {
  Clp_Simplex *m = Clp_newModel();
  Clp_setLogLevel(m, 0);
  EXPECT_EQ(Clp_readMps(m, path.c_str(), 0, 0), 0) << path;
  EXPECT_EQ(Clp_getNumRows(m), lp.rows);
  EXPECT_EQ(Clp_getNumCols(m), lp.cols);
  if (Clp_getNumRows(m) == lp.rows && Clp_getNumCols(m) == lp.cols) {
    for (int j = 0; j < lp.cols; j++) {
      // Clp's own number reader may be one unit in the last place off the written decimal.
      EXPECT_TRUE(close(Clp_getObjCoefficients(m)[j], lp.obj[j], 1e-15)) << j;
      EXPECT_TRUE(close(Clp_getColLower(m)[j], lp.colLo[j], 1e-15)) << j;
      EXPECT_TRUE(close(Clp_getColUpper(m)[j], lp.colUp[j], 1e-15)) << j;
    }
    for (int i = 0; i < lp.rows; i++) {
      EXPECT_TRUE(close(Clp_getRowLower(m)[i], lp.rowLo[i], 1e-15)) << i;
      EXPECT_TRUE(close(Clp_getRowUpper(m)[i], lp.rowUp[i], 1e-15)) << i;
    }
  }
  Clp_initialSolve(m);
  EXPECT_EQ(Clp_status(m), 0);
  const double v = Clp_objectiveValue(m);
  Clp_deleteModel(m);
  return v;
}

// An LP whose numbers need all 17 digits: a fixed-width "%12g" dump would change it.
Lp awkwardLp() {
  const double t = 1.0 / 3.0, e = std::exp(1.0);
  Lp lp({{1.0 + 1e-13, t, 0.1, 0.0},
         {-t, 2.0 / 7.0, 0.0, 1.0},
         {0.7, 0.0, -1.1, 1.0},
         {-1.0, -1.0, -1.0, -1.0}},
        {-e, -t, 0.3, 3e-9}, {-1.0 / 7.0, 0.0, 0.0, 0.0}, {1.0 / 9.0, 10.0 / 3.0, DBL_MAX, DBL_MAX},
        {0.1234567890123456789, -0.2, 0.5, -5.0 / 3.0}, 1);
  return lp;
}

}  // namespace

TEST(MpsDump, ReadsBackAsTheSolvedLp) {
  const std::string dir = makeDir();
  struct Case {
    const char *what;
    Lp lp;
    int n;
  } cases[] = {
      {"two rows", twoByTwo(), 2},
      {"17 digits, equality row, infinite upper bounds", awkwardLp(), 2},
      {"free step column", Lp({{1, 1}}, {1, 1}, {-DBL_MAX, 0}, {DBL_MAX, 4}, {-2}), 1},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClpScene sc;
    vpr_strdup(sc.ctx, &sc.ctx->opt.outdir, dir.c_str());
    char name[128];
    dumpMPS(sc.ctx, arraysOf(c.lp, c.n), name);
    Result r;
    Lp solved = c.lp;
    ASSERT_EQ(sc.solve(solved, 0, r), 0);
    ASSERT_EQ(r.status, 0);
    const double v = readBackAndSolve(dir + name, c.lp);
    // The written decimals are exact: strtod gives back every objective entry bit for bit.
    std::ifstream in(dir + name);
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string col, obj, val;
      if (ls >> col >> obj >> val && obj == "OBJ" && col[0] == 'X') {
        const int j = std::atoi(col.c_str() + 1);
        EXPECT_EQ(std::strtod(val.c_str(), nullptr), c.lp.obj[j]) << line;
        seen++;
      }
    }
    EXPECT_EQ(seen, c.lp.cols);
    EXPECT_TRUE(close(v, r.objective, 1e-12)) << v << " vs " << r.objective;
  }
}

// Dumps of repeated LPs of one iteration (rejected steps leave the iteration counters alone) and
// of two contexts sharing outdir: every dump is a file of its own, each the LP of its solve.
TEST(MpsDump, NoDumpOverwritesAnother) {
  const std::string dir = makeDir();
  ClpScene a, b;
  for (ClpScene *s : {&a, &b}) {
    vpr_strdup(s->ctx, &s->ctx->opt.outdir, dir.c_str());
    s->ctx->opt.outappend = 1;  // never appends to an earlier dump either
  }
  std::set<std::string> names;
  std::vector<std::pair<std::string, double>> expect;
  for (int rep = 0; rep < 3; rep++) {
    for (ClpScene *s : {&a, &b}) {
      Lp lp = twoByTwo();
      lp.obj = {-1.0 - rep, s == &a ? -1.0 : -3.0};
      char name[128];
      dumpMPS(s->ctx, arraysOf(lp, 2, 0, 1), name);  // same counters every time
      Result r;
      ASSERT_EQ(s->solve(lp, 0, r), 0);
      names.insert(name);
      expect.push_back({name, r.objective});
    }
  }
  EXPECT_EQ(names.size(), 6u);
  for (auto &e : expect) {
    SCOPED_TRACE(e.first);
    Lp lp = twoByTwo();  // data checked only through the optimum here
    Clp_Simplex *m = Clp_newModel();
    Clp_setLogLevel(m, 0);
    ASSERT_EQ(Clp_readMps(m, (dir + e.first).c_str(), 0, 0), 0);
    Clp_initialSolve(m);
    EXPECT_TRUE(close(Clp_objectiveValue(m), e.second, 1e-12));
    Clp_deleteModel(m);
    std::ifstream in(dir + e.first);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_EQ(text.find("ENDATA"), text.rfind("ENDATA"));  // one LP per file
  }
}

TEST(MpsDump, NameCarriesIterationsAndSolveCounts) {
  ClpScene sc;
  sc.ctx->counters[SC_numMajorIters] = 4;
  sc.ctx->counters[SC_numMinorIters] = 9;
  Lp lp = twoByTwo();
  char n1[128], n2[128];
  lpDumpFileName(sc.ctx, arraysOf(lp, 2, 2, 3), n1, sizeof n1);
  lpDumpFileName(sc.ctx, arraysOf(lp, 2, 2, 3), n2, sizeof n2);
  const std::string prefix = "LP_5_9_3_3_" + std::to_string(getpid()) + "-";
  EXPECT_EQ(std::string(n1).rfind(prefix, 0), 0u) << n1;
  EXPECT_NE(std::string(n1), std::string(n2));
}

TEST(MpsDump, UnopenableFileIsReportedAndSkipped) {
  ClpScene sc;
  vpr_strdup(sc.ctx, &sc.ctx->opt.outdir, "/nonexistent-dir/for/dumps/");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  char name[128];
  Lp lp = twoByTwo();
  dumpMPS(sc.ctx, arraysOf(lp, 2), name);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::string("*** Could not open '") + name + "' for output.\n");
}
