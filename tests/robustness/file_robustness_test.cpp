// Options files: lines longer than any buffer, and read and write errors.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/runtime.h"
#include "robustness/robustness_support.h"

using namespace robustness;

namespace {

// A file or directory removed at the end of the test.
struct Scratch {
  // Stays empty when the file or directory could not be set up, which is why each test asserts on
  // it before using it.
  std::string path;
  explicit Scratch(const std::string &text) {
    // mkstemp and mkdtemp overwrite the X characters with a unique name, so this must be a
    // writable array, and test runs in parallel do not collide.
    char name[] = "/tmp/vpr_robust_file_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      // A partial write counts as a failure, so no test runs on a truncated options file.
      if (write(fd, text.data(), text.size()) == (ssize_t)text.size()) path = name;
      close(fd);
    }
  }
  Scratch() {
    char name[] = "/tmp/vpr_robust_dir_XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~Scratch() {
    // remove deletes a file as well as an empty directory, so one call serves both constructors. A
    // directory that still holds something would stay behind.
    if (!path.empty()) remove(path.c_str());
  }
};

int intOption(VPR_context *ctx, int id) {
  // The getter's return code is not looked at. If it fails, this value comes back, and no test
  // here expects it.
  int v = -12345;
  VPR_get_int_param(ctx, id, &v);
  return v;
}

// ---------------------------------------------------------------------------------------------
// A line is one line, however long
// ---------------------------------------------------------------------------------------------
TEST(LongLines, ACommentLineLongerThanAnyBufferStaysAComment) {
  // With 1021 fill characters the "# " prefix brings the text before "maxit 5" to 1023, exactly
  // what fgets takes into a 1024-byte buffer. A reader that treats each such piece as a line would
  // then see "maxit 5" as an option. The longer fills do the same to larger buffers.
  for (size_t fill : {1021u, 5000u, 100000u}) {
    SCOPED_TRACE(fill);
    User user;
    Owned c(VPR_new_puts(appendLog, &user));
    const int before = intOption(c.ctx, VPR_PARAM_MAXIT);
    Scratch f("# " + std::string(fill, 'c') + "maxit 5\nfeastol 0.5\n");
    ASSERT_FALSE(f.path.empty());
    EXPECT_EQ(VPR_load_param_file(c.ctx, f.path.c_str()), 0);
    EXPECT_EQ(intOption(c.ctx, VPR_PARAM_MAXIT), before);
    double feastol = 0;
    VPR_get_double_param(c.ctx, VPR_PARAM_FEASTOL, &feastol);
    // The option on the next line must still take effect, so skipping the comment may not swallow
    // more than its own line.
    EXPECT_EQ(feastol, 0.5);
    EXPECT_EQ(user.log, "");
  }
}

TEST(LongLines, ALongValueIsTakenWholeAndTheLinesAreCountedAsWritten) {
  User user;
  Owned c(VPR_new_puts(appendLog, &user));
  const std::string name(3000, 'n');
  Scratch f("outname " + name + "\nmaxit 4\nbogus 1\n");
  ASSERT_FALSE(f.path.empty());
  EXPECT_EQ(VPR_load_param_file(c.ctx, f.path.c_str()), VPR_RC_OPTION_INVALID);
  // Checked with ASSERT because building a std::string from a null pointer is undefined.
  ASSERT_NE(c.ctx->opt.outname, nullptr);
  EXPECT_EQ(std::string(c.ctx->opt.outname), name);
  EXPECT_EQ(intOption(c.ctx, VPR_PARAM_MAXIT), 4);
  EXPECT_TRUE(contains(user.log, "VPR_load_param_file found unknown token 'bogus', line 3\n"))
      << user.log;
}

TEST(LongLines, TheLastLineNeedsNoNewline) {
  User user;
  Owned c(VPR_new_puts(appendLog, &user));
  Scratch f("maxit 6");
  ASSERT_FALSE(f.path.empty());
  EXPECT_EQ(VPR_load_param_file(c.ctx, f.path.c_str()), 0);
  EXPECT_EQ(intOption(c.ctx, VPR_PARAM_MAXIT), 6);
}

// ---------------------------------------------------------------------------------------------
// Read and write errors
// ---------------------------------------------------------------------------------------------
TEST(FileErrors, ADirectoryIsNotAnOptionsFile) {
  // On Linux, fopen can open a directory for reading and only the read fails, so a successful open
  // does not prove that the path is a file.
  Scratch dir;
  ASSERT_FALSE(dir.path.empty());
  {
    User user;
    Owned c(VPR_new_puts(appendLog, &user));
    EXPECT_EQ(VPR_load_param_file(c.ctx, dir.path.c_str()), VPR_RC_FILE_OPEN_FAILURE);
    EXPECT_EQ(user.log, "ERROR: Vorpex could not open file '" + dir.path + "' for input.\n");
  }
  {
    User user;
    Owned c(VPR_new_puts(appendLog, &user));
    // The tuner file gets the same return code, but its message is a warning where the options
    // file reports an error.
    EXPECT_EQ(VPR_load_tuner_file(c.ctx, dir.path.c_str()), VPR_RC_FILE_OPEN_FAILURE);
    EXPECT_EQ(user.log, "WARNING: Vorpex could not open file '" + dir.path + "' for input.\n");
    EXPECT_EQ(c.ctx->tunerFileLoaded, 0);
  }
}

TEST(FileErrors, AReadErrorIsReported) {
  // Reading this file fails at once with an I/O error although opening it succeeds.
  const char *unreadable = "/proc/self/mem";
  // Tries the file first, because the test means something only where the open succeeds and the
  // read fails; elsewhere it is skipped.
  FILE *probe = fopen(unreadable, "r");
  if (!probe) GTEST_SKIP() << unreadable << " cannot be opened here";
  char byte;
  // fread also returns 0 at the end of an empty file; ferror is what tells an error from that.
  const bool readFails = fread(&byte, 1, 1, probe) == 0 && ferror(probe);
  fclose(probe);
  if (!readFails) GTEST_SKIP() << unreadable << " can be read here";
  {
    User user;
    Owned c(VPR_new_puts(appendLog, &user));
    // Open and read failures share one code, so only the message tells them apart.
    EXPECT_EQ(VPR_load_param_file(c.ctx, unreadable), VPR_RC_FILE_OPEN_FAILURE);
    EXPECT_EQ(user.log, std::string("ERROR: Vorpex could not read file '") + unreadable + "'.\n");
  }
  {
    User user;
    Owned c(VPR_new_puts(appendLog, &user));
    EXPECT_EQ(VPR_load_tuner_file(c.ctx, unreadable), VPR_RC_FILE_OPEN_FAILURE);
    EXPECT_EQ(user.log, std::string("WARNING: Vorpex could not read file '") + unreadable + "'.\n");
    EXPECT_EQ(c.ctx->tunerFileLoaded, 0);
    // A tuner file that could not be read must not be recorded as the one in use either.
    EXPECT_EQ(c.ctx->opt.tuner_optionsfile, nullptr);
  }
}

TEST(FileErrors, WritingToAFullDeviceIsReported) {
  // Opening this device works, but writing to it fails for lack of space. Since stdio buffers
  // output, the failure may appear only when the buffer is flushed or the file closed, so checking
  // the individual writes is not enough.
  const char *full = "/dev/full";
  struct stat st;
  if (stat(full, &st) != 0) GTEST_SKIP() << full << " does not exist here";
  User user;
  Owned c(VPR_new_puts(appendLog, &user));
  EXPECT_EQ(VPR_save_param_file(c.ctx, full), VPR_RC_FILE_OPEN_FAILURE);
  EXPECT_EQ(user.log, std::string("WARNING: Vorpex could not write file '") + full + "'.\n");
}

TEST(FileErrors, AWrittenFileReadsBack) {
  // The checks of the writer do not refuse a good file: it is written whole and reads back.
  User user;
  Owned c(VPR_new_puts(appendLog, &user));
  ASSERT_EQ(VPR_set_int_param(c.ctx, VPR_PARAM_MAXIT, 77), 0);
  // An empty file is created just to reserve a unique name that is removed afterwards; the save
  // then fills it.
  Scratch f("");
  ASSERT_FALSE(f.path.empty());
  EXPECT_EQ(VPR_save_param_file(c.ctx, f.path.c_str()), 0);
  User other;
  // The file is loaded into a second context, so the value 77 can only have come from the file.
  Owned d(VPR_new_puts(appendLog, &other));
  EXPECT_EQ(VPR_load_param_file(d.ctx, f.path.c_str()), 0);
  EXPECT_EQ(intOption(d.ctx, VPR_PARAM_MAXIT), 77);
  EXPECT_EQ(user.log, "");
}

}  // namespace
