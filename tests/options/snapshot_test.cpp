// The option snapshot (store, change, restore) and the propagation of non-default options.
#include <cstring>
#include <set>
#include <string>

#include "options/options_snapshot.h"
#include "options_test_support.h"

namespace {

// For every option with storage: expects the value of `a` when its name is in fromB is false,
// of `b` otherwise.
void expectOptionsFrom(const OptionValues &got, const OptionValues &a, const OptionValues &b,
                       const std::set<std::string> &fromB) {
  auto want = [&](const char *name) -> const OptionValues & { return fromB.count(name) ? b : a; };
#define VPR_OPT_INT(id, field, name, ...) EXPECT_EQ(got.field, want(name).field) << name;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) EXPECT_EQ(got.field, want(name).field) << name;
#define VPR_OPT_DBL(id, field, name, ...) EXPECT_EQ(got.field, want(name).field) << name;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) EXPECT_EQ(got.field, want(name).field) << name;
#define VPR_OPT_STR(id, field, name, ...)                                                  \
  {                                                                                        \
    const char *x = got.field, *y = want(name).field;                                     \
    EXPECT_TRUE((!x && !y) || (x && y && !strcmp(x, y))) << name << ": " << (x ? x : "(unset)") \
                                                         << " vs " << (y ? y : "(unset)"); \
  }
#define VPR_OPT_NAMEONLY(...)
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
}

// A copy of a context's options that owns its strings.
struct OptionsCopy {
  OptionValues v{};
  explicit OptionsCopy(const OptionValues &from) : v(from) {
#define VPR_OPT_STR(id, field, name, ...) v.field = from.field ? strdup(from.field) : nullptr;
#define VPR_OPT_INT(...)
#define VPR_OPT_HIDDEN_INT(...)
#define VPR_OPT_DBL(...)
#define VPR_OPT_HIDDEN_DBL(...)
#define VPR_OPT_NAMEONLY(...)
#include "options/option_catalogue.def"
#undef VPR_OPT_STR
  }
  ~OptionsCopy() {
#define VPR_OPT_STR(id, field, name, ...) free(v.field);
#include "options/option_catalogue.def"
#undef VPR_OPT_STR
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_NAMEONLY
  }
  OptionsCopy(const OptionsCopy &) = delete;
  OptionsCopy &operator=(const OptionsCopy &) = delete;
};

TEST(OptionsSnapshot, RestoresEverySnapshotOptionAndOnlyThose) {
  CapturedContext c;
  fillPattern(c.get(), 1);
  const OptionsCopy before(c->opt);
  OptionsRecord *record = nullptr;
  storeOptions(c.get(), &record);
  ASSERT_NE(record, nullptr);

  // Change everything, strings included (the old texts are released).
  fillPattern(c.get(), 2);
  const OptionsCopy changed(c->opt);
  copyOptions(c.get(), record);
  expectOptionsFrom(c->opt, before.v, changed.v,
                    {"mip_intvar_strategy", "mip_relaxable", "simplex_maxit"});
  // The context owns its texts: releasing the record leaves them intact.
  EXPECT_NE(c->opt.outname, record->outname);
  freeOptionsRecord(&record);
  EXPECT_EQ(record, nullptr);
  EXPECT_STREQ(c->opt.outname, "p1-outname");
}

TEST(OptionsSnapshot, RecordOutlivesChangesOfTheContextStrings) {
  CapturedContext c;
  ASSERT_EQ(VPR_set_char_param(c.get(), 1105, "first.log"), 0);
  OptionsRecord *record = nullptr;
  storeOptions(c.get(), &record);
  ASSERT_EQ(VPR_set_char_param(c.get(), 1105, "second.log"), 0);  // releases "first.log"
  ASSERT_EQ(VPR_set_char_param(c.get(), 1106, "later.csv"), 0);
  EXPECT_STREQ(record->outname, "first.log");
  copyOptions(c.get(), record);
  EXPECT_STREQ(c->opt.outname, "first.log");
  EXPECT_EQ(c->opt.out_csvname, nullptr);
  // Storing again into the same record replaces its texts.
  ASSERT_EQ(VPR_set_char_param(c.get(), 1047, "/"), 0);
  storeOptions(c.get(), &record);
  EXPECT_STREQ(record->outdir, "/");
  freeOptionsRecord(&record);
  freeOptionsRecord(&record);  // a cleared slot is left alone
}

// The options that copyNondefaultOptions never copies.
const std::set<std::string> kNeverCopied = {
    "ma_outsub",          "mip_nodealg",      "tuner_optionsfile", "par_numthreads",
    "par_concurrent_evals", "par_blasnumthreads", "par_lsnumthreads", "par_msnumthreads"};

TEST(OptionsPropagation, DefaultSourceCopiesNothing) {
  CapturedContext src, dst;
  fillPattern(dst.get(), 1);
  const OptionsCopy before(dst->opt);
  EXPECT_EQ(copyNondefaultOptions(src.get(), dst.get()), 0);
  expectOptionsFrom(dst->opt, before.v, before.v, {});

  // With multistart on, ms_maxsolves is copied even at its default.
  src->opt.ms_enable = 1;
  EXPECT_EQ(copyNondefaultOptions(src.get(), dst.get()), 0);
  EXPECT_EQ(dst->opt.ms_enable, 1);
  EXPECT_EQ(dst->opt.ms_maxsolves, 0);
  EXPECT_EQ(dst->opt.ms_seed, before.v.ms_seed);
}

TEST(OptionsPropagation, CopiesExactlyTheNonDefaultOptionsOfTheGroups) {
  char dir[] = "/tmp/vpr_copydir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  CapturedContext src, dst;
  fillPattern(src.get(), 2);
  src->opt.ms_enable = 1;
  src->opt.act_lpsolver = 3;  // plenor: its library name goes along, the CPLEX one does not
  ASSERT_EQ(VPR_set_char_param(src.get(), 1047, dir), 0);
  fillPattern(dst.get(), 1);
  const OptionsCopy dstBefore(dst->opt);

  EXPECT_EQ(copyNondefaultOptions(src.get(), dst.get()), 0);
  std::set<std::string> keep = kNeverCopied;
  keep.insert("cplexlibname");
  expectOptionsFrom(dst->opt, src->opt, dstBefore.v, keep);
  rmdir(dir);
}

TEST(OptionsPropagation, ConditionalOptions) {
  CapturedContext src, dst;
  // cplexlibname follows only the CPLEX back end.
  ASSERT_EQ(VPR_set_char_param(src.get(), 1048, "/opt/libcplex.so"), 0);
  EXPECT_EQ(copyNondefaultOptions(src.get(), dst.get()), 0);
  EXPECT_EQ(dst->opt.cplexlibname, nullptr);
  src->opt.act_lpsolver = 2;
  EXPECT_EQ(copyNondefaultOptions(src.get(), dst.get()), 0);
  EXPECT_STREQ(dst->opt.cplexlibname, "/opt/libcplex.so");

  // feastolabs at 1e-3 is copied from a mixed-integer source only (its nodes default to 1e-6).
  CapturedContext node(1);
  EXPECT_EQ(node->opt.feastolabs, 1e-6);
  EXPECT_EQ(copyNondefaultOptions(src.get(), node.get()), 0);
  EXPECT_EQ(node->opt.feastolabs, 1e-6);
  src->isMip = 1;
  EXPECT_EQ(copyNondefaultOptions(src.get(), node.get()), 0);
  EXPECT_EQ(node->opt.feastolabs, 1e-3);

  // Output names do not open a log file by themselves.
  VPR_context *plain = VPR_new();
  CapturedContext out;
  out->opt.outlev = 0;
  ASSERT_EQ(VPR_set_char_param(out.get(), 1105, "sub.log"), 0);
  ASSERT_EQ(VPR_set_char_param(out.get(), 1047, "/tmp"), 0);
  EXPECT_EQ(copyNondefaultOptions(out.get(), plain), 0);
  EXPECT_STREQ(plain->opt.outname, "sub.log");
  EXPECT_STREQ(plain->opt.outdir, "/tmp/");
  EXPECT_EQ(plain->logFile, nullptr);
  VPR_free(&plain);
}

TEST(OptionsPropagation, ParallelOptions) {
  CapturedContext src, dst;
  EXPECT_EQ(copyNondefaultParallelOptions(src.get(), dst.get()), 0);
  EXPECT_EQ(dst->opt.par_numthreads, 1);
  src->opt.par_concurrent_evals = 0;
  src->opt.par_numthreads = 4;
  src->opt.par_blasnumthreads = 2;
  src->opt.par_lsnumthreads = 3;
  src->opt.par_msnumthreads = 5;
  EXPECT_EQ(copyNondefaultParallelOptions(src.get(), dst.get()), 0);
  EXPECT_EQ(dst->opt.par_concurrent_evals, 0);
  EXPECT_EQ(dst->opt.par_numthreads, 4);
  EXPECT_EQ(dst->opt.par_blasnumthreads, 2);
  EXPECT_EQ(dst->opt.par_lsnumthreads, 3);
  EXPECT_EQ(dst->opt.par_msnumthreads, 5);
}

}  // namespace
