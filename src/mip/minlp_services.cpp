// Read-only services of the mixed-integer driver record shared by the report and the methods.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "mip/minlp.h"
#include "mip/node.h"

// Copies the incumbent out, measures its distance from the root bound, and reads or steps the
// counters of the driver record. haveIncumbent decides whether the stored objective and vectors
// count; until it is set, the objective and the gap are reported with DBL_MAX magnitude. The
// counter and option accessors take a null record as 0, while those for the incumbent objective,
// the incumbent flag and the work bounds dereference it and need a live record.
int MINLPBgetIncumbent(MINLPrecord *minlp, double *f, double *x, double *lambda, double *c) {
  if (!minlp || !minlp->haveIncumbent) return 0;
  const ProblemData &p = minlp->ctx->prob;
  const size_t n = p.n > 0 ? (size_t)p.n : 0, m = p.m > 0 ? (size_t)p.m : 0;
  if (f) *f = minlp->incumbentObj;
  if (x && minlp->incumbentX && n) memcpy(x, minlp->incumbentX, n * sizeof(double));
  // With n = 3 and m = 2 this copies five doubles, so the caller's array must hold n + m.
  if (lambda && minlp->incumbentLambda && n + m)
    memcpy(lambda, minlp->incumbentLambda, (n + m) * sizeof(double));
  if (c && minlp->incumbentC && m) memcpy(c, minlp->incumbentC, m * sizeof(double));
  return 1;
}

double MINLPBgetIncumbentObj(const MINLPrecord *minlp) {
  if (minlp->haveIncumbent) return minlp->incumbentObj;
  // The worst value for the objective sense, so a real objective compares as better.
  return minlp->ctx->prob.objGoal == VPR_OBJGOAL_MAXIMIZE ? -DBL_MAX : DBL_MAX;
}

int MINLPBhaveIncumbent(const MINLPrecord *minlp) { return minlp->haveIncumbent; }

// Floor is tried first. With tol = 1e-6, x = 2.9999999 fails against 2 and passes against 3. On
// false, *value is left untouched.
bool MINLPintegralValue(double tol, double x, double *value) {
  const double f = std::floor(x), c = std::ceil(x);
  if (x - f <= tol) {
    *value = f;
    return true;
  }
  if (c - x <= tol) {
    *value = c;
    return true;
  }
  return false;
}

// The sign is turned for maximization: incumbent 10 under bound 12 gives -2, returned as 2.
// Without a root the bound is infinite in effect, and so is the gap.
double MINLPgetIntegralityGap(const MINLPrecord *minlp) {
  if (!minlp || !minlp->haveIncumbent) return DBL_MAX;
  const double bound = minlp->root ? NODEgetRelaxationBound(minlp->root)
                                   : (minlp->ctx->prob.objGoal == VPR_OBJGOAL_MAXIMIZE ? DBL_MAX
                                                                                       : -DBL_MAX);
  const double gap = minlp->incumbentObj - bound;
  return minlp->ctx->prob.objGoal == VPR_OBJGOAL_MAXIMIZE ? -gap : gap;
}

int MINLPgetNumberNodesProcessed(const MINLPrecord *minlp) {
  return minlp ? minlp->numNodesProcessed : 0;
}
int MINLPgetNumberVorpexs(const MINLPrecord *minlp) { return minlp ? minlp->numSubsolves : 0; }
int MINLPgetNumberLPiters(const MINLPrecord *minlp) { return minlp ? minlp->lpIterTotal : 0; }
int MINLPisProblemMILP(const MINLPrecord *minlp) { return minlp ? minlp->isMILP : 0; }
FILE *MINLPBgetDebugFilePtr(const MINLPrecord *minlp) { return minlp ? minlp->debugFile : nullptr; }
int MINLPuseWarmStarts(const MINLPrecord *minlp) { return minlp ? minlp->useWarmStarts : 0; }
void MINLPincrementNumberNodesProcessed(MINLPrecord *minlp) {
  if (minlp) minlp->numNodesProcessed++;
}
// Hands out the record's own array, so writes through the pointer change the record.
double *MINLPBgetVarLoBnds(const MINLPrecord *minlp) { return minlp->workLoBnds; }
double *MINLPBgetVarUpBnds(const MINLPrecord *minlp) { return minlp->workUpBnds; }
