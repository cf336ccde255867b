// Shared parts of the fuzz targets: a context whose output is discarded, and a stream over the
// fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "context/runtime.h"
#include "options/options_echo.h"
#include "options/validation.h"

inline int discardText(const char *, void *) { return 0; }

// The bytes as a read-only stream (NULL for an empty input, which fmemopen refuses).
inline FILE *openBytes(const uint8_t *data, size_t size) {
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t *>(data), size, "r");
}

// Whatever the file left in the options must survive the checks, the listing and the writer.
inline void exerciseOptions(VPR_context *ctx) {
  VPR_save_param_file(ctx, "/dev/null");
  chkspecs(ctx);
  chkspecdependencies(ctx);
  printOptions(ctx);
  printMinlpOptions(ctx);
}
