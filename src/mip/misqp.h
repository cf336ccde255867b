// Services of the mixed-integer SQP method that the active-set loop, its QP step and the
// multistart start points call: the integer step norm, the rescaling of a dense quasi-Newton
// matrix, the trust-region restart, the repair of a point to bounds and integrality, the
// incumbent bookkeeping and the iteration line of the node log.
//
// The MISQP incumbent lives in the active-set state: misqpBestObj (application objective),
// misqpBestX (application x, n) and misqpBestC (application c, m); the integer trust radius of
// the previous iteration is intTrustRadiusPrinted and the outcome of the last trial stepAccepted.
#pragma once

#include "context/runtime.h"

// Largest |d_i| over the internal integer and binary variables; 0 when there is none.
double misqpGetNormdI(VPR_context *ctx, const double *d);

// Scales the packed upper triangle B (n(n+1)/2 entries) of a dense BFGS or SR1 matrix down to
// target/n in its largest entry. Returns 1 with *value = the factor applied when it was scaled,
// else 0 with *value = target/n (always 0 and target for other Hessian options, B unchanged).
int misqpRescaleB(VPR_context *ctx, int n, double *B, double target, double *value);

// Resets the trust radius, the integer trust radii and the LP radius from delta.
void misqpRestart(VPR_context *ctx);

// -1 when some x_i lies outside [xLo_i, xUp_i] or an integer or binary x_i is not integral,
// else 0. With repair non-zero, x is clamped into its bounds and rounded to the nearer integer
// (the floor on a tie), taking the other neighbour when the nearer one leaves the bounds; the
// result still describes x as it was given.
int misqpCheckVars(VPR_context *ctx, int repair, int n, const int *xType, const double *xLo,
                   const double *xUp, double *x);

// Maps the internal point x, its constraint values c and objective f to the application; a
// feasible point that improves on the MISQP incumbent replaces it and becomes the context's best
// point; an existing incumbent is then published as the mixed-integer incumbent.
void misqpCheckIncumbent(VPR_context *ctx, const double *x, const double *c, double f);

// One line of the MISQP iteration log (mip_outlevel > 0).
void misqpPrintIter(VPR_context *ctx);

struct MINLPrecord;

// The method record of a mixed-integer SQP run: the driver's record, its debug file and its
// working bounds. MISQPsolve uses only the context.
struct MISQPrecord {
  VPR_context *ctx;
  MINLPrecord *minlp;
  int32_t debugOn;
  FILE *debugFile;
  double *workLoBnds;
  double *workUpBnds;
};

MISQPrecord *MISQPconstruct(VPR_context *ctx, int debugOn, FILE *debugFile, MINLPrecord *minlp,
                            double *workLoBnds, double *workUpBnds);
void MISQPdestruct(MISQPrecord *rec);  // NULL ignored

// Runs the SQP algorithm once on the mixed-integer problem of the record's context (which the
// calling thread holds locked): the algorithm is forced to sqp without data or derivative
// checks, the mixed-integer time limits become the limits of the solve, and the context mutex
// is released around the nested solve on the same context. algorithm, datacheck, derivcheck
// and presolve are restored afterwards; the time limits keep their new values. c receives the
// solution's constraint values. Returns the nested solve's code.
int MISQPsolve(MISQPrecord *rec, double *x, double *lambda, int evalStatus, double *obj,
               double *c, double *objGrad, double *jac, double *hess, double *hessVector,
               void *userParams);
