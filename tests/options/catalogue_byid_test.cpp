// The option table against itself and against the expected catalogue; access by id.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "context/runtime.h"
#include "test_support/capture.h"

namespace {

// Checks the option table, a set of parallel arrays indexed by row, first against itself and then
// against expected rows pulled in from an include file. The same expected rows drive the defaults
// test, which reads options by id from a live context, disturbs them, resets and reads again. The
// remaining tests cover access by id: hidden and retired ids, metadata buffers, setter rules, and
// refusals while solving or after a fatal error. Ids reach rows through paramRowOfId, but some
// options that can be read by id have no entry there.
struct ExpectedRow {
  int id;
  const char *name;
  int type;
  double def;
  int numValues;
  bool nameOnly;
};

// The order must be that of the table, since element n is compared with table row n.
const ExpectedRow kExpected[] = {
#include "catalogue_expected.inc"
};

// Gives each test a new context, so a test may set flags on it directly without affecting the
// next.
class Ctx : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies use ctx without checking
  // it.
  void SetUp() override { ctx = VPR_new(); ASSERT_NE(ctx, nullptr); }
  void TearDown() override { VPR_free(&ctx); }
  VPR_context *ctx = nullptr;
};

}  // namespace

TEST(OptionTable, ConsistentWithItself) {
  std::set<std::string> names;
  std::set<int> ids;
  for (int row = 0; row < VPR_NUM_PARAMS; row++) {
    ASSERT_NE(sPARAM_NAMES[row], nullptr);
    // insert() reports false in second when the element is already present, which is how a
    // duplicate shows up.
    EXPECT_TRUE(names.insert(sPARAM_NAMES[row]).second) << sPARAM_NAMES[row];
    EXPECT_TRUE(ids.insert(nPARAM_ROW_IDS[row]).second) << nPARAM_ROW_IDS[row];
    // Names are lower case.
    for (const char *p = sPARAM_NAMES[row]; *p; p++) EXPECT_FALSE(isupper((unsigned char)*p));
    // Documentation blocks: lines beginning "# ", ending in a newline, under 1000 characters.
    const char *doc = sPARAM_DESCRIPTION[row];
    ASSERT_NE(doc, nullptr);
    // At most 999 characters leaves room for the terminator in a 1000-character buffer, the size
    // MetadataGetters uses.
    EXPECT_LT(strlen(doc), 1000u) << sPARAM_NAMES[row];
    std::string d(doc);
    // This must stop the test, because back() on an empty string is undefined.
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '\n');
    // Each step moves to the character after the next newline. The closing newline makes the last
    // step land exactly on size(), which ends the walk.
    for (size_t pos = 0; pos < d.size(); pos = d.find('\n', pos) + 1) {
      EXPECT_EQ(d.compare(pos, 2, "# "), 0) << sPARAM_NAMES[row];
    }
    // Every named value is listed in the documentation with its number.
    for (int v = 0; v < nNUM_PARAM_VALUES[row]; v++) {
      const char *vn = sPARAM_VALUE_STRING[row][v];
      // Slots may be null, empty or hold a notice in place of a name, such as the text for value 0
      // of option 1007; the blank in it gives a notice away.
      if (!vn || !*vn || strchr(vn, ' ')) continue;
      std::string needle = "#   " + std::string(vn);
      // The blank after the name keeps a short name from matching the start of a longer one. For
      // value 1 of option 1002 this finds "#   always ", and the next check looks for "= 1 = "
      // from there on.
      size_t at = d.find(needle + " ");
      ASSERT_NE(at, std::string::npos) << sPARAM_NAMES[row] << " value " << vn;
      EXPECT_NE(d.find("= " + std::to_string(v) + " = ", at), std::string::npos);
    }
    // An option without named values still needs an empty string in slot 0: asking for value 0 of
    // 1013 must succeed with "".
    if (nNUM_PARAM_VALUES[row] == 0) {
      EXPECT_STREQ(sPARAM_VALUE_STRING[row][0], "");
    }
  }
  // The name array has one entry more than there are options, and it is null.
  EXPECT_EQ(sPARAM_NAMES[VPR_NUM_PARAMS], nullptr);
}

TEST(OptionTable, MatchesExpectedCatalogue) {
  // This must stop the test on a mismatch, because the loop indexes both tables with the same row.
  ASSERT_EQ(sizeof(kExpected) / sizeof(kExpected[0]), (size_t)VPR_NUM_PARAMS);
  for (int row = 0; row < VPR_NUM_PARAMS; row++) {
    const ExpectedRow &e = kExpected[row];
    EXPECT_EQ(nPARAM_ROW_IDS[row], e.id);
    EXPECT_STREQ(sPARAM_NAMES[row], e.name);
    EXPECT_EQ(nPARAM_TYPES[row], e.type) << e.name;
    EXPECT_EQ(nNUM_PARAM_VALUES[row], e.numValues) << e.name;
  }
}

TEST(OptionTable, IdMapCoverage) {
  int mapped = 0;
  for (int id = 1000; id <= 3005; id++) {
    if (paramRowOfId(id) >= 0) {
      mapped++;
      EXPECT_EQ(nPARAM_ROW_IDS[paramRowOfId(id)], id);
    }
  }
  // Counts the ids from 1000 to 3005 that have a row, so adding or removing a mapped option in
  // that range changes this number.
  EXPECT_EQ(mapped, 145);
  // Having no map entry does not mean having no storage: 1053 and 1084 are read by id in
  // HiddenAndRetiredIds.
  for (int id : {2024, 2025, 4002, 4003, 999, 1053, 1083, 1084, 4001, 1018}) {
    EXPECT_EQ(paramRowOfId(id), -1) << id;
  }
}

TEST_F(Ctx, DefaultsAfterCreationAndReset) {
  // The first pass sees the values of a new context, the second those left by the reset.
  for (int pass = 0; pass < 2; pass++) {
    for (const ExpectedRow &e : kExpected) {
      // The by-id getters refuse options that exist by name only, so these rows have no default to
      // read.
      if (e.nameOnly) continue;
      if (e.type == 0) {
        int v = -12345;
        ASSERT_EQ(VPR_get_int_param(ctx, e.id, &v), 0) << e.name;
        EXPECT_EQ(v, (int)e.def) << e.name;
        // Moves the option to default + 1, so that the reset has something to undo before the
        // second pass.
        VPR_set_int_param(ctx, e.id, (int)e.def + 1);
      } else if (e.type == 1) {
        double v = -1;
        ASSERT_EQ(VPR_get_double_param(ctx, e.id, &v), 0) << e.name;
        EXPECT_EQ(v, e.def) << e.name;
        VPR_set_double_param(ctx, e.id, e.def / 2);
      }
    }
    ASSERT_EQ(VPR_reset_params_to_defaults(ctx), 0);
  }
}

TEST_F(Ctx, HiddenAndRetiredIds) {
  int v;
  double d;
  test_support::CaptureStdout out;
  // 999: settable by id, not readable.
  EXPECT_EQ(VPR_set_int_param(ctx, 999, 1), 0);
  EXPECT_EQ(ctx->opt.msStopOverride, 1);
  EXPECT_EQ(VPR_get_int_param(ctx, 999, &v), VPR_RC_OPTION_INVALID);
  // The reset keeps 999.
  VPR_reset_params_to_defaults(ctx);
  EXPECT_EQ(ctx->opt.msStopOverride, 1);
  // Hidden options with storage.
  EXPECT_EQ(VPR_get_int_param(ctx, 1053, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(VPR_get_double_param(ctx, 1084, &d), 0);
  EXPECT_EQ(d, 1e-3);
  EXPECT_EQ(VPR_get_int_param(ctx, 4002, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(VPR_get_int_param(ctx, 4003, &v), 0);
  EXPECT_EQ(v, -1);
  // Retired 1018.
  v = 7;
  // The refusal also writes -1 over the 7, whereas the by-name getter writes 0 on failure.
  EXPECT_EQ(VPR_get_int_param(ctx, 1018, &v), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(VPR_set_int_param(ctx, 1018, 1), VPR_RC_OPTION_INVALID);
  // Named-only options have no storage.
  EXPECT_EQ(VPR_get_double_param(ctx, 2024, &d), VPR_RC_OPTION_INVALID);
  // The double setter reports an unknown id with another code than the getter above.
  EXPECT_EQ(VPR_set_double_param(ctx, 2025, 1.0), VPR_RC_CONTEXT_INVALID);
  std::string text = out.take();
  // Several calls have printed by now, so single lines are searched for instead of comparing the
  // whole text.
  EXPECT_NE(text.find("WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"),
            std::string::npos);
  EXPECT_NE(text.find("VPR_get_int_param() Unknown parameter 999\n"), std::string::npos);
  EXPECT_NE(text.find("VPR_set_double_param() Unknown parameter 2025\n"), std::string::npos);
}

TEST_F(Ctx, MetadataGetters) {
  char buf[200];
  int v;
  // The size includes the terminator: "newpoint" has 8 characters, so 8 is refused and 9 is
  // enough.
  EXPECT_EQ(VPR_get_param_name(ctx, 1001, buf, 8), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(VPR_get_param_name(ctx, 1001, buf, 9), 0);
  EXPECT_STREQ(buf, "newpoint");
  // 4002 can be read by id but has no map entry, so its name is not available.
  EXPECT_EQ(VPR_get_param_name(ctx, 4002, buf, sizeof buf), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(VPR_get_param_value_doc(ctx, 1003, 5, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "multi");
  // Filling the buffer first proves that the empty result was written.
  strcpy(buf, "unchanged");
  EXPECT_EQ(VPR_get_param_value_doc(ctx, 1013, 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(VPR_get_param_value_doc(ctx, 1013, 1, buf, sizeof buf), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(VPR_get_param_value_doc(ctx, 1003, 151, buf, sizeof buf), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(VPR_get_param_value_doc(ctx, 1007, 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "valid option values are 1-5, option 0 is invalid.");
  // 1081 reports three values below and still refuses value 0, so the count does not promise a
  // text for every smaller number.
  EXPECT_EQ(VPR_get_param_value_doc(ctx, 1081, 0, buf, sizeof buf), VPR_RC_OPTION_INVALID);
  struct { int id, count; } counts[] = {{1057, 9}, {1050, 4}, {1088, 3}, {1081, 3}, {1008, 7}, {1014, 0}};
  for (auto c : counts) {
    EXPECT_EQ(VPR_get_num_param_values(ctx, c.id, &v), 0);
    EXPECT_EQ(v, c.count) << c.id;
  }
  EXPECT_EQ(VPR_get_param_type(ctx, 1045, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(VPR_get_param_type(ctx, 999, &v), VPR_RC_OPTION_INVALID);
  // Too small a buffer leaves it unchanged.
  strcpy(buf, "keep");
  EXPECT_EQ(VPR_get_param_doc(ctx, 1002, buf, 10), VPR_RC_OPTION_INVALID);
  EXPECT_STREQ(buf, "keep");
  char doc[1000];
  EXPECT_EQ(VPR_get_param_doc(ctx, 1002, doc, sizeof doc), 0);
  EXPECT_STREQ(doc,
               "# Whether to enforce satisfaction of simple bounds at all iterations.\n"
               "#   no      = 0 = allow iterations to violate the bounds\n"
               "#   always  = 1 = enforce bounds satisfaction of all iterates\n"
               "#   initpt  = 2 = enforce bounds satisfaction of initial point\n");
}

TEST_F(Ctx, IntSetterRules) {
  int v;
  // Out-of-range values for outlev and outmode are pulled to the nearest limit and still return 0:
  // 9 becomes 6, -3 becomes 0, and 7 becomes 2.
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 9), 0);
  VPR_get_int_param(ctx, VPR_PARAM_OUTLEV, &v);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, -3), 0);
  VPR_get_int_param(ctx, VPR_PARAM_OUTLEV, &v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 7), 0);
  EXPECT_EQ(ctx->opt.outmode, 2);
  // act_qpalg comes back with the reset.
  VPR_set_int_param(ctx, VPR_PARAM_ACT_QPALG, 2);
  VPR_reset_params_to_defaults(ctx);
  EXPECT_EQ(ctx->opt.act_qpalg, 0);
  // blasoption 2 asks for a fresh choice of the BLAS implementation.
  ctx->blasInitialized = 1;
  VPR_set_int_param(ctx, VPR_PARAM_BLASOPTION, 2);
  EXPECT_EQ(ctx->blasInitialized, 0);
  // Values are stored unchecked.
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_ALGORITHM, 42), 0);
  EXPECT_EQ(ctx->opt.algorithm, 42);
  EXPECT_EQ(VPR_set_double_param(ctx, VPR_PARAM_FEASTOL, NAN), 0);
  EXPECT_TRUE(std::isnan(ctx->opt.feastol));
  // The string setter.
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, ""), -1);
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, nullptr), -1);
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTAPPEND, "x"), -2);
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "mylog.txt"), 0);
  EXPECT_STREQ(ctx->opt.outname, "mylog.txt");
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "other.txt"), 0);
  EXPECT_STREQ(ctx->opt.outname, "other.txt");
  VPR_reset_params_to_defaults(ctx);
  // The reset brings back a null pointer, not an empty string.
  EXPECT_EQ(ctx->opt.outname, nullptr);
}

TEST_F(Ctx, SettersRefuseWhileSolvingOrUnusable) {
  test_support::CaptureStdout out;
  ctx->isSolving = 1;
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_MAXIT, 5), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(VPR_set_double_param(ctx, VPR_PARAM_FEASTOL, 5), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "x"), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(VPR_reset_params_to_defaults(ctx), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(ctx->opt.maxit, 0);
  // Getters still work.
  int v;
  EXPECT_EQ(VPR_get_int_param(ctx, VPR_PARAM_MAXIT, &v), 0);
  // Driver sub-contexts are exempt from the solving refusal.
  ctx->isTunerSub = 1;
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_MAXIT, 5), 0);
  ctx->isTunerSub = 0;
  ctx->isSolving = 0;
  // The whole text is compared, so it also shows that the string setter and the reset refuse
  // without a warning.
  EXPECT_EQ(out.take(),
            "WARNING: Cannot call VPR_set_int_param while solving.\n"
            "WARNING: Cannot call VPR_set_double_param while solving.\n");
  // Both other flags are cleared first, so this refusal comes from the fatal error alone, and it
  // is silent.
  ctx->fatalError = 1;
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_MAXIT, 6), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(out.take(), "");
}

TEST_F(Ctx, GradoptAndHessoptFrozenAfterDefinition) {
  test_support::CaptureStdout out;
  ctx->problemDefined = 1;
  // The call returns 0 although nothing changes, so only the warning tells the caller that the
  // value was ignored.
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_GRADOPT, 2), 0);
  EXPECT_EQ(ctx->opt.gradopt, 1);
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, 2), 0);
  EXPECT_EQ(ctx->opt.hessopt, 1);
  EXPECT_EQ(out.take(),
            "WARNING:  Cannot change 'gradopt' after calling VPR_init_problem.\n"
            "WARNING:  Cannot change 'hessopt' after calling VPR_init_problem.\n");
  // The problem is still defined here; this flag alone lifts the freeze on hessopt.
  ctx->isModelApi = 1;
  EXPECT_EQ(VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, 2), 0);
  EXPECT_EQ(ctx->opt.hessopt, 2);
}

TEST(Release, TextAndCut) {
  char buf[32];
  // The length counts the terminator: 7 leaves room for the 6 letters, and 14 for all 13
  // characters of the full text.
  VPR_get_release(7, buf);
  EXPECT_STREQ(buf, "Vorpex");
  VPR_get_release(14, buf);
  EXPECT_STREQ(buf, "Vorpex 11.0.1");
  strcpy(buf, "x");
  // With length 0 not even a terminator is written, so the "x" stays.
  VPR_get_release(0, buf);
  EXPECT_STREQ(buf, "x");
}

TEST(OptionsBadContext, MagicChecks) {
  int v;
  // These messages go to stderr, while the warnings of a usable context are captured from stdout.
  test_support::CaptureStderr err;
  EXPECT_EQ(VPR_set_int_param(nullptr, VPR_PARAM_MAXIT, 1), VPR_RC_CONTEXT_INVALID);
  // Static storage is zero-filled and has the size and alignment of a context, so the magic number
  // can be read within bounds and is found to be wrong.
  alignas(VPR_context) static unsigned char junk[sizeof(VPR_context)];
  VPR_context *bad = reinterpret_cast<VPR_context *>(junk);
  EXPECT_EQ(VPR_get_int_param(bad, VPR_PARAM_MAXIT, &v), VPR_RC_CONTEXT_INVALID);
  // Both failures share one return code; only the text tells a null pointer from a bad magic
  // number.
  EXPECT_EQ(err.take(),
            "Fatal: VPR_set_int_param() passed NULL for vorpex context pointer.\n"
            "Fatal: VPR_get_int_param() passed vorpex context pointer with bad magic number.\n");
}
