// The mixed-integer SQP method: its record and the nested continuous solve on the same context.
#include <cstring>
#include <vector>

#include "mip/minlp.h"
#include "mip/misqp.h"

MISQPrecord *MISQPconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, MINLPrecord *minlp,
                            double *workLoBnds, double *workUpBnds) {
  MISQPrecord *rec = nullptr;
  vpr_malloc_typed(ctx, &rec, 1);
  rec->ctx = ctx;
  rec->minlp = minlp;
  rec->debugOn = debugOn;
  rec->debugFile = debugFile;
  rec->workLoBnds = workLoBnds;
  rec->workUpBnds = workUpBnds;
  return rec;
}

void MISQPdestruct(MISQPrecord *rec) {
  if (rec) vpr_free_typed(&rec);
}

namespace {

// Gives up the context mutex that the calling thread holds for the lifetime of the guard and
// takes it back at the end, the owner recorded again.
class MutexReleased {
 public:
  explicit MutexReleased(VPR_context *ctx) : ctx_(ctx) {
    __atomic_store_n(&ctx_->mutexOwner, (uint64_t)0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&ctx_->mutex);
  }
  ~MutexReleased() {
    pthread_mutex_lock(&ctx_->mutex);
    __atomic_store_n(&ctx_->mutexOwner, (uint64_t)pthread_self(), __ATOMIC_RELEASE);
  }
  MutexReleased(const MutexReleased &) = delete;
  MutexReleased &operator=(const MutexReleased &) = delete;

 private:
  VPR_context *ctx_;
};

}  // namespace

int MISQPsolve(MISQPrecord *rec, double *x, double *lambda, int evalStatus, double *obj,
               double *c, double *objGrad, double *jac, double *hess, double *hessVector,
               void *userParams) {
  (void)evalStatus, (void)objGrad, (void)jac, (void)hess, (void)hessVector;
  VPR_context *ctx = rec->ctx;
  OptionValues &o = ctx->opt;
  const int algorithm = o.algorithm, datacheck = o.datacheck, derivcheck = o.derivcheck,
            presolve = o.presolve;
  o.algorithm = 4;
  o.datacheck = 0;
  o.derivcheck = 0;
  o.maxtimecpu = o.mip_maxtimecpu;
  o.maxtime_real = o.mip_maxtimereal;
  ctx->isSolving = 0;
  ctx->solvePhase = 0;
  ctx->quietSetup = 1;
  ctx->ps.solveState = 0;
  // The driver hands over the context's own arrays; the nested solve copies its start point in
  // and its results out, so it works on copies of them (the copies never overlap).
  ProblemData &p = ctx->prob;
  const size_t n = p.n > 0 ? (size_t)p.n : 0, m = p.m > 0 ? (size_t)p.m : 0;
  std::vector<double> xs(x ? x : p.x, (x ? x : p.x) + n);
  std::vector<double> ls(n + m, 0.0);
  if (lambda && n + m) memcpy(ls.data(), lambda, (n + m) * sizeof(double));
  double f = 0.0;
  int rc;
  {
    MutexReleased unlocked(ctx);
    rc = VPR_solve(ctx, xs.data(), ls.data(), 0, &f, nullptr, nullptr, nullptr, nullptr, nullptr,
                   userParams);
  }
  // The mixed-integer solve goes on until its driver ends it.
  ctx->isSolving = 1;
  o.algorithm = algorithm;
  o.datacheck = datacheck;
  o.derivcheck = derivcheck;
  o.presolve = presolve;
  if (x && n) memcpy(x, xs.data(), n * sizeof(double));
  if (lambda && n + m) memcpy(lambda, ls.data(), (n + m) * sizeof(double));
  if (obj) *obj = f;
  if (c && c != p.c) VPR_get_constraint_values(ctx, c);
  return rc;
}
