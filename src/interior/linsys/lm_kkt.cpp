// The limited-memory correction of the barrier KKT solves: lmKKTupdateWith (linalg) with the
// barrier's own KKT solve, which the linear-algebra layer below the algorithms cannot name.
#include "interior/linsys/kkt.h"

#include <algorithm>
#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "linalg/quasi_newton.h"

namespace {

// K0^-1 rhs through the barrier's KKT solve, without refinement and without the correction.
void barrierKktSolveNoCorrection(VPR_context *ctx, double *rhs, void *user) {
  (void)user;
  BarrierData &bar = ctx->ps.bar;
  std::vector<double> dx(std::max(bar.lmKKTRows, 1)), dl(std::max(bar.lmKKTRows, 1));
  std::vector<double> w1(dx.size()), w2(dx.size()), w3(dx.size());
  barrierKKTsolve(ctx, nullptr, dx.data(), dl.data(), rhs, w1.data(), w2.data(), w3.data(), 0, 1);
}

}  // namespace

void lmKKTupdate(VPR_context *ctx, const int *n, const int *lmsize, const int *lbfgsMDim,
                 const int *lmKKTLd, const int *lmKKTRows, const double *lbfgsS,
                 const double *lbfgsY, double *lbfgsM, double *lmKKTG, double *lmKKTV,
                 double *lmKKTZ, double *work, const double *sigma, int k, int oldest) {
  lmKKTupdateWith(ctx, n, lmsize, lbfgsMDim, lmKKTLd, lmKKTRows, lbfgsS, lbfgsY, lbfgsM, lmKKTG,
                  lmKKTV, lmKKTZ, work, sigma, k, oldest, barrierKktSolveNoCorrection, nullptr);
}
