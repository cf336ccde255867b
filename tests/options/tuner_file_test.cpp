// The tuner options file: the tuning set it builds, its messages, and the restored options.
#include <vector>

#include "options/options_snapshot.h"
#include "options_test_support.h"

namespace {

// Copy of one entry of the tuning set, which stays usable after a second load has replaced the set
// in the context.
struct TunedOption {
  std::string name;
  // The stride is the product of the value counts of the entries before this one, so the first
  // entry has stride 1.
  int64_t type, stride;
  std::vector<double> values;
};

std::vector<TunedOption> tuningSet(VPR_context *ctx) {
  std::vector<TunedOption> out;
  const TuningSet &t = ctx->tuning;
  for (int k = 0; k < t.tunerNumOptions; k++) {
    TunedOption o{t.tunerOptionName[k], t.tunerValueType[k], t.tunerStride[k], {}};
    // The bound is the option's own count; tunerMaxValues would not do, since it leaves algorithm
    // out.
    for (int64_t j = 0; j < t.tunerValueCount[k]; j++) o.values.push_back(t.tunerValues[k][j]);
    out.push_back(o);
  }
  return out;
}

std::vector<double> range(int lo, int hi) {
  std::vector<double> v;
  for (int i = lo; i <= hi; i++) v.push_back(i);
  return v;
}

// The scratch file lives until the loader has returned; the tests then read only the context.
int load(CapturedContext &c, const std::string &content) {
  ScratchFile f(content);
  return VPR_load_tuner_file(c.get(), f.path());
}

TEST(TunerFile, DefaultRangesGivenValuesCountsAndStrides) {
  CapturedContext c;
  // One line for each path: given values, default values, neither, and a repeat. The repeat
  // differs in case only, so keywords match without regard to case, while the message prints the
  // repeated line's spelling. None of this fails the load.
  EXPECT_EQ(load(c, "opttol 1e-6 1e-8\nbar_murule\nfeastol\nBar_Murule 1 2\n"), 0);
  EXPECT_EQ(c.take(),
            "Vorpex Tuner ignoring option 'feastol', which has no tuning value settings.\n"
            "Tuning option 'Bar_Murule' has been set multiple times in the Tuner options file.\n"
            "Only the first setting will be used.\n");
  const auto set = tuningSet(c.get());
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].name, "opttol");
  EXPECT_EQ(set[0].type, 2);
  EXPECT_EQ(set[0].stride, 1);
  EXPECT_EQ(set[0].values, (std::vector<double>{1e-6, 1e-8}));
  EXPECT_EQ(set[1].name, "bar_murule");
  EXPECT_EQ(set[1].type, 1);
  EXPECT_EQ(set[1].stride, 2);
  EXPECT_EQ(set[1].values, range(1, 6));
  // 2 opttol values * 6 bar_murule values.
  EXPECT_EQ(c->tuning.tunerNumCombinations, 12);
  EXPECT_EQ(c->tuning.tunerMaxValues, 6);
  EXPECT_EQ(c->tuning.tunerAlgorithmTuned, 0);
  EXPECT_EQ(c->tunerFileLoaded, 1);

  // A second file replaces the set.
  EXPECT_EQ(load(c, "bar_murule 1 2\n"), 0);
  ASSERT_EQ(tuningSet(c.get()).size(), 1u);
  EXPECT_EQ(tuningSet(c.get())[0].values, (std::vector<double>{1, 2}));
  EXPECT_EQ(c->tuning.tunerNumCombinations, 2);
}

TEST(TunerFile, AlgorithmComesLastWhateverItsLine) {
  CapturedContext c;
  EXPECT_EQ(load(c, "algorithm\nbar_murule 1 2\n"), 0);
  const auto set = tuningSet(c.get());
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[1].name, "algorithm");
  EXPECT_EQ(set[1].values, range(1, 4));
  // bar_murule stands before it with 2 values, hence stride 2, and the total is 2 * 4 = 8.
  EXPECT_EQ(set[1].stride, 2);
  EXPECT_EQ(c->tuning.tunerAlgorithmTuned, 1);
  EXPECT_EQ(c->tuning.tunerNumCombinations, 8);
  EXPECT_EQ(c->tuning.tunerMaxValues, 2);  // algorithm does not count here

  // A later algorithm line replaces the values silently.
  EXPECT_EQ(load(c, "algorithm 1 2\nalgorithm 3 4\n"), 0);
  EXPECT_EQ(c.take(), "");
  ASSERT_EQ(tuningSet(c.get()).size(), 1u);
  EXPECT_EQ(tuningSet(c.get())[0].values, (std::vector<double>{3, 4}));
}

TEST(TunerFile, AlgorithmValuesBeyondItsSlotsAreDroppedWithAWarning) {
  CapturedContext c;
  EXPECT_EQ(load(c, "algorithm 1 2 3 4 2 3 1 4 1\n"), 0);
  EXPECT_EQ(c.take(),
            "WARNING: Tuner options file lists 9 values for 'algorithm'; only the first 5 will "
            "be used.\n");
  const auto set = tuningSet(c.get());
  ASSERT_EQ(set.size(), 1u);
  // The second 2 is kept: repeated values are not merged, and each one adds to the number of
  // combinations.
  EXPECT_EQ(set[0].values, (std::vector<double>{1, 2, 3, 4, 2}));
  EXPECT_EQ(c->tuning.tunerNumCombinations, 5);
}

// A line holds the keyword and at most nine values; values beyond are named in a warning, a
// trailing comment is no value, and algorithm's own limit of five counts every listed value.
TEST(TunerFile, ValuesBeyondALinesTokensAreDroppedWithAWarning) {
  CapturedContext c;
  // opttol loses its values 10 and 11, bar_murule fits exactly and gets no warning, feastol has
  // ten because the words after # do not count, and algorithm is cut to 5, with 11 in its message
  // and not the 9 that a line can hold.
  EXPECT_EQ(load(c,
                 "opttol 1 2 3 4 5 6 7 8 9 10 11\n"
                 "bar_murule 1 2 3 4 5 6 1 2 3 # nine values and a comment\n"
                 "feastol 1 2 3 4 5 6 7 8 9 10 # ten values\n"
                 "algorithm 1 2 3 4 1 2 3 4 1 2 3\n"),
            0);
  EXPECT_EQ(c.take(),
            "WARNING: Tuner options file lists 11 values for 'opttol'; only the first 9 will be "
            "used.\n"
            "WARNING: Tuner options file lists 10 values for 'feastol'; only the first 9 will be "
            "used.\n"
            "WARNING: Tuner options file lists 11 values for 'algorithm'; only the first 5 will "
            "be used.\n");
  const auto set = tuningSet(c.get());
  ASSERT_EQ(set.size(), 4u);
  EXPECT_EQ(set[0].values, range(1, 9));
  EXPECT_EQ(set[1].values, (std::vector<double>{1, 2, 3, 4, 5, 6, 1, 2, 3}));
  // feastol is tuned here because its line gives values; without them it is ignored, as in the
  // first test.
  EXPECT_EQ(set[2].values, range(1, 9));
  EXPECT_EQ(set[3].values, (std::vector<double>{1, 2, 3, 4, 1}));
}

TEST(TunerFile, IgnoredLinesAndTheirMessages) {
  CapturedContext c;
  ASSERT_EQ(VPR_set_char_param(c.get(), 1105, "keep.log"), 0);
  // Ignored lines are no errors, so the load returns 0. lmsize is refused for the current hessopt
  // and not for its values, and the deprecated initpt draws two messages: one for its new name,
  // one because it cannot be tuned.
  EXPECT_EQ(load(c, "outname other.log\nmaxit 10 20\nlmsize 5 10\ninitpt 1\n"), 0);
  EXPECT_EQ(c.take(),
            "Character type option 'outname' defined in Tuner options file will be ignored.\n"
            "Vorpex Tuner ignoring option 'maxit', which is not a valid tuning option.\n"
            "Vorpex Tuner ignoring option 'lmsize', which is only valid for the LBFGS Hessian "
            "option.\n"
            "WARNING:  Option 'initpt' deprecated, please use 'bar_initpt'.\n"
            "Vorpex Tuner ignoring option 'initpt', which is not a valid tuning option.\n");
  EXPECT_STREQ(c->opt.outname, "keep.log");
  EXPECT_EQ(c->tuning.tunerNumOptions, 0);
  // An empty set has one combination, the product of no counts, and not zero.
  EXPECT_EQ(c->tuning.tunerNumCombinations, 1);

  // lmsize is tuned over 1..100 with the limited-memory Hessian.
  c->opt.hessopt = 6;
  EXPECT_EQ(load(c, "lmsize\n"), 0);
  ASSERT_EQ(tuningSet(c.get()).size(), 1u);
  EXPECT_EQ(tuningSet(c.get())[0].values, range(1, 100));
  EXPECT_EQ(c->tuning.tunerMaxValues, 100);
}

TEST(TunerFile, BadLinesFailTheFileButKeepTheOtherOptions) {
  CapturedContext c;
  EXPECT_EQ(load(c, "bar_murule 1 2\nbar_murule_x 3\nbar_feasible 9 1\nsoc adaptive\nopttol 1e-3\n"),
            VPR_RC_OPTION_INVALID);
  EXPECT_EQ(c.take(),
            "VPR_load_param_file found unknown token 'bar_murule_x', line 2\n"
            "ERROR: Vorpex option 'bar_murule_x', was not set correctly.\n"
            "       This option will be ignored if the optimization continues.\n"
            "VPR_load_tuner_file finds value 9 for 'bar_feasible' out of range (maximum is 3), "
            "line 3\n"
            "ERROR: Vorpex option 'bar_feasible', was not set correctly.\n"
            "       This option will be ignored if the optimization continues.\n"
            "VPR_load_tuner_file detects syntax error for 'soc', line 4\n"
            "ERROR: Vorpex option 'soc', was not set correctly.\n"
            "       This option will be ignored if the optimization continues.\n");
  const auto set = tuningSet(c.get());
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].name, "bar_murule");
  EXPECT_EQ(set[1].name, "opttol");
  EXPECT_EQ(c->tunerFileLoaded, 1);
}

TEST(TunerFile, OptionsOfTheSnapshotAreRestored) {
  CapturedContext c;
  fillPattern(c.get(), 1);
  c->opt.outlev = 2;
  c->opt.hessopt = 6;
  const OptionValues before = c->opt;
  // Kept to compare addresses: EXPECT_EQ on two char pointers compares the pointers and not the
  // text, so the check below needs the same buffer.
  char *const outnameBefore = c->opt.outname;
  EXPECT_EQ(load(c,
                 "act_qpalg 2 3\ncg_precond 1\ncg_pmem 20 30\nbar_murule adaptive monotone\n"
                 "opttol 1e-3\nhessopt bfgs\nlmsize 3 4\nmip_intvar_strategy relax\n"),
            0);
  const OptionValues &o = c->opt;
  EXPECT_EQ(o.act_qpalg, before.act_qpalg);
  EXPECT_EQ(o.cg_precond, before.cg_precond);
  EXPECT_EQ(o.cg_pmem, before.cg_pmem);
  EXPECT_EQ(o.bar_murule, before.bar_murule);
  EXPECT_EQ(o.opttol, before.opttol);
  EXPECT_EQ(o.hessopt, 6);
  EXPECT_EQ(o.lmsize, before.lmsize);
  EXPECT_EQ(o.outname, outnameBefore);  // an equal text is not replaced
  // The snapshot does not hold mip_intvar_strategy: it keeps what the line stored.
  EXPECT_EQ(o.mip_intvar_strategy, 1);
  // Value names are not numbers: they tune as 0.
  const auto set = tuningSet(c.get());
  // Eight lines give six entries: hessopt and mip_intvar_strategy are not tuned. lmsize is, even
  // though the hessopt line before it names bfgs.
  ASSERT_EQ(set.size(), 6u);
  EXPECT_EQ(set[3].name, "bar_murule");
  EXPECT_EQ(set[3].values, (std::vector<double>{0, 0}));
  EXPECT_EQ(set[5].name, "lmsize");
  // A tuner file named before stays the named one.
  EXPECT_STREQ(o.tuner_optionsfile, "p1-tuner_optionsfile");
}

TEST(TunerFile, PathIsRememberedWhenNoTunerFileIsNamed) {
  CapturedContext c;
  ScratchFile f("bar_murule 1 2\n");
  // Setting parameter 1071 stores the path and also loads the file, which is why tunerFileLoaded
  // is 1 without a direct call to the loader.
  EXPECT_EQ(VPR_set_char_param(c.get(), 1071, f.path()), 0);
  EXPECT_STREQ(c->opt.tuner_optionsfile, f.path());
  EXPECT_EQ(c->tunerFileLoaded, 1);
}

TEST(TunerFile, TooManyCombinationsAreMarkedNotWrapped) {
  const char *keywords[] = {"bar_directinterval", "bar_feasmodetol", "bar_initmu",
                            "linesearch_maxtrials", "bar_maxcrossit", "bar_maxrefactor", "delta",
                            "feastol", "feastol_abs", "restarts", "restarts_maxit", "cg_maxit",
                            "cg_pmem", "cg_stoptol", "objrange", "bndrange", "opttol",
                            "opttol_abs", "par_blasnumthreads", "par_lsnumthreads"};
  std::string content;
  // Nine values are the most a line can hold, so every option multiplies the count by 9 and option
  // k has stride 9^k.
  for (const char *k : keywords) content += std::string(k) + " 1 2 3 4 5 6 7 8 9\n";
  CapturedContext c;
  EXPECT_EQ(load(c, content), 0);
  EXPECT_EQ(c->tuning.tunerNumOptions, 20);
  EXPECT_EQ(c->tuning.tunerStride[18], 150094635296999121LL);  // 9^18
  EXPECT_EQ(c->tuning.tunerStride[19], 1350851717672992089LL);  // 9^19
  // Twenty is the fewest such options that overflow, as 9^19 still fits in 64 signed bits. The
  // strides, the last one included, stay exact.
  EXPECT_EQ(c->tuning.tunerNumCombinations, -1);               // 9^20 > 2^63 - 1
}

TEST(TunerFile, RefusalsAndMissingFiles) {
  CapturedContext c;
  EXPECT_EQ(VPR_load_tuner_file(c.get(), "/nonexistent/t.opt"), VPR_RC_FILE_OPEN_FAILURE);
  EXPECT_EQ(c.take(), "WARNING: Vorpex could not open file '/nonexistent/t.opt' for input.\n");
  EXPECT_EQ(VPR_load_tuner_file(c.get(), nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_load_tuner_file(nullptr, "x"), VPR_RC_CONTEXT_INVALID);
  ScratchFile f("bar_murule 1\n");
  c->isSolving = 1;
  EXPECT_EQ(VPR_load_tuner_file(c.get(), f.path()), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(c.take(), "WARNING: Cannot call VPR_load_tuner_file while solving.\n");
  // Cleared so that the next refusal can come from fatalError alone. That one is silent, unlike
  // the refusal during a solve.
  c->isSolving = 0;
  c->fatalError = 1;
  EXPECT_EQ(VPR_load_tuner_file(c.get(), f.path()), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(c.take(), "");
  EXPECT_EQ(c->tunerFileLoaded, 0);
}

// Every allocation of a load may fail: the load then reports -503 and leaves the options as
// they were (and nothing leaks, which the sanitizer build checks).
TEST(TunerFile, AllocationFailuresRestoreTheOptions) {
  ScratchFile f("bar_murule 1 2\nalgorithm\ncg_pmem 4 5\nopttol 1e-3\n");
  int failures = 0;
  // Repeats the load with a later allocation failing each time, until k passes the last allocation
  // and the load succeeds. A fresh context in each round keeps one failure from affecting the
  // next.
  for (int k = 1; k < 40; k++) {
    CapturedContext c;
    ASSERT_EQ(VPR_set_char_param(c.get(), 1105, "a.log"), 0);
    c->opt.cg_pmem = 17;
    // Armed only after the setup, so that setting outname cannot trigger the failure, and turned
    // off with 0 right after the load.
    vpr_test_fail_allocation(c.get(), k);
    int rc = VPR_load_tuner_file(c.get(), f.path());
    vpr_test_fail_allocation(c.get(), 0);
    EXPECT_EQ(c->opt.cg_pmem, 17) << k;
    EXPECT_STREQ(c->opt.outname, "a.log") << k;
    if (rc == 0) {
      // 2 bar_murule values * 4 default algorithm values * 2 cg_pmem values * 1 opttol value.
      EXPECT_EQ(c->tuning.tunerNumCombinations, 16) << k;
      break;
    }
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED) << k;
    failures++;
  }
  // Guards against an empty pass: if no allocation ever failed, the first round would succeed and
  // leave failures at 0.
  EXPECT_GT(failures, 3);
}

}  // namespace
