// Length of the MA27 factor arrays of the augmented or KKT matrix, read by the factorization
// after it has grown one of them.
#include "context/context.h"
#include "factor/ma27.h"
#include "interior/linsys/kkt.h"
#include "interior/linsys/linsys_common.h"

long long barrierMa27Length(VPR_context *ctx, long long selector, int isInt) {
  const BarrierLinSys &L = ctx->ps.bar.lin;
  if (isInt) return selector == LINSYS_AUG ? L.augLifact : L.kktLifact;
  return selector == LINSYS_AUG ? L.augLfact : L.kktLfact;
}
