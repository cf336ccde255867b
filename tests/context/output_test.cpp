// The text sink and the output files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "test_support/capture.h"

namespace {

// Returns an empty string for a missing file as well as for an empty one. Call it once the writer
// has closed the file, since buffered text may not be on disk before that.
std::string readFile(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Keeps one entry per callback call, so a test can check how often the sink was called as well as
// what it received.
struct PutsLog {
  std::vector<std::string> texts;
  void *lastUser = nullptr;
};

// The result 17 is unrelated to the text length, which lets a test recognise the callback's own
// return value when vpr_printf passes it on.
int putsCollect(const char *text, void *user) {
  auto *log = static_cast<PutsLog *>(user);
  log->texts.emplace_back(text);
  log->lastUser = user;
  return 17;
}

// A fresh directory per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, hence the writable array. The old directory is
  // saved before chdir, and from then on relative file names land in the fresh one.
  void SetUp() override {
    char tmpl[] = "/tmp/vpr_out_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(getcwd(oldCwd, sizeof oldCwd), oldCwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  // Steps out of the directory before deleting it; if that fails, the assertion returns and
  // nothing is removed.
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir;
  char oldCwd[4096];
};

}  // namespace

TEST(TextSink, CallbackGetsAtMost1024CharactersScreenGetsAll) {
  PutsLog log;
  VPR_context *ctx = VPR_new_puts(putsCollect, &log);
  ctx->userParams = &log;
  std::string big(2000, 'a');
  // Index 1023 is the 1024th character, so a text of length 1024 ending in 'b' proves that the
  // first 1024 characters were kept.
  big[1023] = 'b';
  EXPECT_EQ(vpr_printf(ctx, "%s", big.c_str()), 17);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0].size(), 1024u);
  EXPECT_EQ(log.texts[0].back(), 'b');
  EXPECT_EQ(log.lastUser, &log);
  // outmode both with a callback: nothing reaches the screen.
  test_support::CaptureStdout out;
  // Written straight into the record, because VPR_set_int_param would also open a log file.
  ctx->opt.outmode = 2;
  vpr_printf(ctx, "once\n");
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(log.texts.back(), "once\n");
  // Without a callback the screen gets the whole text. The result is the smaller of the counts
  // written to the log file and to the screen, an unwritten stream counting 0.
  ctx->putsCallback = nullptr;
  ctx->opt.outmode = 0;
  // The screen counts 2000 characters and the unopened log file 0, so the smaller count is 0
  // although the whole text was shown.
  EXPECT_EQ(vpr_printf(ctx, "%s", big.c_str()), 0);
  EXPECT_EQ(out.take(), big);
  ctx->opt.outmode = 2;  // both, but no log file is open
  EXPECT_EQ(vpr_printf(ctx, "%s", "seven\n"), 0);
  EXPECT_EQ(out.take(), "seven\n");
  VPR_free(&ctx);
}

TEST(TextSink, ModelContextsPassTheirOwnUserPointer) {
  PutsLog log, other;
  VPR_context *ctx = VPR_new_puts(putsCollect, &log);
  ctx->isModelApi = 1;
  // With isModelApi set, the callback must receive putsUserParams in place of userParams; two
  // separate logs show which one was used.
  ctx->putsUserParams = &other;
  ctx->userParams = &log;
  vpr_printf(ctx, "x");
  EXPECT_EQ(other.texts.size(), 1u);
  EXPECT_TRUE(log.texts.empty());
  VPR_free(&ctx);
}

TEST(TextSink, OutlevZeroPrintsNothing) {
  PutsLog log;
  VPR_context *ctx = VPR_new_puts(putsCollect, &log);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  // The result is 0 and not the callback's 17, so the text is dropped before the callback is
  // reached.
  EXPECT_EQ(vpr_printf(ctx, "hidden %d\n", 1), 0);
  EXPECT_TRUE(log.texts.empty());
  VPR_free(&ctx);
}

TEST_F(TempDir, LogFileModes) {
  VPR_context *ctx = VPR_new();
  test_support::CaptureStdout out;
  // outmode file with no log file: texts are dropped.
  ctx->opt.outmode = 1;
  vpr_printf(ctx, "dropped\n");
  // Setting outmode opens the log file, named vorpex.log by default.
  VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 1);
  ASSERT_NE(ctx->logFile, nullptr);
  vpr_printf(ctx, "to file\n");
  // Going from file to both must not truncate the log: the first line is still expected in it
  // after the free.
  VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 2);
  // Both streams take the 8 characters of "to both\n", so the smaller count is 8.
  EXPECT_EQ(vpr_printf(ctx, "to both\n"), 8);
  EXPECT_EQ(out.take(), "to both\n");
  VPR_free(&ctx);
  EXPECT_EQ(readFile("vorpex.log"), "to file\nto both\n");
  // A named log file in outdir, appended to when outappend is 1.
  ASSERT_EQ(mkdir("logs", 0755), 0);
  // Each round uses a new context on the same file, so the second one must append to what the
  // first left behind.
  for (int round = 0; round < 2; round++) {
    ctx = VPR_new();
    VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, "logs");
    // The stored directory gets a closing slash, so "logs" and "logs/" end up the same.
    EXPECT_STREQ(ctx->opt.outdir, "logs/");
    VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "run.log");
    VPR_set_int_param(ctx, VPR_PARAM_OUTAPPEND, 1);
    // Set last, since this call opens the file using the directory, name and append setting in
    // force at that moment.
    VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 1);
    vpr_printf(ctx, "round %d\n", round);
    VPR_free(&ctx);
  }
  EXPECT_EQ(readFile("logs/run.log"), "round 0\nround 1\n");
  // Overwrite by default.
  ctx = VPR_new();
  VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, "logs/");
  EXPECT_STREQ(ctx->opt.outdir, "logs/");
  VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "run.log");
  VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 1);
  vpr_printf(ctx, "fresh\n");
  VPR_free(&ctx);
  EXPECT_EQ(readFile("logs/run.log"), "fresh\n");
}

TEST_F(TempDir, RaisingOutlevFromZeroOpensTheLog) {
  VPR_context *ctx = VPR_new();
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 1);
  // At outlev 0 there is nothing to write, so no file is opened yet; raising outlev later must
  // make up for it.
  EXPECT_EQ(ctx->logFile, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 4);
  EXPECT_NE(ctx->logFile, nullptr);
  VPR_free(&ctx);
}

TEST_F(TempDir, LogFileThatCannotBeOpenedFallsBackToScreen) {
  VPR_context *ctx = VPR_new();
  test_support::CaptureStderr err;
  VPR_set_char_param(ctx, VPR_PARAM_OUTNAME, "no/such/dir/x.log");
  VPR_set_int_param(ctx, VPR_PARAM_OUTMODE, 1);
  // Falling back to 0 keeps later texts visible; in file mode without an open file they would be
  // dropped.
  EXPECT_EQ(ctx->opt.outmode, 0);
  EXPECT_EQ(err.take(),
            "Error opening no/such/dir/x.log.\n"
            "WARNING: Could not open file no/such/dir/x.log.\n"
            "         Output will be sent to the screen (outmode=0).\n");
  VPR_free(&ctx);
}

TEST_F(TempDir, OutdirValidation) {
  VPR_context *ctx = VPR_new();
  test_support::CaptureStdout out;
  VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, ".");
  // The current directory is stored as nullptr for both spellings. Neither may warn, which the
  // take() after the "missing" case also checks, as it expects that one warning alone.
  EXPECT_EQ(ctx->opt.outdir, nullptr);
  VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, "./");
  EXPECT_EQ(ctx->opt.outdir, nullptr);
  VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, "missing");
  EXPECT_EQ(ctx->opt.outdir, nullptr);
  EXPECT_EQ(out.take(),
            "WARNING: Could not find outdir 'missing'.\n"
            "         Unix error = ENOENT (no such entry).\n"
            "         Output files will be in the current directory.\n");
  { std::ofstream f("plainfile"); f << "x"; }
  // The path runs through a regular file, so the system reports ENOTDIR where a plain missing name
  // gives ENOENT.
  VPR_set_char_param(ctx, VPR_PARAM_OUTDIR, "plainfile/sub");
  EXPECT_EQ(out.take(),
            "WARNING: Could not find outdir 'plainfile/sub'.\n"
            "         Unix error = ENOTDIR (not a directory).\n"
            "         Output files will be in the current directory.\n");
  VPR_free(&ctx);
}

TEST_F(TempDir, DebugFilesInAppendModeStartWithSeparator) {
  VPR_context *ctx = VPR_new();
  // Opening a file can leave through the error exit when an allocation fails, so the calls run
  // under vpr_guard, which turns that into a return code.
  int rc = vpr_guard(ctx, [&] {
    // The last argument is 1 to append and 0 to overwrite. This first round's text and separator
    // vanish when the file is overwritten below.
    FILE *f = openOutputFile(ctx, "vdbg_test.log", 0, 1);
    EXPECT_NE(f, nullptr);
    fputs("first\n", f);
    fclose(f);
    f = openOutputFile(ctx, "vdbg_test.log", 0, 0);  // overwrite: no separator
    fputs("second\n", f);
    fclose(f);
    f = openOutputFile(ctx, "plain.log", 0, 1);  // not a debug file: no separator
    fclose(f);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile("vdbg_test.log"), "second\n");
  EXPECT_EQ(readFile("plain.log"), "");
  rc = vpr_guard(ctx, [&] {
    FILE *f = openOutputFile(ctx, "vdbg_test.log", 0, 1);
    fclose(f);
    return 0;
  });
  // The separator is a blank line and 70 equals signs, written on opening, before the caller adds
  // any text of its own.
  EXPECT_EQ(readFile("vdbg_test.log"),
            "second\n\n" + std::string(70, '=') + "\n");
  VPR_free(&ctx);
}
