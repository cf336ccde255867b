// Captures what the library writes to standard output or standard error during a test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace test_support {

class CaptureFd {
 public:
  CaptureFd(FILE *stream, int fd) : stream_(stream), fd_(fd) {
    fflush(stream_);
    tmp_ = tmpfile();
    saved_ = dup(fd_);
    dup2(fileno(tmp_), fd_);
  }
  // Whatever was not taken (test failure messages among it) goes to the real stream.
  ~CaptureFd() {
    std::string rest = take();
    restore();
    if (!rest.empty()) fwrite(rest.data(), 1, rest.size(), stream_);
    if (tmp_) fclose(tmp_);
  }
  // Returns everything written since the last take and keeps capturing.
  std::string take() {
    fflush(stream_);
    std::string out;
    long end = ftell(tmp_);
    fseek(tmp_, 0, SEEK_END);
    end = ftell(tmp_);
    out.resize((size_t)(end - pos_));
    fseek(tmp_, pos_, SEEK_SET);
    if (!out.empty()) {
      size_t got = fread(&out[0], 1, out.size(), tmp_);
      out.resize(got);
    }
    pos_ = end;
    fseek(tmp_, 0, SEEK_END);
    return out;
  }
  void restore() {
    if (saved_ >= 0) {
      fflush(stream_);
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
  }

 private:
  FILE *stream_;
  int fd_;
  FILE *tmp_ = nullptr;
  int saved_ = -1;
  long pos_ = 0;
};

struct CaptureStdout : CaptureFd {
  CaptureStdout() : CaptureFd(stdout, 1) {}
};
struct CaptureStderr : CaptureFd {
  CaptureStderr() : CaptureFd(stderr, 2) {}
};

}  // namespace test_support
