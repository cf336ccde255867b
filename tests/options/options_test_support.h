// Shared helpers of the options tests: a context whose log is captured, and scratch files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "context/runtime.h"

// A context whose every text goes to a string instead of the screen.
class CapturedContext {
 public:
  explicit CapturedContext(int kind = 0) {
    ctx_ = kind ? VPR_new_puts_subproblem(&CapturedContext::sink, &log_, kind)
                : VPR_new_puts(&CapturedContext::sink, &log_);
  }
  ~CapturedContext() { VPR_free(&ctx_); }
  CapturedContext(const CapturedContext &) = delete;
  CapturedContext &operator=(const CapturedContext &) = delete;

  VPR_context *get() const { return ctx_; }
  // Marks the context as one of the model-building interface (whose output goes to the output
  // routine with the model's user pointer).
  void makeModelApi() {
    ctx_->isModelApi = 1;
    ctx_->putsUserParams = &log_;
  }
  VPR_context *operator->() const { return ctx_; }
  // The text printed since the last call, then forgotten.
  std::string take() {
    std::string s;
    s.swap(log_);
    return s;
  }

 private:
  static int sink(const char *text, void *user) {
    *static_cast<std::string *>(user) += text;
    return 0;
  }
  std::string log_;
  VPR_context *ctx_ = nullptr;
};

// A file with the given content, removed at the end of the scope.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string &content = "") {
    char name[] = "/tmp/vpr_options_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path_ = name;
    write(content);
  }
  ~ScratchFile() { remove(path_.c_str()); }
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;

  const char *path() const { return path_.c_str(); }
  void write(const std::string &content) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

// Writes pattern k into every option with storage, directly into the fields: integers
// default + k, doubles default * (k + 1) + k, strings "p<k>-<name>".
inline void fillPattern(VPR_context *ctx, int k) {
  const OptionValues &d = optionDefaults();
  OptionValues &o = ctx->opt;
  auto text = [k](const char *name) { return "p" + std::to_string(k) + "-" + name; };
#define VPR_OPT_INT(id, field, name, ...) o.field = d.field + k;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) o.field = d.field + k;
#define VPR_OPT_DBL(id, field, name, ...) o.field = d.field * (k + 1) + k;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) o.field = d.field * (k + 1) + k;
#define VPR_OPT_STR(id, field, name, ...) vpr_strdup(ctx, &o.field, text(name).c_str());
#define VPR_OPT_NAMEONLY(...)
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
}

// |a-b| <= tol*max(1,|a|,|b|)
inline bool closeTo(double a, double b, double tol = 1e-15) {
  double scale = std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= tol * scale;
}
