// Maps between the application and the internal problem.
#include "transform/transform_maps.h"

#include <cstring>

#include "context/runtime.h"

// The internal problem minimizes: a maximization changes the sign of the objective and of the
// multipliers on the way in and back on the way out.
void presolveTransform(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const double sign = p.objGoal == 1 ? -1.0 : 1.0;
  if (t.xInternal && p.x) memcpy(t.xInternal, p.x, (size_t)t.nInternal * sizeof(double));
  if (t.cInternal && p.c) memcpy(t.cInternal, p.c, (size_t)t.mInternal * sizeof(double));
  const long long nm = (long long)t.mInternal + t.nInternal;
  if (t.lambdaInternal && p.lambda)
    for (long long i = 0; i < nm; i++) t.lambdaInternal[i] = sign * p.lambda[i];
  t.objInternal = sign * p.obj;
}

void presolveUntransform(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const double sign = p.objGoal == 1 ? -1.0 : 1.0;
  if (t.xInternal && p.x) memcpy(p.x, t.xInternal, (size_t)t.nInternal * sizeof(double));
  if (t.cInternal && p.c) memcpy(p.c, t.cInternal, (size_t)t.mInternal * sizeof(double));
  const long long nm = (long long)t.mInternal + t.nInternal;
  if (t.lambdaInternal && p.lambda)
    for (long long i = 0; i < nm; i++) p.lambda[i] = sign * t.lambdaInternal[i];
  p.obj = sign * t.objInternal;
}

