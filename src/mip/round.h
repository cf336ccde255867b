// Node rounding: at a node whose relaxation (or master) point is not integral, rounds the point
// with directions taken from the gradients of the constraints active there, checks the rounded
// point and, as mip_rounding says, solves the fixed-integer problem from it. Re-entrant: its
// own evaluation requests and those of the fixed-integer solve are returned to the caller.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"

struct MINLPrecord;
struct NODErecord;
struct MIPLCrecord;

struct ROUNDrecord {
  VPR_context *ctx;
  int32_t state;  // 0 ask f and c, 1 ask gradients, 2 round, 3 check, 4 fixed-integer solve, 5 done
  int32_t debugOn;
  FILE *debugFile;
  double *savedPoint;  // n: the node's point
};

ROUNDrecord *ROUNDconstruct(VPR_context *ctx, int debugOn, FILE *debugFile);
void ROUNDdestruct(ROUNDrecord *round);
void ROUNDstart(const double *x, ROUNDrecord *round);
// 1 (EVALFC) or 2 (EVALGA) at x, or a request of the fixed-integer solve: call again after it;
// 0: x is an integer-feasible point with objective obj and the four errors set; -1: no point.
int ROUNDnext(ROUNDrecord *round, MINLPrecord *minlp, NODErecord *node, MIPLCrecord *cutStore,
              double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad,
              double *jac, double *hess, double *hessVector, void *userParams,
              double *absFeasErr, double *relFeasErr, double *absOptErr, double *relOptErr);
void ROUNDrestorePoint(const ROUNDrecord *round, double *x);

// The rounded value of one integer variable at v: integral values within the integer
// tolerance stay, values within 0.01 of an integer go to it, the others follow the sign of the
// score (ceiling for a positive, floor for a negative, the nearer for 0; ties go to the floor).
double roundWithScore(double v, double score, double integerTol);
