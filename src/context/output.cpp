// The text sink and the output files: every text the system writes for the user goes through
// vpr_printf; every output file is opened through openOutputFile.
#include <dirent.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context/runtime.h"

// Longest text handed to the output callback (longer texts are cut).
static constexpr int VPR_PUTS_MAX = 1024;

int vpr_discard_puts(const char *, void *) { return 0; }

int vpr_printf(VPR_context *ctx, const char *format, ...) {
  if (ctx->opt.outlev == 0) return 0;
  if (ctx->putsCallback == vpr_discard_puts) return 0;  // nobody reads them: skip formatting
  va_list ap;
  if (ctx->putsCallback) {
    char buf[VPR_PUTS_MAX + 1];
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return ctx->putsCallback(buf, ctx->isModelApi ? ctx->putsUserParams : ctx->userParams);
  }
  // Screen and log file get the whole text: format it once into a buffer of the right size.
  char small[2048];
  va_start(ap, format);
  int len = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (len < 0) return 0;
  std::vector<char> big;
  const char *text = small;
  if ((size_t)len >= sizeof small) {
    big.resize((size_t)len + 1);
    va_start(ap, format);
    vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    text = big.data();
  }
  const int mode = ctx->opt.outmode;
  int toFile = 0, toScreen = 0;
  if ((mode == 1 || mode == 2) && ctx->logFile) {
    toFile = (int)fwrite(text, 1, (size_t)len, ctx->logFile);
  }
  if (mode == 0 || mode == 2) {
    toScreen = (int)fwrite(text, 1, (size_t)len, stdout);
  }
  if ((mode == 1 || mode == 2) && ctx->logFile) fflush(ctx->logFile);
  if (mode == 0 || mode == 2) fflush(stdout);
  // The smaller of the two counts, a stream that was not written counting 0 (so only outmode
  // both with an open log file gives a non-zero count; callers do not use it).
  return toFile < toScreen ? toFile : toScreen;
}

FILE *openOutputFile(VPR_context *ctx, const char *name, int useOutappend, int append) {
  const char *dir = ctx->opt.outdir ? ctx->opt.outdir : "";
  char *path = nullptr;
  size_t len = strlen(dir) + strlen(name);
  vpr_malloc_char(ctx, &path, len + 1);
  memcpy(path, dir, strlen(dir));
  memcpy(path + strlen(dir), name, strlen(name) + 1);
  bool appendMode = (useOutappend == 1 && ctx->opt.outappend == 1) || (useOutappend != 1 && append == 1);
  FILE *f = fopen(path, appendMode ? "a" : "w");
  if (!f) fprintf(stderr, "Error opening %s.\n", path);
  vpr_free_char(&path);
  if (f && appendMode && strncmp(name, "vdbg_", 5) == 0) {
    fputs("\n======================================================================\n", f);
  }
  return f;
}

void openPrintFile(VPR_context *ctx) {
  if (ctx->opt.outmode != 1 && ctx->opt.outmode != 2) return;
  if (ctx->opt.outlev == 0 || ctx->putsCallback || ctx->logFile) return;
  ctx->logFile = openOutputFile(ctx, ctx->opt.outname ? ctx->opt.outname : "vorpex.log", 1, -1);
  if (!ctx->logFile) {
    if (ctx->opt.outname)
      fprintf(stderr, "WARNING: Could not open file %s.\n", ctx->opt.outname);
    else
      fprintf(stderr, "WARNING: Could not open file vorpex.log.\n");
    fprintf(stderr, "         Output will be sent to the screen (outmode=%d).\n", 0);
    ctx->opt.outmode = 0;
  }
}

void closePrintFile(VPR_context *ctx) {
  if (ctx->logFile) {
    fclose(ctx->logFile);
    ctx->logFile = nullptr;
  }
}

void validateOutDir(VPR_context *ctx) {
  char *dir = ctx->opt.outdir;
  if (!dir) return;
  if (strcmp(dir, ".") == 0 || strcmp(dir, "./") == 0) {
    vpr_free_char(&ctx->opt.outdir);
    return;
  }
  errno = 0;
  DIR *d = opendir(dir);
  if (d) {
    closedir(d);
    size_t len = strlen(dir);
    if (len == 0 || dir[len - 1] != '/') {
      vpr_malloc_char(ctx, &ctx->opt.outdir, len + 2);
      ctx->opt.outdir[len] = '/';
      ctx->opt.outdir[len + 1] = '\0';
    }
    return;
  }
  int err = errno;
  vpr_printf(ctx, "WARNING: Could not find outdir '%s'.\n", dir);
  if (err == ENOENT)
    vpr_printf(ctx, "         Unix error = ENOENT (no such entry).\n");
  else if (err == ENOTDIR)
    vpr_printf(ctx, "         Unix error = ENOTDIR (not a directory).\n");
  else if (err == EACCES)
    vpr_printf(ctx, "         Unix error = EACCES (access denied).\n");
  else
    vpr_printf(ctx, "         Unix error = %d\n", err);
  vpr_printf(ctx, "         Output files will be in the current directory.\n");
  vpr_free_char(&ctx->opt.outdir);
}
