// Fuzz target: the options-file reader on arbitrary bytes, then the checks, listing and writer
// on whatever options it left.
#include "fuzz_support.h"
#include "options/options_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = openBytes(data, size);
  if (!f) return 0;
  VPR_context *ctx = VPR_new_puts(&discardText, nullptr);
  if (ctx) {
    int tunerFileNamed = 0;
    VPR_load_param_filep(ctx, f, OPTFILE_OPTIONS, &tunerFileNamed);
    exerciseOptions(ctx);
    VPR_free(&ctx);
  }
  fclose(f);
  return 0;
}
