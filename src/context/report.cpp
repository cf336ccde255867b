/*
 * Releases the CSV log stream held by the context.
 */
#include "context/report.h"

#include "context/runtime.h"

void closeCsvLog(VPR_context *ctx) {
  if (ctx->csvFile) {
    fclose(ctx->csvFile);
    // A repeated call then skips fclose.
    ctx->csvFile = nullptr;
  }
}
