// Fuzz target: the tuner options file reader on arbitrary bytes; the tuning set it builds must
// stay within its slots and the options it read over must come back.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "options/tuner_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = openBytes(data, size);
  if (!f) return 0;
  VPR_context *ctx = VPR_new_puts(&discardText, nullptr);
  if (ctx) {
    // lmsize is tuned only with the limited-memory Hessian: let half the inputs reach it.
    if (data[0] & 1) ctx->opt.hessopt = 6;
    const int algorithmBefore = ctx->opt.algorithm;
    if (vprLoadTunerStream(ctx, f, "fuzz.tuner") != VPR_RC_MEMORY_EXHAUSTED) {
      const TuningSet &t = ctx->tuning;
      if (t.tunerNumOptions < 0 || t.tunerNumOptions > VPR_TUNER_MAX_OPTIONS) abort();
      for (int k = 0; k < t.tunerNumOptions; k++) {
        if (t.tunerValueCount[k] < 0 || t.tunerValueCount[k] > VPR_TUNER_MAX_VALUES) abort();
        if (strnlen(t.tunerOptionName[k], VPR_TUNER_NAME_SIZE) == VPR_TUNER_NAME_SIZE) abort();
      }
      if (ctx->opt.algorithm != algorithmBefore) abort();
    }
    exerciseOptions(ctx);
    VPR_free(&ctx);
  }
  fclose(f);
  return 0;
}
