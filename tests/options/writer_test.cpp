// The options-file writer: exact keyword lines, layout, and the round trip through the reader.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "options/option_keywords.h"
#include "options_test_support.h"

namespace {

// Plain substring search, so callers anchor the text themselves: a leading "\n" ties the keyword
// to the start of a line, and a trailing "\n" ties the value to its end. Without the latter,
// "out_csvinfo 4" would also match a line ending in 40.
bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Expects every option with storage to hold the same value in a and b (doubles bit for bit or
// both NaN, strings equal or both unset).
void expectSameOptions(const OptionValues &a, const OptionValues &b) {
// The catalogue is included with these macros defined, so an entry becomes one expectation on its
// field, with the option name as the failure message.
#define VPR_OPT_INT(id, field, name, ...) EXPECT_EQ(a.field, b.field) << name;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) EXPECT_EQ(a.field, b.field) << name;
// The byte comparison tells -0.0 from 0.0, which == would treat as equal. The isnan branch is
// needed because two NaNs may differ in their bits.
#define VPR_OPT_DBL(id, field, name, ...)                                       \
  EXPECT_TRUE(memcmp(&a.field, &b.field, sizeof(double)) == 0 ||               \
              (std::isnan(a.field) && std::isnan(b.field)))                    \
      << name << ": " << a.field << " vs " << b.field;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) EXPECT_EQ(a.field, b.field) << name;
// A null pointer and an empty string count as different here; strcmp runs only when both pointers
// are set.
#define VPR_OPT_STR(id, field, name, ...)                                       \
  EXPECT_TRUE((!a.field && !b.field) || (a.field && b.field && !strcmp(a.field, b.field))) \
      << name;
#define VPR_OPT_NAMEONLY(...)
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
}

TEST(OptionsWriter, KeywordLinesAndLayout) {
  CapturedContext c;
  ASSERT_EQ(VPR_set_int_param(c.get(), 1057, 5), 0);   // linsolver ma57
  ASSERT_EQ(VPR_set_int_param(c.get(), 2010, 3), 0);   // mip_outlevel root
  ASSERT_EQ(VPR_set_int_param(c.get(), 1096, 4), 0);   // out_csvinfo, beyond its names
  ASSERT_EQ(VPR_set_int_param(c.get(), 1008, 7), 0);   // hessopt gauss-newton: no name written
  ASSERT_EQ(VPR_set_int_param(c.get(), 2033, 2), 0);   // mip_heuristic_terminate: only 1 named
  ASSERT_EQ(VPR_set_char_param(c.get(), 1048, "/opt/cplex/libcplex.so"), 0);
  ScratchFile f;
  ASSERT_EQ(VPR_save_param_file(c.get(), f.path()), 0);
  const std::string text = f.read();

  // Searching backwards from position 0 can match only at index 0, so this is a starts-with test.
  EXPECT_EQ(text.rfind("\n# Quembar Vorpex 11.0.1 Options file\n# ", 0), 0u);
  EXPECT_TRUE(contains(text, "\nlinsolver    ma57\n"));
  // Padding belongs to the keyword, not to a common column: the value after convex starts further
  // right than the one after linsolver.
  EXPECT_TRUE(contains(text, "\nconvex            auto\n"));
  EXPECT_TRUE(contains(text, "\nmip_outlevel root\n"));
  EXPECT_TRUE(contains(text, "\nout_csvinfo 4\n"));
  EXPECT_TRUE(contains(text, "\nhessopt      7\n"));
  EXPECT_TRUE(contains(text, "\nmip_heuristic_terminate 2\n"));
  EXPECT_TRUE(contains(text, "\n#outdir       .\n"));
  EXPECT_TRUE(contains(text, "\n#outname      .\n"));
  EXPECT_TRUE(contains(text, "\n#out_csvname  .\n"));
  // This short form alone doesn't settle the precision: the non-default round trip below also
  // needs 0.1 + 0.2 to survive bit for bit.
  EXPECT_TRUE(contains(text, "\nfeastol      1e-06\n"));
  EXPECT_TRUE(contains(text, "\nmaxtime_cpu  1e+08\n"));
  // Each option: an empty line, its documentation block, its keyword line.
  EXPECT_TRUE(contains(text,
                       "\n\n# Whether to enforce satisfaction of simple bounds at all iterations.\n"
                       "#   no      = 0 = allow iterations to violate the bounds\n"
                       "#   always  = 1 = enforce bounds satisfaction of all iterates\n"
                       "#   initpt  = 2 = enforce bounds satisfaction of initial point\n"
                       "honorbnds    initpt\n"));
  // A set library name: its own comment line, no documentation block; unset ones are absent.
  EXPECT_TRUE(contains(text,
                       "\n\n# Location of the CPLEX library used as the LP solver.\n"
                       "cplexlibname /opt/cplex/libcplex.so\n"));
  EXPECT_FALSE(contains(text, "\nblasoptionlib "));
  EXPECT_FALSE(contains(text, "\nplenorlibname "));
  EXPECT_FALSE(contains(text, "\ntuner_optionsfile "));
  EXPECT_FALSE(contains(text, "# Location of the dynamic BLAS/LAPACK library."));
  // Hidden options and the two knapsack options are not written.
  for (const char *kw : {"\npresolve_dbg", "\nsimplex_maxit", "\nlinsolver_inexact",
                         "\nmip_knapsack_types", "\nmip_knapsack_maxcuts", "\nmaxtimecpu"})
    EXPECT_FALSE(contains(text, kw)) << kw;
  // algorithm first, xtol_iters last, then one empty line.
  EXPECT_LT(text.find("\nalgorithm    auto\n"), text.find("\nact_lpalg    default\n"));
  // The expected tail is 17 characters long: two newlines around a 14-character keyword line, plus
  // the empty line's newline. Change the count together with the text.
  EXPECT_EQ(text.substr(text.size() - 17), "\nxtol_iters   0\n\n");
}

TEST(OptionsWriter, DefaultContextReadsBackUnchanged) {
  CapturedContext a, b;
  ScratchFile f;
  ASSERT_EQ(VPR_save_param_file(a.get(), f.path()), 0);
  ASSERT_EQ(VPR_load_param_file(b.get(), f.path()), 0);
  // Empty output means that the reader accepted the whole file without a message.
  EXPECT_EQ(b.take(), "");
  expectSameOptions(a->opt, b->opt);
  // DBL_MAX is sensitive to rounding: with 15 significant digits it becomes 1.79769313486232e+308,
  // which is above the largest double and overflows on reading.
  EXPECT_EQ(b->opt.fstopval, DBL_MAX);
}

// Every option the writer writes, moved away from its default to a legal value, reads back the
// same; doubles keep every bit.
TEST(OptionsWriter, NonDefaultContextReadsBackUnchanged) {
  CapturedContext a, b;
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char dir[] = "/tmp/vpr_optdir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ScratchFile tunerFile("bar_murule 1 2\n");
  const OptionValues &def = optionDefaults();
  OptionValues &o = a->opt;
// Takes the default plus one, or minus one if that passes the keyword's maximum: default 1 with
// maximum 1 gives 2, then 0. A maximum of zero or less sets no limit here.
#define VPR_OPT_INT(id, field, name, ...)                                        \
  {                                                                              \
    const IntKeyword *k = findIntKeyword(name);                                  \
    int v = def.field + 1;                                                       \
    if (k && k->maximum > 0 && v > k->maximum) v = def.field - 1;                \
    o.field = v;                                                                 \
  }
// Thirds have no finite binary or decimal form, so lost digits show up. Huge defaults are divided
// instead, since DBL_MAX * 4/3 would be infinite.
#define VPR_OPT_DBL(id, field, name, ...)                                             \
  o.field = def.field == 0.0 ? 1.0 / 3.0                                              \
                             : (def.field > 1e300 ? def.field / 3.0 : def.field * (4.0 / 3.0));
#define VPR_OPT_HIDDEN_INT(...)
#define VPR_OPT_HIDDEN_DBL(...)
#define VPR_OPT_STR(...)
#define VPR_OPT_NAMEONLY(...)
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
  // These follow the macro pass, which would otherwise overwrite them. They cover a sum needing 17
  // digits (0.30000000000000004), the smallest subnormal and a negative zero.
  o.feastol = 0.1 + 0.2;
  o.opttol = 5e-324;
  o.maxtime_real = -0.0;
  ASSERT_EQ(VPR_set_char_param(a.get(), 1047, dir), 0);  // outdir (validated: gets its '/')
  // The space checks that the reader takes the whole rest of the line as the value.
  ASSERT_EQ(VPR_set_char_param(a.get(), 1105, "run log.txt"), 0);
  ASSERT_EQ(VPR_set_char_param(a.get(), 1106, "solves.csv"), 0);
  ASSERT_EQ(VPR_set_char_param(a.get(), 1045, "/opt/blas/libblas.so"), 0);
  ASSERT_EQ(VPR_set_char_param(a.get(), 1048, "/opt/cplex/libcplex.so"), 0);
  ASSERT_EQ(VPR_set_char_param(a.get(), 1069, "/opt/plenor/libplnr.so"), 0);
  a->opt.tuner_optionsfile = strdup(tunerFile.path());
  ASSERT_EQ(a->opt.tuner, 1);

  ScratchFile f;
  ASSERT_EQ(VPR_save_param_file(a.get(), f.path()), 0);
  // The options the file does not hold keep their defaults in both contexts.
  const OptionValues &d = optionDefaults();
  // This must come after the save. Had the writer put a moved value into the file, b would load it
  // and differ from the default restored here.
  o.presolve_dbg = d.presolve_dbg;
  o.linsolver_inexact = d.linsolver_inexact;
  o.linsolver_inexacttol = d.linsolver_inexacttol;
  o.simplex_maxit = d.simplex_maxit;
  o.mip_knapsack_types = d.mip_knapsack_types;
  o.mip_knapsack_maxcuts = d.mip_knapsack_maxcuts;

  // EXPECT rather than ASSERT, so a failed load still reaches the rmdir below.
  EXPECT_EQ(VPR_load_param_file(b.get(), f.path()), 0);
  EXPECT_EQ(b->tunerFileLoaded, 1);  // tuner on with a tuner file named
  expectSameOptions(a->opt, b->opt);
  rmdir(dir);
}

TEST(OptionsWriter, EmptyTextsAreWrittenAsUnsetSoTheFileReadsBack) {
  CapturedContext a, b;
  ASSERT_EQ(VPR_set_char_param_by_name(a.get(), "outname", ""), 0);
  ASSERT_EQ(VPR_set_char_param_by_name(a.get(), "plenorlibname", ""), 0);
  // Confirms that the context holds an empty string and not null, so the save really meets that
  // case.
  ASSERT_STREQ(a->opt.outname, "");
  ScratchFile f;
  ASSERT_EQ(VPR_save_param_file(a.get(), f.path()), 0);
  EXPECT_TRUE(contains(f.read(), "\n#outname      .\n"));
  // Searched without a leading newline, so the name may not appear in a comment either.
  EXPECT_FALSE(contains(f.read(), "plenorlibname"));
  EXPECT_EQ(VPR_load_param_file(b.get(), f.path()), 0);
  EXPECT_EQ(b.take(), "");
}

TEST(OptionsWriter, RefusesNullPathAndReportsUnwritableFile) {
  CapturedContext c;
  EXPECT_EQ(VPR_save_param_file(c.get(), nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_save_param_file(nullptr, "/tmp/x"), VPR_RC_CONTEXT_INVALID);
  // The parent directory doesn't exist, so opening fails whatever the user's permissions.
  EXPECT_EQ(VPR_save_param_file(c.get(), "/nonexistent/dir/out.opt"), VPR_RC_FILE_OPEN_FAILURE);
  EXPECT_EQ(c.take(), "WARNING: Vorpex could not open file '/nonexistent/dir/out.opt' for output.\n");
}

}  // namespace
