/*
 * Creates, counts and releases the solver objects behind the LP solves. Clp models pass through
 * one create/delete pair that keeps a process-wide count, while lpPlenorInit starts the other
 * library and stores its two problem objects in the active-set data. lpReleaseModels empties the
 * slots of both back ends, so calling it twice does no harm.
 */
#include "lp/lp_layer.h"

#include <atomic>

#include "context/runtime.h"
#include "lp/clp_backend.h"
#include "lp/plenor_backend.h"

namespace {
std::atomic<long> liveModels{0};
}

void *lpClpNewModel() {
  LpClpModel *m = vprClpNewModel();
  if (m) liveModels++;
  return m;
}

void lpClpDeleteModel(void *model) {
  if (!model) return;
  vprClpDeleteModel(static_cast<LpClpModel *>(model));
  liveModels--;
}

long lpLiveModelCount() { return liveModels.load(); }

void lpReleaseModels(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  lpClpDeleteModel(as.clpModel);
  lpClpDeleteModel(as.clpModel2);
  as.clpModel = as.clpModel2 = nullptr;
  // Problem objects go before the library's own shutdown, which runs here only if at least one of
  // them exists.
  if (ctx->plnrFns[PLNR_init] && (as.plnrProb || as.plnrProb2)) {
    auto destroy = plnrFn<PlnrDestroyProb>(ctx, PLNR_destroyprob);
    if (as.plnrProb) destroy(as.plnrProb);
    if (as.plnrProb2) destroy(as.plnrProb2);
    plnrFn<PlnrFree>(ctx, PLNR_free)();
  }
  as.plnrProb = as.plnrProb2 = nullptr;
  // No CPLEX object is ever created (its binding always ends the solve).
  as.cplexEnv = as.cplexEnv2 = as.cplexLp = as.cplexLp2 = nullptr;
}

bool lpPlenorInit(VPR_context *ctx) {
  ActiveSetData &as = ctx->ps.as;
  as.plnrProb = as.plnrProb2 = nullptr;
  plenor_bind_check(ctx);  // -501 through the error exit when the library is not usable
  const int rc = plnrFn<PlnrInit>(ctx, PLNR_init)(nullptr);
  if (rc != 0) {
    if (ctx->opt.outlev > 0) {
      char text[1024] = {0};
      plnrFn<PlnrGetErrorMsg>(ctx, PLNR_geterrormsg)(text, sizeof text);
      // Keeps the text terminated even if the library fills the whole buffer.
      text[sizeof text - 1] = 0;
      fprintf(stderr, "Failed to initialize PLENOR library, error %d.\n%s\n", rc, text);
    }
    return false;
  }
  auto create = plnrFn<PlnrCreateProb>(ctx, PLNR_createprob);
  void *prob = nullptr;
  if (create(&prob) != 0 || !prob) {
    if (ctx->opt.outlev > 0) fprintf(stderr, "Failed to create PLENOR model.\n");
    // No problem object is stored yet, so lpReleaseModels would skip this shutdown.
    plnrFn<PlnrFree>(ctx, PLNR_free)();
    return false;
  }
  as.plnrProb = prob;
  prob = nullptr;
  if (create(&prob) != 0 || !prob) {
    if (ctx->opt.outlev > 0) fprintf(stderr, "Failed to create PLENOR model2.\n");
    // The first object is already in its slot, so this destroys it and shuts the library down.
    lpReleaseModels(ctx);
    return false;
  }
  as.plnrProb2 = prob;
  return true;
}
