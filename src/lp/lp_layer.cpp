#include "lp/lp_layer.h"

#include <atomic>

#include "context/runtime.h"
#include "lp/clp_backend.h"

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
  // The Plenor and CPLEX back ends are never bound in this build: nothing else is created.
  as.plnrProb = as.plnrProb2 = nullptr;
  as.cplexEnv = as.cplexEnv2 = as.cplexLp = as.cplexLp2 = nullptr;
}
