// The second-order cones in the barrier problem: cone rows and the log-determinant barrier of
// the cone slacks, their gradient, the dense cone blocks of the KKT matrix with the
// Nesterov-Todd scaling, the condensation of the cone slacks in the KKT solve, the cone parts of
// the step lengths, the multiplier repairs and the complementarity measures. Every function does
// nothing without installed cones.
#pragma once

struct VPR_context;

// Cone rows: rowBndDist := M x + b, rows := rowBndDist - s; phi -= mu/2 sum log det(s_c).
void SOConeFormRows(VPR_context *ctx, const double *x, double *rows, double *rowBndDist, double mu,
                    double *phi);
// Barrier gradient of the cone slacks: -mu s^-1.
void SOConeFormGrad(VPR_context *ctx, const double *x, double *grad, double mu);
// phi -= mu/2 sum log det(s_c) and the cone-slack gradient -mu s^-1 (barrier objective update).
void SOConeBarrierTerm(VPR_context *ctx, const double *x, double mu, double *phi, double *grad);
// First cone slacks: M x + b moved inside the cones by max(barMu, floor).
void SOConeInitSlacks(VPR_context *ctx, double *x, double floor);
// Calls put(larger, smaller) for the entries of every cone block of the KKT matrix (dense lower
// triangles, by columns), in layout order.
template <class Put>
void SOConeWalkKKT(int numCones, const int *coneSize, long long firstRow, Put &&put) {
  long long f = firstRow;
  for (int c = 0; c < numCones; c++) {
    const int l = coneSize[c];
    for (int j = 0; j < l; j++)
      for (int k = j; k < l; k++) put(f + k, f + j);
    f += l;
  }
}
// The value of entry (k, j), k >= j, of cone c's block: -(P(w) + reg I).
double SOConeKKTValue(VPR_context *ctx, long long offset, int c, int k, int j, double reg);
// Condensation: w1 (cone rows) += P(w) r (r the cone-slack part of the right-hand side).
void SOConeCondense(VPR_context *ctx, const double *r, double *w1Rows);
// Expansion: ds := P(w) (r + y), y the solution's cone rows.
void SOConeExpand(VPR_context *ctx, const double *r, const double *y, double *ds);
// Cone parts of the step lengths: both lengths cut to keep slacks and multipliers inside.
void SOConeStepLengths(VPR_context *ctx, const double *x, const double *dx, const double *lambda,
                       const double *dlambda, double *alphaP, double *alphaD);
// Cone multiplier repairs of the least-squares estimate: a block whose determinant is too small
// for its slack becomes mu s^-1, then every block is shifted inside by max(mu, 1e-15).
void SOConeRepairMultipliers(VPR_context *ctx, double *lambda, double mu);
// Cone part of the corrector's right-hand side: target s^-1, minus f times the scaled
// second-order term of the predictor step (dxAff, dlAff) when withProduct.
void SOConeCorrectorRhs(VPR_context *ctx, bool withProduct, double target, double f,
                        const double *dxAff, const double *dlAff, double *rhsCone);
// Sum of s_c . z_c over the cones, with the smallest and largest product.
double SOConeGap(VPR_context *ctx, const double *x, const double *lambda, double *lo, double *hi);
