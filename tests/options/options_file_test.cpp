// The options-file reader: tokens, keywords, value names, numbers, errors and side effects.
#include <sys/stat.h>

#include <cstring>

#include "options/options_file.h"
#include "options_test_support.h"

namespace {

// Second line of the text that follows each rejected option line. Its seven leading blanks match
// the width of "ERROR: ", so the sentence lines up under the first line.
const char *const kLineIgnored =
    "       This option will be ignored if the optimization continues.\n";

// Builds the two lines that the reader adds after the specific message. The keyword must be passed
// as the file spells it, since its case is kept here even where the specific message prints it in
// lower case.
std::string notSet(const std::string &keyword) {
  return "ERROR: Vorpex option '" + keyword + "', was not set correctly.\n" + kLineIgnored;
}

TEST(OptionsFile, ValueNamesInAnyCaseNumbersAndComments) {
  CapturedContext c;
  // One file mixes the accepted forms: value names in any case, hexadecimal and octal numbers,
  // tabs, a Windows line end, blank lines and comments. None of them may produce output.
  ScratchFile f(
      "# options for a test\n"
      "\n"
      "algorithm   ACTIVE\n"
      "maxit 0x10   # sixteen\n"
      "ms_seed 010\n"
      "bar_murule  Probing\n"
      "cg_maxit 12abc\n"
      "restarts -5\n"
      "FEASTOL 1e-8\n"
      "   \t  \n"
      "\toutlev\titer\r\n"
      "linsolver klu\n"
      "act_qpalg sqp\n"
      "presolve expanded\n"
      "mip_relaxable none\n"
      "hessopt auto\n"
      "algorithm 3 # a comment token after the value\n"
      "#algorithm 1\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), 0);
  EXPECT_EQ(c.take(), "");
  const OptionValues &o = c->opt;
  // The later line wins: ACTIVE is replaced by 3, and "#algorithm 1" is a comment, so it does not
  // replace the 3.
  EXPECT_EQ(o.algorithm, 3);
  // Integers follow the C prefixes: 0x10 is 16, and 010 below is octal, hence 8.
  EXPECT_EQ(o.maxit, 16);
  EXPECT_EQ(o.ms_seed, 8);
  EXPECT_EQ(o.bar_murule, 3);
  // Reading stops at the first character that is not a digit, so "12abc" gives 12. A value with no
  // leading digits, such as "lots", is an error in the next test.
  EXPECT_EQ(o.cg_maxit, 12);
  EXPECT_EQ(o.restarts, -5);
  EXPECT_EQ(o.feastol, 1e-8);
  EXPECT_EQ(o.outlev, 3);
  EXPECT_EQ(o.linsolver, 9);
  EXPECT_EQ(o.act_qpalg, 4);
  EXPECT_EQ(o.presolve, 2);
  EXPECT_EQ(o.mip_relaxable, 0);
  EXPECT_EQ(o.hessopt, 0);
}

// Each bad line, alone in a file: its own message, then the reader's two lines; nothing changes.
TEST(OptionsFile, BadLinesGiveTheirMessagesAndChangeNothing) {
  struct Case {
    const char *line;
    const char *message;
  };
  // The spelling differs by option type: "Algorithm" is reported as 'algorithm', but the
  // floating-point option keeps "FeasTol". The value -2147483649 is one below the smallest 32-bit
  // integer, so it tests the edge of the range.
  const Case cases[] = {
      {"algorithm", "VPR_load_param_file missing argument for 'algorithm', line 1\n"},
      {"algorithm 3 4", "VPR_load_param_file found extra tokens for 'algorithm', line 1\n"},
      {"algorithm 7",
       "VPR_load_param_file finds value 7 for 'algorithm' out of range (maximum is 5), line 1\n"},
      {"Algorithm fastest", "VPR_load_param_file detects syntax error for 'algorithm', line 1\n"},
      {"feasible get", "VPR_load_param_file detects syntax error for 'feasible', line 1\n"},
      {"outmode 91",
       "VPR_load_param_file finds value 91 for 'outmode' out of range (maximum is 90), line 1\n"},
      {"maxit lots",
       "VPR_load_param_file detects bad option value 'lots' for option 'maxit'.\n"
       "The value for this option setting should be a simple number.\n"},
      {"maxit 99999999999",
       "VPR_load_param_file finds value 99999999999 for 'maxit' out of the integer range, "
       "line 1\n"},
      {"maxit -2147483649",
       "VPR_load_param_file finds value -2147483649 for 'maxit' out of the integer range, "
       "line 1\n"},
      {"feastol", "Argument for feastol missing, line 1\n"},
      {"feastol 1e-3 1e-4", "Extra tokens for feastol, line 1\n"},
      {"FeasTol tiny", "Required numerical parameter not understood for FeasTol, line 1\n"},
      {"outname", "Argument for outname missing, line 1\n"},
      {"frobnicate 3", "VPR_load_param_file found unknown token 'frobnicate', line 1\n"},
  };
  // A new context and file for each case keep one failure from affecting the next, and make every
  // reported line number 1.
  for (const Case &k : cases) {
    CapturedContext c;
    ScratchFile f(std::string(k.line) + "\n");
    EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), VPR_RC_OPTION_INVALID) << k.line;
    // Takes the text up to the first blank, or the whole line if there is none, as for "feastol"
    // alone.
    std::string first(k.line, strcspn(k.line, " "));
    EXPECT_EQ(c.take(), std::string(k.message) + notSet(first)) << k.line;
    // These fields are the targets of the bad lines above, each compared with its default.
    // bar_feasible is included for the "feasible" line.
    EXPECT_EQ(c->opt.algorithm, 0) << k.line;
    EXPECT_EQ(c->opt.maxit, 0) << k.line;
    EXPECT_EQ(c->opt.outmode, 0) << k.line;
    EXPECT_EQ(c->opt.bar_feasible, 0) << k.line;
    EXPECT_EQ(c->opt.feastol, 1e-6) << k.line;
    EXPECT_EQ(c->opt.outname, nullptr) << k.line;
  }
}

TEST(OptionsFile, ErrorOnOneLineLeavesTheOtherLinesApplied) {
  CapturedContext c;
  ScratchFile f("maxit 50\nfeastol 1e-5\nalgorithm 9\nopttol 1e-4\nhonorbnds always\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(c.take(),
            "VPR_load_param_file finds value 9 for 'algorithm' out of range (maximum is 5), "
            "line 3\n" +
                notSet("algorithm"));
  EXPECT_EQ(c->opt.maxit, 50);
  EXPECT_EQ(c->opt.feastol, 1e-5);
  // A value out of range is dropped, not lowered to the maximum of 5.
  EXPECT_EQ(c->opt.algorithm, 0);
  EXPECT_EQ(c->opt.opttol, 1e-4);
  EXPECT_EQ(c->opt.honorbnds, 1);
}

TEST(OptionsFile, TenthTokenHoldsTheRestOfTheLine) {
  CapturedContext c;
  ScratchFile f("outname a  b c d e f g h i  j   k  \nmaxit 1 2 3 4 5 6 7 8 9 10 11\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), VPR_RC_OPTION_INVALID);
  // Tokens 2 to 10 are joined again with single blanks, so the double blank after "a" shrinks to
  // one. The tenth token is the raw rest "i  j   k", which keeps its inner blanks and loses the
  // trailing ones.
  EXPECT_STREQ(c->opt.outname, "a b c d e f g h i  j   k");
  EXPECT_EQ(c.take(), "VPR_load_param_file found extra tokens for 'maxit', line 2\n" + notSet("maxit"));

  char line[] = "k1 k2 k3 k4 k5 k6 k7 k8 k9 k10 #k11 k12\n";
  const char *tokens[VPR_OPTIONS_MAX_TOKENS];
  ASSERT_EQ(tokenizeOptionsLine(line, tokens), 10);
  EXPECT_STREQ(tokens[8], "k9");
  // Inside the tenth token a # no longer starts a comment, and the line end is removed.
  EXPECT_STREQ(tokens[9], "k10 #k11 k12");
  char comment[] = "  #maxit 3\n";
  EXPECT_EQ(tokenizeOptionsLine(comment, tokens), 0);
}

TEST(OptionsFile, LongLinesAreReadWhole) {
  CapturedContext c;
  std::string longName(1100, 'x');
  ScratchFile f("outname " + longName + "\nmaxit 4\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), 0);
  // However long, a line is one line: its value is taken whole and the next line is line 2.
  ASSERT_NE(c->opt.outname, nullptr);
  EXPECT_EQ(std::string(c->opt.outname), longName);
  EXPECT_EQ(c.take(), "");
  // If the long line were read in pieces, the remainder would be taken as a line of its own and
  // reported as an unknown token. The empty log and this value rule that out.
  EXPECT_EQ(c->opt.maxit, 4);
}

TEST(OptionsFile, RetiredNamesWarnAndDeprecatedAliasStillSets) {
  CapturedContext c;
  ScratchFile f("iprint 3\nmaxcgit 7\nmaxcrossit 2\nlpsolver plenor\nmultistart yes\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), 0);
  EXPECT_EQ(c.take(),
            "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"
            "WARNING:  Option 'maxcgit' deprecated, please use 'cg_maxit'.\n");
  // The two retired names behave differently: outlev does not take the 3 given to iprint, while
  // maxcgit does set cg_maxit to 7. The shorter names maxcrossit, lpsolver and multistart set
  // their options without a warning.
  EXPECT_EQ(c->opt.outlev, 2);
  EXPECT_EQ(c->opt.cg_maxit, 7);
  EXPECT_EQ(c->opt.bar_maxcrossit, 2);
  EXPECT_EQ(c->opt.act_lpsolver, 3);
  EXPECT_EQ(c->opt.ms_enable, 1);
}

TEST(OptionsFile, DerivativeModesAfterTheProblemIsDefined) {
  struct Case {
    int modelApi, modelLoaded;
    int hessopt, gradopt;  // expected values after "hessopt bfgs" and "gradopt central"
    const char *log;
  };
  // Without the model interface both changes are refused. With it, both pass until the model is
  // loaded, after which only hessopt is refused. A refused option stays at 1, and the load still
  // returns 0 because these are warnings.
  const Case cases[] = {
      {0, 0, 1, 1,
       "WARNING:  Cannot change 'hessopt' after solving -- leaving option unchanged.\n"
       "WARNING:  Cannot change 'gradopt' after calling VPR_init_problem.\n"},
      {1, 0, 2, 3, ""},
      {1, 1, 1, 3, "WARNING:  Cannot change 'hessopt' after calling VPR_init_problem.\n"},
  };
  for (const Case &k : cases) {
    CapturedContext c;
    c->problemDefined = 1;
    // Besides setting the flag, makeModelApi points the output at the captured log, so it must run
    // before the load for the warnings to be seen.
    if (k.modelApi) c.makeModelApi();
    c->modelLoaded = k.modelLoaded;
    ScratchFile f("hessopt bfgs\ngradopt central\n");
    EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), 0);
    EXPECT_EQ(c->opt.hessopt, k.hessopt);
    EXPECT_EQ(c->opt.gradopt, k.gradopt);
    EXPECT_EQ(c.take(), k.log);
  }
}

TEST(OptionsFile, BlasLinesClearTheBlasChoice) {
  CapturedContext c;
  c->blasInitialized = 1;
  ScratchFile f1("blasoption intel\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f1.path()), 0);
  EXPECT_EQ(c->blasInitialized, 1);
  ScratchFile f2("blasoption dynamic\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f2.path()), 0);
  EXPECT_EQ(c->blasInitialized, 0);
  // Set again so that the library line has to clear the flag itself, rather than inherit the 0
  // left by "dynamic".
  c->blasInitialized = 1;
  ScratchFile f3("blasoptionlib /opt/lib/libblas.so\n");
  EXPECT_EQ(VPR_load_param_file(c.get(), f3.path()), 0);
  EXPECT_EQ(c->blasInitialized, 0);
  EXPECT_STREQ(c->opt.blasoptionlib, "/opt/lib/libblas.so");
}

TEST(OptionsFile, OutlevFromZeroOpensTheRequestedLogFile) {
  // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
  char dir[] = "/tmp/vpr_optlog_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  VPR_context *ctx = VPR_new();
  // Directory and mode are set while the level is 0; the last line then raises it, and the log
  // must land in that directory.
  ScratchFile f(std::string("outlev none\noutdir ") + dir + "\noutmode file\noutlev iter\n");
  EXPECT_EQ(VPR_load_param_file(ctx, f.path()), 0);
  EXPECT_NE(ctx->logFile, nullptr);
  VPR_free(&ctx);
  std::string log = std::string(dir) + "/vorpex.log";
  struct stat st;
  EXPECT_EQ(stat(log.c_str(), &st), 0);
  // The log goes first, because rmdir removes only an empty directory.
  remove(log.c_str());
  rmdir(dir);
}

TEST(OptionsFile, RefusalsAndMissingFiles) {
  CapturedContext c;
  EXPECT_EQ(VPR_load_param_file(c.get(), "/nonexistent/dir/opts.opt"), VPR_RC_FILE_OPEN_FAILURE);
  EXPECT_EQ(c.take(), "ERROR: Vorpex could not open file '/nonexistent/dir/opts.opt' for input.\n");
  // Neither this call nor the two after it may print to this context: the next take() expects the
  // "while solving" text alone.
  EXPECT_EQ(VPR_load_param_file(c.get(), nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_load_param_file(nullptr, "x"), VPR_RC_CONTEXT_INVALID);
  int named = 7;
  EXPECT_EQ(VPR_load_param_filep(c.get(), nullptr, 0, &named), VPR_RC_NULL_ARGUMENT);

  ScratchFile f("maxit 3\n");
  c->isSolving = 1;
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(c.take(), "ERROR: Cannot call VPR_load_param_file while solving.\n");
  // Cleared so that the next refusal comes from fatalError alone, which gives the same code but
  // prints nothing.
  c->isSolving = 0;
  c->fatalError = 1;
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(c.take(), "");
  EXPECT_EQ(c->opt.maxit, 0);
}

TEST(OptionsFile, NamedTunerFileIsLoadedWhenTheTunerIsOn) {
  // Declared outside the blocks so that the file exists for both contexts that name it.
  ScratchFile tunerFile("bar_murule 1 2\n");
  {
    CapturedContext c;
    ScratchFile f(std::string("tuner_optionsfile ") + tunerFile.path() + "\ntuner on\n");
    EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), 0);
    EXPECT_EQ(c->tunerFileLoaded, 1);
    // The count is of options, not values: the single line "bar_murule 1 2" gives 1.
    EXPECT_EQ(c->tuning.tunerNumOptions, 1);
    EXPECT_STREQ(c->opt.tuner_optionsfile, tunerFile.path());
  }
  {
    CapturedContext c;
    ScratchFile f(std::string("tuner_optionsfile ") + tunerFile.path() + "\n");
    EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), 0);
    // Naming the file is not enough: with the tuner off it is not loaded.
    EXPECT_EQ(c->tunerFileLoaded, 0);
  }
  {
    CapturedContext c;
    ScratchFile f("tuner_optionsfile /nonexistent/tuner.opt\ntuner 1\n");
    // A missing tuner file counts as a bad option and prints a warning, whereas a missing main
    // file returns VPR_RC_FILE_OPEN_FAILURE.
    EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), VPR_RC_OPTION_INVALID);
    EXPECT_EQ(c.take(), "WARNING: Vorpex could not open file '/nonexistent/tuner.opt' for input.\n");
  }
}

TEST(OptionsFile, AllocationFailureIsReportedWithoutLeaks) {
  CapturedContext c;
  ScratchFile f("outname first\nmaxit 5\noutname second\n");
  vpr_test_fail_allocation(c.get(), 2);
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), VPR_RC_MEMORY_EXHAUSTED);
  // Turns the forced failure off again, so that the second load can succeed.
  vpr_test_fail_allocation(c.get(), 0);
  EXPECT_EQ(c->opt.maxit, 5);
  // The context stays usable: the next load works.
  EXPECT_EQ(VPR_load_param_file(c.get(), f.path()), 0);
  EXPECT_STREQ(c->opt.outname, "second");
}

}  // namespace
