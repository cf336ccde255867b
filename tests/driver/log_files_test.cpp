// Exact bytes of the CSV solve log (header and row), the new-point log and the debug files.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/debug_files.h"
#include "report/report.h"
#include "context/runtime.h"
#include "test_support/small_problem.h"
#include "eval/findiff.h"
#include "transform/presolve.h"

using test_support::SmallProblemUser;

namespace {

// Reads the whole file into one string so that tests can compare exact bytes. A file that cannot
// be opened also gives an empty string, so tests about presence or absence use exists() instead.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True for whatever stat() finds under the path, a directory as well as a regular file, and
// whatever its size.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Every ';' ends a field, so the one that closes a CSV line adds no empty last field: "a;b;" gives
// two fields, and "a;;b;" gives three with an empty one in the middle. Positions in the result
// therefore match column positions.
std::vector<std::string> splitFields(const std::string &line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string t; std::getline(s, t, ';');) out.push_back(t);
  return out;
}

// Each test gets its own context and its own temporary output directory, so the fixed log file
// names cannot collide between tests. Messages the context prints are collected in user.log, while
// the log files are read back from dir.
class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = test_support::newSmallProblem(&user);
    ASSERT_NE(ctx, nullptr);
    // mkdtemp() writes the chosen name over the six X characters, so the template must be a
    // writable array and not a string literal. The result is copied into dir because the array
    // ends with SetUp.
    char tmpl[] = "/tmp/vpr_logs_XXXXXX";
    dir = mkdtemp(tmpl);
    // From here on the CSV, new-point and debug files of the context land in dir, where path()
    // looks for them.
    ASSERT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, dir.c_str()), 0);
    // The analysis reads the start-point values, as after the evaluation VPR_solve makes.
    ctx->userParams = &user;
    // Must come before the analysis. The ASSERT macros only leave SetUp, and googletest then skips
    // the test body, so no test runs on a half-prepared context.
    ASSERT_EQ(callbackEvalFCGAatX0(ctx, &ctx->ps.solveState, 1), 0);
    ASSERT_EQ(presolveAnalyze(ctx), 1);
    memset(ctx->counters, 0, sizeof ctx->counters);  // the tests set the counts they print
    // Drops what the preparation may have printed, so that a test can compare user.log with its
    // own output alone.
    user.log.clear();
  }
  // The context is freed first and the directory removed afterwards. The removal takes every log
  // file with it, including the directory one test creates in place of a log file.
  void TearDown() override {
    VPR_free(&ctx);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // dir carries no trailing slash, so the separator is added here.
  std::string path(const char *name) const { return dir + "/" + name; }

  SmallProblemUser user;
  // Stays null until SetUp has created the problem. Tests that overwrite a field with a pointer to
  // their own memory have to put it back before TearDown frees the context.
  VPR_context *ctx = nullptr;
  std::string dir;
};

// Option names in the order of their columns, without the "opt_" prefix the file shows. The header
// is compared as one string, so a new option must be entered here at the position where the writer
// prints it.
const char *const kOptionColumns[] = {
    "newpoint", "honorbnds", "algorithm", "bar_murule", "bar_feasible", "gradopt", "hessopt",
    "bar_initpt", "act_lpsolver", "cg_maxit", "maxit", "outlev", "outmode", "scale", "soc",
    "delta", "bar_feasmodetol", "feastol", "feastolabs", "maxtimecpu", "bar_initmu", "objrange",
    "opttol", "opttolabs", "linsolver_pivottol", "xtol", "debug", "ms_enable", "ms_maxsolves",
    "ms_maxbndrange", "ms_maxtime_cpu", "ms_maxtime_real", "lmsize", "bar_maxcrossit",
    "maxtime_real", "cg_precond", "blasoption", "bar_maxrefactor", "linesearch_maxtrials",
    "outappend", "bar_penaltyrule", "bar_penaltycons", "ms_num_to_save", "ms_savetol",
    "ms_terminate", "ms_startptrange", "infeastol", "linsolver", "bar_directinterval",
    "presolve", "presolve_tol", "bar_switchrule", "hessian_no_f", "ma_terminate",
    "ma_maxtime_cpu", "ma_maxtime_real", "ms_seed", "ma_outsub", "ms_outsub", "tuner",
    "tuner_maxtime_cpu", "tuner_maxtime_real", "tuner_outsub", "tuner_terminate",
    "linsolver_ooc", "bar_relaxcons", "ms_deterministic", "bar_refinement", "derivcheck",
    "derivcheck_type", "derivcheck_tol", "maxfevals", "fstopval", "datacheck",
    "derivcheck_terminate", "bar_watchdog", "ftol", "ftol_iters", "act_qpalg",
    "bar_initpi_mpec", "xtol_iters", "linesearch", "out_csvinfo", "initpenalty",
    "act_lpfeastol", "cg_stoptol", "restarts", "restarts_maxit", "bar_slackboundpush",
    "cg_pmem", "bar_switchobj", "act_parametric", "act_lpdumpmps", "act_lpalg",
    "act_lppresolve", "act_lppenalty", "bndrange", "bar_conic_enable", "convex", "out_hints",
    "eval_fcga", "mip_method", "mip_branchrule", "mip_selectrule", "mip_integral_gap_abs",
    "mip_integral_gap_rel", "mip_maxtimecpu", "mip_maxtimereal", "mip_maxsolves",
    "mip_integer_tol", "mip_outlevel", "mip_outinterval", "mip_outsub", "mip_debug",
    "mip_implications", "mip_gub_branch", "mip_knapsack", "mip_rounding", "mip_rootalg",
    "mip_lpalg", "mip_terminate", "mip_maxnodes", "mip_heuristic", "mip_heuristic_maxit",
    "mip_pseudoinit", "mip_strong_maxit", "mip_strong_candlim", "mip_strong_level",
    "mip_intvar_strategy", "mip_relaxable", "mip_nodealg", "mip_heuristic_terminate",
    "mip_selectdir", "par_numthreads", "par_concurrent_evals", "par_blasnumthreads",
    "par_lsnumthreads", "par_msnumthreads"};

TEST_F(LogFiles, CsvHeaderIsTheFixedKeysAndOneColumnPerOption) {
  ctx->opt.out_csvinfo = 1;
  openCSVfile(ctx);
  printCSVheader(ctx);
  closeCSVfile(ctx);
  // The 44 fixed keys come first: solver and system, then pb_ for the problem, then slv_ for the
  // solve. Other tests address columns by position, counted from 0: pb_densJ is 27, slv_rc is 29
  // and slv_niter is 35.
  std::string expected =
      "vpr_version;os;minimize;pb_type;pb_obj;pb_n;pb_m;pb_nbb;pb_nba;pb_nbba;pb_nfixed;"
      "pb_nfree;pb_bin;pb_int;pb_mleq;pb_mqeq;pb_mnleq;pb_mlineq;pb_qineq;pb_mnlineq;pb_mrange;"
      "pb_mcomps;pb_nnzJ;pb_nnzH;pb_nres;pb_nnzResJ;pb_size;pb_densJ;pb_densH;slv_rc;slv_obj;"
      "slv_absfeas;slv_relfeas;slv_absopt;slv_relopt;slv_niter;slv_ncg;slv_feval;slv_gradeval;"
      "slv_hesseval;slv_hessveceval;slv_realtime;slv_cputime;slv_evaltime;";
  // The length of the literal is pinned by itself, so that a slip in the expected text shows up
  // here and not just as a mismatch between two very long strings.
  EXPECT_EQ(expected.size(), 409u);
  // Together with the 44 fixed keys this makes 182 columns. The number has to change along with
  // the table.
  EXPECT_EQ(sizeof kOptionColumns / sizeof kOptionColumns[0], 138u);
  for (const char *name : kOptionColumns) expected += std::string("opt_") + name + ";";
  // The last column keeps its ';' before the line end, like every other one.
  EXPECT_EQ(readFile(path("vorpex_solve.csv")), expected + "\n");
}

TEST_F(LogFiles, CsvRowOfTheSmallProblem) {
  ctx->opt.out_csvinfo = 1;
  // Set by hand because no solve has run. The values differ from the option values, so the row
  // shows which of the two it prints.
  ctx->algorithmInUse = 2;
  ctx->linsolverInUse = 4;
  ctx->counters[SC_numMajorIters] = 12;
  ctx->counters[SC_numFCevals] = 15;
  printHead(ctx);
  openCSVfile(ctx);
  printCSVheader(ctx);
  // The relative errors are quotients of neighbouring arguments: feasibility 0.5 / 2.0 gives
  // 2.50e-01, and optimality 0.25 / 4.0 gives 6.25e-02. The last argument 0 asks for no statistics
  // in the text report, yet the CSV row is written all the same.
  printFinal(ctx, 1, -400, 5, 3, ctx->prob.x, 4.5, 0.5, 2.0, 0.25, 4.0, ctx->prob.c,
             ctx->prob.lambda, 0);
  closeCSVfile(ctx);
  const std::string csv = readFile(path("vorpex_solve.csv"));
  // The row starts just behind the first line end, which closes the header.
  const size_t start = csv.find('\n') + 1;
  const std::string row = csv.substr(start);
  // The line end is asserted before the row is split, because the split below cuts off the last
  // character unseen.
  ASSERT_EQ(row.back(), '\n');
  // Problem fields: counts of the summary, densities 7/15 and 2*6/30 in single precision.
  EXPECT_EQ(row.rfind("11.0.1;linux;1;nlp;0;5;3;1;1;1;1;1;0;0;1;0;0;0;1;1;1;0;7;6;0;0;8;"
                      "     0.46667;     0.40000;-400;  4.50000000000000e+00;5.00e-01;2.50e-01;"
                      "2.50e-01;6.25e-02;12;0;15;0;0;0;",
                      0),
            0u)
      << row;
  const std::vector<std::string> keys = splitFields(csv.substr(0, start - 1));
  const std::vector<std::string> vals = splitFields(row.substr(0, row.size() - 1));
  // Header and row must have the same number of fields, since the lookup below uses the position
  // of a key as the index of its value.
  ASSERT_EQ(keys.size(), vals.size());
  // Looks a value up by its column name. An unknown name gives "?", so a misspelt key fails the
  // comparison and never reads outside the vector.
  auto value = [&](const std::string &key) {
    for (size_t k = 0; k < keys.size(); k++)
      if (keys[k] == key) return vals[k];
    return std::string("?");
  };
  EXPECT_EQ(value("opt_algorithm"), "2");       // value in use, not the option (0)
  EXPECT_EQ(value("opt_linsolver"), "4");
  EXPECT_EQ(value("opt_outlev"), "2");
  // Options of type double are printed with six decimals in exponent form, whereas the integer
  // options above appear as plain numbers.
  EXPECT_EQ(value("opt_feastol"), "1.000000e-06");
  EXPECT_EQ(value("opt_bndrange"), "1.000000e+20");
}

// Output level 0 silences the text report even though statistics are requested, but the CSV row
// does not depend on the level. No header is printed here, so the row is the first thing in the
// file.
TEST_F(LogFiles, CsvRowIsWrittenAtOutputLevelZero) {
  ctx->opt.out_csvinfo = 1;
  ctx->opt.outlev = 0;
  openCSVfile(ctx);
  printFinal(ctx, 1, 0, 5, 3, ctx->prob.x, 1.0, 0, 1, 0, 1, ctx->prob.c, ctx->prob.lambda, 1);
  closeCSVfile(ctx);
  EXPECT_EQ(user.log, "");
  EXPECT_EQ(readFile(path("vorpex_solve.csv")).rfind("11.0.1;linux;", 0), 0u);
}

// The row of a driver sub-context goes into its parent's file (the parent is the first member
// of the sub-context's user record) and carries the sub-solve's own values.
TEST_F(LogFiles, CsvRowOfASubSolveGoesToTheParentFile) {
  ctx->opt.out_csvinfo = 1;
  openCSVfile(ctx);
  // The parent has to hold an open file before the sub-solves report, because the rows are written
  // through it.
  ASSERT_NE(ctx->csvFile, nullptr);
  // The parent pointer is the first member, so the address of the record is also the address of
  // that pointer. Moving it behind another member would break the lookup of the parent.
  struct {
    VPR_context *parent;
  } record{ctx};
  // Pointers to members let one loop set a different flag in each round: multistart,
  // multi-algorithm and tuner.
  int32_t VPR_context::*kinds[] = {&VPR_context::isMultistartSub, &VPR_context::isMultiAlgSub,
                                   &VPR_context::isTunerSub};
  // Gives each sub-solve its own iteration count, 21, 22 and 23, by which its row is recognized in
  // the parent's file.
  int iterations = 21;
  for (auto kind : kinds) {
    SmallProblemUser subUser;
    VPR_context *sub = test_support::newSmallProblem(&subUser);
    ASSERT_NE(sub, nullptr);
    sub->opt.outlev = 0;      // the sub-context prints nothing through its callback
    sub->opt.out_csvinfo = 0;  // the drivers switch the option off in their sub-contexts
    sub->*kind = 1;
    // Replaces the user record the sub-context got at creation by the one that leads to the
    // parent.
    sub->userParams = &record;
    sub->counters[SC_numMajorIters] = iterations++;
    printFinal(sub, 1, -401, 5, 3, sub->prob.x, 2.0, 0, 1, 0, 1, sub->prob.c, sub->prob.lambda,
               1);
    // The sub-context must not have opened a file of its own while reporting.
    EXPECT_EQ(sub->csvFile, nullptr);
    // Detaches the record, which belongs to this test and not to the sub-context, before the
    // sub-context is freed.
    sub->userParams = nullptr;
    VPR_free(&sub);
  }
  closeCSVfile(ctx);
  // No header was requested, so every line of the file is the row of one sub-solve.
  std::stringstream rows(readFile(path("vorpex_solve.csv")));
  int count = 0;
  for (std::string line; std::getline(rows, line); count++) {
    const std::vector<std::string> v = splitFields(line);
    // Stops the test before the fixed positions 29 and 35 are read from a line that is too short.
    ASSERT_GT(v.size(), 35u);
    EXPECT_EQ(v[29], "-401");                       // slv_rc
    EXPECT_EQ(v[35], std::to_string(21 + count));   // slv_niter of that sub-solve
  }
  // Exactly one row per flag: a sub-solve that wrote nothing, or wrote twice, would change the
  // number of lines.
  EXPECT_EQ(count, 3);
}

TEST_F(LogFiles, CsvOfAProblemWithoutConstraintsPrintsNotANumberDensity) {
  // With no rows and no entries the Jacobian density becomes 0 / 0, which is not a number in
  // floating-point arithmetic.
  ctx->prob.m = 0;
  ctx->prob.nnzJ = 0;
  ctx->opt.out_csvinfo = 1;
  openCSVfile(ctx);
  printCSVsolveInfo(ctx, ctx, 0, 1.0, 0, 0, 0, 0);
  closeCSVfile(ctx);
  // The sizes go back to those of the small problem before TearDown frees the context.
  ctx->prob.m = 3;
  ctx->prob.nnzJ = 7;
  const std::vector<std::string> vals = splitFields(readFile(path("vorpex_solve.csv")));
  // Only the letters are searched for, because the column may be padded and some C libraries print
  // a minus sign in front of nan.
  EXPECT_NE(vals[27].find("nan"), std::string::npos) << vals[27];
}

TEST_F(LogFiles, CsvFileThatCannotBeOpenedIsReported) {
  ctx->opt.out_csvinfo = 1;
  // The name is taken relative to the output directory, which is new and empty, so the
  // subdirectory is missing and the open fails. The message quotes the name as given, without the
  // output directory.
  VPR_set_char_param(ctx, VPR_PARAM_OUT_CSVNAME, "no_such_dir/solve.csv");
  openCSVfile(ctx);
  EXPECT_EQ(ctx->csvFile, nullptr);
  EXPECT_EQ(user.log, "*** Could not open 'no_such_dir/solve.csv' for output.\n");
}

TEST_F(LogFiles, NewPointLogSaveAllAndSaveOne) {
  // With the value 2 each point is added to the file. The call at iteration 0 also starts the file
  // with the line naming the version and the sizes.
  ctx->opt.newpoint = 2;
  ctx->prob.obj = 5.5625;
  writeNewPoint(ctx, 0);
  ctx->counters[SC_numMajorIters] = 1;
  ctx->prob.x[0] = 0.75;
  writeNewPoint(ctx, 0);
  // The L block has eight entries, 3 for the constraints followed by 5 for the variables, all zero
  // because nothing has been solved yet.
  std::string block0 =
      "Iter=0, obj=  5.56250000000e+00\n"
      "X[0]=  5.00000000000e-01\nX[1]=  5.00000000000e-01\nX[2]=  2.50000000000e-01\n"
      "X[3]=  2.00000000000e+00\nX[4]=  1.00000000000e+00\n"
      "L[0]=  0.00000000000e+00\nL[1]=  0.00000000000e+00\nL[2]=  0.00000000000e+00\n"
      "L[3]=  0.00000000000e+00\nL[4]=  0.00000000000e+00\nL[5]=  0.00000000000e+00\n"
      "L[6]=  0.00000000000e+00\nL[7]=  0.00000000000e+00\n";
  std::string block1 = block0;
  // The second block differs in just two places. The iteration number lies in the first six
  // characters, and X[0] changes from 5.0 to 7.5 while the remaining digits and the exponent stay
  // as they are.
  block1.replace(0, 6, "Iter=1");
  block1.replace(block1.find("X[0]=  5.0"), 10, "X[0]=  7.5");
  EXPECT_EQ(readFile(path("vorpex_newpoint.log")),
            "Vorpex 11.0.1, n=5, m=3\n" + block0 + block1);
  // With the value 1 the file keeps only the latest point: both earlier blocks are gone, and so is
  // the version line, which is not repeated because the iteration count is 1.
  ctx->opt.newpoint = 1;
  writeNewPoint(ctx, 0);
  EXPECT_EQ(readFile(path("vorpex_newpoint.log")), block1);
}

TEST_F(LogFiles, NewPointLogThatCannotBeOpenedWarnsOnlyAtTheStart) {
  // SetUp stored an allocated directory name here. It has to be released before the field is
  // pointed at the local array, or it would leak.
  vpr_free_char(&ctx->opt.outdir);
  char missing[] = "/tmp/vpr_no_such_directory_for_tests/";
  ctx->opt.outdir = missing;
  ctx->opt.newpoint = 1;
  writeNewPoint(ctx, 0);
  EXPECT_EQ(user.log, "WARNING: Could not open 'vorpex_newpoint.log' for writing\n");
  user.log.clear();
  // Beyond iteration 0 the same failure stays silent, so a long solve does not repeat the warning
  // at every point.
  ctx->counters[SC_numMajorIters] = 3;
  writeNewPoint(ctx, 0);
  EXPECT_EQ(user.log, "");
  // Clears the pointer to the local array, so that VPR_free in TearDown finds no memory it does
  // not own.
  ctx->opt.outdir = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Debug files
// ---------------------------------------------------------------------------------------------
// Replaces the resident-memory figure ("%6zu" before the line end of the summary start line)
// by "<mem>".
std::string maskMemory(std::string text) {
  // The start line is recognized by iteration 0 and its dashes, and the search for the line end
  // begins there, so the table head above it is left alone. The six columns before that line end
  // hold the figure.
  const size_t end = text.find('\n', text.find("       0  --- "));
  text.replace(end - 6, 6, "<mem>");
  return text;
}

TEST_F(LogFiles, BarrierDebugFilesHeadsExactBytes) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  // The value 1 makes the opening call create the direct-step file too. With 2, used in the next
  // tests, that file is missing.
  ctx->algorithmInUse = 1;
  ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
  BarrierDebugFiles *r = ctx->ps.barDebugFiles;
  ASSERT_NE(r, nullptr);
  // The largest magnitude of these three, |-2.0|, is what the barrier and tangential files show as
  // PrimFeas 2.00e+00. The summary and step files print the 1e-3 that is passed on its own.
  const double rows[3] = {0.5, -2.0, 1.0};
  // The closing numbers land in different files: 0.1 under mu, 1.0 under Delta, 10.0 under nu and
  // 6.0 as the barrier objective, while 5.5625 is the plain objective.
  printDebugHeadBar(ctx, r, 3, 0, rows, 5.5625, 1e-3, 0.1, 1.0, 10.0, 6.0);
  // Files are read only after this call, since buffered output may not have reached them before.
  // It also resets the pointer in the context.
  closeBarrierDebugFiles(ctx);
  EXPECT_EQ(ctx->ps.barDebugFiles, nullptr);
  for (const char *name : {"vdbg_summIP.log", "vdbg_stepIP.log", "vdbg_barrierIP.log",
                           "vdbg_normalIP.log", "vdbg_tangIP.log", "vdbg_directIP.log",
                           "vdbg_profileIP.log"})
    EXPECT_TRUE(exists(path(name))) << name;
  EXPECT_EQ(maskMemory(readFile(path("vdbg_summIP.log"))),
            "Vorpex 11.0.1 (Barrier Algorithm)\nSummary information\n\n"
            "  Iter    Res    Objective   PrimFeas  DualFeas    Comp     minComp   maxComp   aveComp"
            "  maxLmbda  minLmb_g  minSlack/ maxSlack   CGits      mu    Memory\n"
            "--------  --- ------------- --------- --------- --------- --------- --------- ---------"
            " --------- --------- ---------/--------- -------- --------- ------\n"
            "       0  ---   5.56250e+00  1.00e-03  \t\t\t\t\t\t\t\t\t\t\t\t          1.00e-01 <mem>\n");
  EXPECT_EQ(readFile(path("vdbg_stepIP.log")),
            "Vorpex 11.0.1 (Barrier Algorithm)\nStep information\n\n"
            "  Iter    Res    Objective   PrimFeas  DualFeas    Comp  "
            "    Delta   ||step||    ||v||    ||Zu||    ||SOC||   alphaS    alphaLS #bk   pertH   regKKT  regAUG\n"
            "--------  --- ------------- --------- --------- ---------"
            " --------- --------- --------- --------- --------- --------- --------- ---  ------- ------- -------\n"
            "       0  ---   5.56250e+00  1.00e-03                      1.00e+00\n");
  EXPECT_EQ(readFile(path("vdbg_barrierIP.log")),
            "Vorpex 11.0.1 (Barrier Algorithm)\nBarrier subproblem information\n\n"
            "                 Barrier      Barrier   Barrier   Barrier\n"
            "  Iter    Res   Objective    PrimFeas  DualFeas     Comp "
            "   pi_obj    pi_con    nu_low      nu       a_red     a_cred      p_red     p_cred       mu      penErr\n"
            "--------  --- ------------- --------- --------- ---------"
            " --------- --------- --------- --------- ---------- ---------- ---------- ---------- --------- ---------\n"
            "       0  ---   6.00000e+00  2.00e+00  \t\t\t\t\t\t         1.00e+01 \t\t\t\t               1.00e-01  0.00e+00\n");
  EXPECT_EQ(readFile(path("vdbg_normalIP.log")),
            "Vorpex 11.0.1 (Barrier Algorithm)\nNormal subproblem information\n\n"
            "  Iter    Res    ||v||    ||vC||    ||vI||    ||vN||     cred     ||c||  ||c+Av|| type\n"
            "--------  --- --------- --------- --------- --------- --------- -------- -------- ----\n"
            "       0  ---\n");
  EXPECT_EQ(readFile(path("vdbg_tangIP.log")),
            "Vorpex 11.0.1 (Barrier Algorithm)\nTangential subproblem information\n\n"
            "                 Barrier      Barrier\n"
            "  Iter    Res   Objective    PrimFeas    CGits type\n"
            "--------  --- ------------- --------- -------- ----\n"
            "       0  ---   6.00000e+00  2.00e+00\n");
  const std::string profile = readFile(path("vdbg_profileIP.log"));
  // Build data and times vary, so the profile file is checked by its start and by fixed fragments
  // instead of byte for byte.
  EXPECT_EQ(profile.rfind("Built ", 0), 0u);
  EXPECT_NE(profile.find("\nVorpex 11.0.1 (Barrier Algorithm)\n\nTiming information\n"
                         "---------------------------------------\n"
                         "Total solution time (real) ............ "),
            std::string::npos);
  EXPECT_NE(profile.find("---------------------------------------\n\nCounters\n"
                         "---------------------------------------\n"
                         "# Major Iterations (barrier) ...........         0\n"),
            std::string::npos);
  // With no major iterations the share still prints as 0.00 and not as the result of a division by
  // zero.
  EXPECT_NE(profile.find("% Major Fixed Iterations (barrier) .....  0.00\n"), std::string::npos);
}

TEST_F(LogFiles, BarrierIterationLinesAndRejectedSteps) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  ctx->algorithmInUse = 2;  // cg: no direct-step file
  ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
  // A reference into the context: the printing function reads the same record, so changes made
  // between two calls show up in the second line.
  BarrierDebugValues &v = ctx->ps.barDbg;
  // Result 2 is a rejected step. Its lines say Rej and leave the iteration column blank, whereas
  // the accepted one below carries the major iteration 3.
  v.stepResult = 2;
  v.stepKind = 2;
  ctx->counters[SC_numMajorIters] = 3;
  printDebugIterBar(ctx, ctx->ps.barDebugFiles);
  v.stepResult = 1;
  v.stepKind = 1;
  v.tangCgStatus = 4;
  v.normalStepType = 2;
  v.cgItersThisIter = 7;
  printDebugIterBar(ctx, ctx->ps.barDebugFiles);
  closeBarrierDebugFiles(ctx);
  EXPECT_FALSE(exists(path("vdbg_directIP.log")));
  const std::string tang = readFile(path("vdbg_tangIP.log"));
  EXPECT_NE(tang.find("          Rej   0.00000e+00  0.00e+00        0 UNKN\n"
                      "       3  Acc   0.00000e+00  0.00e+00        7 TRGN\n"),
            std::string::npos)
      << tang;
  const std::string normal = readFile(path("vdbg_normalIP.log"));
  EXPECT_NE(normal.find(" 0.00e+00 0.00e+00 Z-  \n"), std::string::npos) << normal;
}

// An accepted step after a monotone barrier update (result 4) with a CG step and a second-order
// correction: the summary, step and barrier lines with every column and flag filled.
TEST_F(LogFiles, BarrierIterationLinesWithEveryColumn) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  ctx->opt.scale = 0;
  ctx->prob.objGoal = 1;  // maximizing: the table shows the negated internal objective
  // The summary and step files print this as -3.00000e+00 because the problem maximizes. The
  // objective in the barrier file comes from barObjCurrent and keeps its sign, 4.5.
  ctx->tr.objInternal = 3.0;
  ctx->ps.absFeasError = 1e-4;
  ctx->penaltyParam = 10.0;
  ctx->counters[SC_numMajorIters] = 7;
  ctx->algorithmInUse = 2;
  ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
  // Nearly all values differ from their neighbours, so that two exchanged columns change the
  // expected text. The column nu is not filled from this record but from penaltyParam, which gives
  // 1.00e+01.
  BarrierDebugValues &v = ctx->ps.barDbg;
  v.stepResult = 4, v.stepKind = 1, v.socComputed = 1;
  v.dualFeasErr = 2e-3, v.complErr = 3e-5, v.minComp = 1e-6, v.maxComp = 2e-2, v.aveComp = 5e-3;
  v.maxLmbda = 40, v.minLmbG = 0.5, v.minSlack = 1e-8, v.maxSlack = 1e-7, v.cgItersThisIter = 9;
  v.barMu = 0.01, v.stallCount = 2, v.restorationMode = 1, v.watchdogState = 1;
  v.trRadius = 8, v.stepNorm = 0.5, v.normV = 0.25, v.normZu = 0.375, v.normSOC = 0.0625;
  v.stepLen = 1, v.lsAlpha = 0.5, v.numBacktracks = 2, v.hessPert = 1e-4, v.kktReg = 1e-8;
  v.augReg = 0;
  v.barObjCurrent = 4.5, v.maxConViol = 0.125, v.dualInfeas = 0.25, v.barComplErr = 1e-3;
  v.objScalePen = 1, v.conPenalty = 100, v.meritPenaltyLow = 0.5, v.actualRed = -0.5;
  v.actualRedFeas = 0.25, v.barPredRed = 0.75, v.predRedFeas = 0.5, v.penErr = 0;
  printDebugIterBar(ctx, ctx->ps.barDebugFiles);
  // Puts the record back to its defaults. The lines have been printed by then, so only later users
  // of the context are affected.
  v = BarrierDebugValues{};
  closeBarrierDebugFiles(ctx);
  ctx->prob.objGoal = 0;
  std::string summ = readFile(path("vdbg_summIP.log"));
  // maskMemory() cannot be used because this file has no start line for iteration 0. The flags at
  // the line end serve as the anchor, and the memory figure takes the six columns before them.
  const size_t flags = summ.find(" * F W\n");
  ASSERT_NE(flags, std::string::npos) << summ;
  summ.replace(flags - 6, 6, "<mem>");
  EXPECT_EQ(summ,
            "       7  Acc  -3.00000e+00  1.00e-04  2.00e-03  3.00e-05  1.00e-06  2.00e-02"
            "  5.00e-03  4.00e+01  5.00e-01  1.00e-08/ 1.00e-07        9  1.00e-02 <mem> * F W\n");
  EXPECT_EQ(readFile(path("vdbg_stepIP.log")),
            "       7  Acc  -3.00000e+00  1.00e-04  2.00e-03  3.00e-05  8.00e+00  5.00e-01"
            "  2.50e-01  3.75e-01  6.25e-02  1.00e+00  5.00e-01   2  1.0e-04 1.0e-08 0.0e+00\n");
  // Of the three flags that end the summary line, this file repeats just W.
  EXPECT_EQ(readFile(path("vdbg_barrierIP.log")),
            "       7  Acc   4.50000e+00  1.25e-01  2.50e-01  1.00e-03  1.00e+00  1.00e+02"
            "  5.00e-01  1.00e+01  -5.00e-01   2.50e-01   7.50e-01   5.00e-01  1.00e-02"
            "  0.00e+00 W\n");
}

// The projection table of the CG solver goes to the tangential-step file.
TEST_F(LogFiles, ProjectionInfoLinesInTheTangentialFile) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  ctx->algorithmInUse = 2;
  ctx->counters[SC_numMajorIters] = 4;
  ctx->counters[SC_numMinorIters] = 6;
  printProjectionInfo(ctx, 1, 1, 1.0, 0.5, 0.25, 0.5);  // no record: nothing, no crash
  ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
  // The third argument asks for the table head, so the first line gets one and the next call, with
  // 0, does not. The cosine is passed in, and the numbers agree: 0.75 / (2.0 * 1.0) = 0.375 and
  // 0.25 / (1.0 * 0.5) = 0.5.
  printProjectionInfo(ctx, 3, 1, 2.0, 1.0, 0.75, 0.375);
  printProjectionInfo(ctx, 4, 0, 1.0, 0.5, 0.25, 0.5);
  closeBarrierDebugFiles(ctx);
  ctx->counters[SC_numMajorIters] = ctx->counters[SC_numMinorIters] = 0;
  EXPECT_EQ(readFile(path("vdbg_tangIP.log")),
            " Iter(maj/min)   CGiter    ||r||     ||Pr||     rPr       cos\n"
            "     4/6              3  2.00e+00  1.00e+00  7.50e-01  3.75e-01\n"
            "     4/6              4  1.00e+00  5.00e-01  2.50e-01  5.00e-01\n");
}

TEST_F(LogFiles, ActiveSetDebugFilesHeadsAndFinalBlock) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  // The objective 5.5625 and the feasibility error 0.0 go to the summary and step files, and 10.0
  // is the penalty under nu. The active-set file receives its head only, without a line for
  // iteration 0.
  printDebugHeadAS(ctx, ctx->ps.slqpDebugFiles, 0, 5.5625, 0.0, 10.0);
  closeSlqpDebugFiles(ctx);
  EXPECT_EQ(readFile(path("vdbg_summAS.log")),
            "Vorpex 11.0.1 (Active-Set Algorithm)\nSummary information\n\n"
            "  Iter    Res    Objective   PrimFeas  DualFeas    Comp     CGits "
            "     ared       pred     ||d||   ||lmbda||     nu\n"
            "--------  --- ------------- --------- --------- --------- --------"
            " ---------- ---------- --------- --------- ---------\n"
            "       0  ---   5.56250e+00  0.00e+00  \t\t\t\t\t\t\t\t\t      1.00e+01\n");
  EXPECT_EQ(readFile(path("vdbg_stepAS.log")),
            "Vorpex 11.0.1 (Active-Set Algorithm)\nStep information\n\n"
            "  Iter    Res    Objective   PrimFeas"
            "   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||"
            "    Delta     ||d||   ||dSOC||   tauPLP\n"
            "--------  --- ------------- ---------"
            " --------- --------- --------- --------- --------- --------- ---------"
            " --------- --------- --------- ---------\n"
            "       0  ---   5.56250e+00  0.00e+00\n");
  EXPECT_EQ(readFile(path("vdbg_actsetAS.log")),
            "Vorpex 11.0.1 (Active-Set Algorithm)\nActive Set information\n\n"
            "  Iter     #work    #eq    #ineq   #bnds    #TR "
            " #ch(wk) #ch(TR)    #deg   #degEq  #degIn  #degBd  bnd=TR\n"
            "--------  ------  ------  ------  ------  ------"
            " ------- ------- | ------  ------  ------  ------  ------\n");
  // No LP iterations: both percentages print 0.00.
  const std::string lp = readFile(path("vdbg_lpAS.log"));
  // The totals at the end of the LP file are written by closeSlqpDebugFiles(), so they are there
  // even when no iteration was printed.
  EXPECT_NE(lp.find("Extra LP iters  (penalty) / percent        0 /   0.00\n"), std::string::npos);
  EXPECT_NE(lp.find("Extra LP iters  (cauchy)  / percent        0 /   0.00\n"), std::string::npos);
}

// One accepted iteration in the normal mode, then a rejected one in the mixed-integer mode.
TEST_F(LogFiles, ActiveSetIterationLines) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  ctx->opt.scale = 0;
  ctx->penaltyParam = 10.0;
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  SlqpDebugFiles *r = ctx->ps.slqpDebugFiles;
  SlqpDebugValues &v = ctx->ps.asDbg;
  ctx->counters[SC_numMajorIters] = 4;
  // This counter, and not cgIters from the record, fills the column before the relative CG count
  // in the equality-step file. The summary shows cgIters, hence 5 there and 9 here.
  ctx->counters[SC_cgItersLastIter] = 9;
  v.accepted = 1;
  v.objTrial = 2.5, v.feasErrTrial = 1e-3, v.dualFeasTrial = 2e-4, v.complTrial = 0;
  v.cgIters = 5, v.aredRed = 0.5, v.predRed = 0.75, v.normStep = 0.125, v.lambdaNorm = 3;
  v.iterFlag = 1;
  v.deltaLP = 1, v.alphaLP = 0.5, v.normStepLP = 0.25, v.normStepN = 0.375, v.deltaEQP = 2;
  v.alphaEQP = 1, v.normStepEQP = 0.0625, v.delta = 4, v.normStepSOC = 0, v.tauPLP = 0.1;
  v.useQPStep = 0, v.stepType = 2, v.fallback = 1;
  v.lpObj = -1.5, v.lpInfeas = 0, v.lpSolveCount = 2, v.qpSolves = 1, v.lpIters = 17;
  v.lpStatus = 0;
  v.eqpObj = -0.75, v.cgTol = 1e-2, v.eqpCount = 1, v.eqpDim = 3, v.eqpStatus = 0;
  v.tauEQP = 0.5, v.eqpCgCode = 5, v.newViol = 2, v.maxViol = 0.25, v.distViol = 0.125;
  v.wsSize = 6, v.wsEq = 2, v.wsIneq = 1, v.wsBnds = 3, v.wsTR = 0, v.wsChanges = 1;
  v.trChanges = 0, v.deg = 1, v.degEq = 0, v.degIn = 0, v.degBd = 1, v.bndAtTR = 0;
  printDebugIterAS(ctx, r);
  // Everything else in the record stays, so the second set of lines repeats the numbers of the
  // first. Only the marker and the blank iteration column tell them apart, except in the step
  // file.
  v.accepted = 0;
  // In this mode the step file uses a shorter row: deltaC 1, deltaI 2, the step norm 0.125,
  // normStepI 0.5 and the correction norm 0. The rescaling note follows on a line of its own.
  v.misqpMode = 1, v.deltaC = 1, v.deltaI = 2, v.normStepI = 0.5, v.rescaleHessian = 1;
  printDebugIterAS(ctx, r);
  v = SlqpDebugValues{};
  closeSlqpDebugFiles(ctx);
  // No head was written: the files hold the iteration lines (and the final block) only.
  auto tail = [&](const char *name) { return readFile(path(name)); };
  EXPECT_EQ(tail("vdbg_summAS.log"),
            "       4  Acc   2.50000e+00  1.00e-03  2.00e-04  0.00e+00        5   5.00e-01"
            "   7.50e-01  1.25e-01  3.00e+00  1.00e+01 1\n"
            "          Rej   2.50000e+00  1.00e-03  2.00e-04  0.00e+00        5   5.00e-01"
            "   7.50e-01  1.25e-01  3.00e+00  1.00e+01 1\n");
  EXPECT_EQ(tail("vdbg_stepAS.log"),
            "       4  Acc   2.50000e+00  1.00e-03  1.00e+00  5.00e-01  2.50e-01  3.75e-01"
            "  2.00e+00  1.00e+00  6.25e-02  4.00e+00  1.25e-01  0.00e+00  1.00e-01 CGCHY F\n"
            "          Rej   2.50000e+00  1.00e-03  1.00e+00  2.00e+00  1.25e-01  5.00e-01"
            "  0.00e+00\n*Rescale Hessian\n");
  const std::string lpLines =
      "       4  Acc  -1.50e+00  0.00e+00  1.00e+00  2.50e-01   2   1    17      0\n"
      "          Rej  -1.50e+00  0.00e+00  1.00e+00  2.50e-01   2   1    17      0\n"
      "\n-----------------------------------------------------\n";
  // Only the start of the file is compared: both iteration lines and the rule that opens the
  // closing totals. The totals themselves are covered by the test before this one.
  EXPECT_EQ(tail("vdbg_lpAS.log").substr(0, lpLines.size()), lpLines);
  // relCG is 5 / 3 in single precision.
  EXPECT_EQ(tail("vdbg_eqpAS.log"),
            "       4  Acc  -7.50e-01  2.00e+00  6.25e-02  1.00e-02    1     9  1.67      0"
            "  5.00e-01 MXIT       2  2.50e-01  1.25e-01  1.00e+00\n"
            "          Rej  -7.50e-01  2.00e+00  6.25e-02  1.00e-02    1     9  1.67      0"
            "  5.00e-01 MXIT       2  2.50e-01  1.25e-01  1.00e+00\n");
  // This table has no result column, so the rejected iteration is marked only by its blank
  // iteration number.
  EXPECT_EQ(tail("vdbg_actsetAS.log"),
            "       4       6       2       1       3       0       1       0 |      1       0"
            "       0       1       0\n"
            "               6       2       1       3       0       1       0 |      1       0"
            "       0       1       0\n");
}

// The tables repeat their header before an iteration line when the minor iteration count is a
// multiple of 20 and the log shows every iteration; the active-set step header then ends in
// "type".
TEST_F(LogFiles, DebugHeadersRepeatEveryTwentyMinorIterations) {
  // Zero counts as a multiple of 20, so the very first line gets a header as well. The last case
  // has a matching count but an output level of 2, which is too low for the repetition.
  const struct {
    int outlev, minor;
    bool repeated;
  } cases[] = {{3, 20, true}, {3, 40, true}, {3, 0, true}, {3, 19, false}, {2, 20, false}};
  const std::string typeHeader =
      "  Iter    Res    Objective   PrimFeas"
      "   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||"
      "    Delta     ||d||   ||dSOC||   tauPLP  type\n"
      "--------  --- ------------- ---------"
      " --------- --------- --------- --------- --------- --------- ---------"
      " --------- --------- --------- --------- -----\n";
  const std::string tangHeader =
      "                 Barrier      Barrier\n"
      "  Iter    Res   Objective    PrimFeas    CGits type\n"
      "--------  --- ------------- --------- -------- ----\n";
  for (const auto &c : cases) {
    SCOPED_TRACE("outlev " + std::to_string(c.outlev) + " minor " + std::to_string(c.minor));
    ctx->opt.debug = 1;
    ctx->opt.outlev = c.outlev;
    ctx->counters[SC_numMinorIters] = c.minor;
    // Appending is off, so opening again replaces the content of the previous round. That is why
    // each case can expect its own line at the start of the file.
    ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
    printDebugIterAS(ctx, ctx->ps.slqpDebugFiles);
    closeSlqpDebugFiles(ctx);
    ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
    printDebugIterBar(ctx, ctx->ps.barDebugFiles);
    closeBarrierDebugFiles(ctx);
    const std::string step = readFile(path("vdbg_stepAS.log"));
    const std::string tang = readFile(path("vdbg_tangIP.log"));
    // The comparison yields a bool, so one statement covers both outcomes: the header must be
    // there, directly followed by the iteration line, or it must not. The untouched records print
    // as Rej here and as Err in the barrier file.
    EXPECT_EQ(step.rfind(typeHeader + "          Rej", 0) == 0, c.repeated) << step;
    EXPECT_EQ(tang.rfind(tangHeader + "          Err", 0) == 0, c.repeated) << tang;
    if (!c.repeated) {
      // Without the repetition the file has to begin with the iteration line itself.
      EXPECT_EQ(step.rfind("          Rej", 0), 0u) << step;
    }
  }
  ctx->counters[SC_numMinorIters] = 0;
}

TEST_F(LogFiles, DebugFilesNeedDebugProblemAndOutput) {
  ctx->opt.debug = 2;
  // Having nothing to open counts as success: the call returns 1 and leaves the pointer null. A
  // value of 2 for debug does not ask for these files, and neither does output level 0 further
  // down.
  EXPECT_EQ(openBarrierDebugFiles(ctx), 1);
  EXPECT_EQ(ctx->ps.barDebugFiles, nullptr);
  ctx->opt.debug = 1;
  ctx->opt.outlev = 0;
  EXPECT_EQ(openSlqpDebugFiles(ctx), 1);
  EXPECT_EQ(ctx->ps.slqpDebugFiles, nullptr);
  EXPECT_FALSE(exists(path("vdbg_summAS.log")));
}

TEST_F(LogFiles, DebugFileThatCannotBeOpenedEndsWithFileOpenFailure) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  ASSERT_EQ(mkdir(path("vdbg_stepAS.log").c_str(), 0700), 0);  // a directory: fopen fails
  // The files are opened in a fixed order and the first failure ends the work. The summary file is
  // open by then, while the LP file, which comes later, is still null.
  EXPECT_EQ(openSlqpDebugFiles(ctx), 0);
  EXPECT_EQ(ctx->ps.returnCode, VPR_RC_FILE_OPEN_FAILURE);
  ASSERT_NE(ctx->ps.slqpDebugFiles, nullptr);
  EXPECT_NE(ctx->ps.slqpDebugFiles->summary, nullptr);
  EXPECT_EQ(ctx->ps.slqpDebugFiles->lp, nullptr);
  // Closing has to cope with such a partly filled record: it releases what was opened and resets
  // the pointer.
  closeSlqpDebugFiles(ctx);
  EXPECT_EQ(ctx->ps.slqpDebugFiles, nullptr);
}

TEST_F(LogFiles, AppendedDebugFileStartsWithTheSeparator) {
  ctx->opt.debug = 1;
  ctx->opt.outlev = 1;
  ctx->opt.outappend = 1;
  ASSERT_EQ(openSlqpDebugFiles(ctx), 1);
  closeSlqpDebugFiles(ctx);
  // The separator is written even though the file did not exist before. Nothing else follows,
  // since neither a head nor an iteration was printed and closing adds no totals to this file.
  EXPECT_EQ(readFile(path("vdbg_eqpAS.log")),
            "\n======================================================================\n");
}

}  // namespace
