// Projected conjugate gradients: a truncated (Steihaug-type) CG for
//   minimize g'w + 1/2 w'Hw  subject to  A w = 0, ||w|| <= Delta,
// that projects every residual onto the null space of A, stops at the trust-region boundary or
// along non-positive curvature, and touches H only through Hessian-vector products. The barrier
// method (algorithmInUse 1 or 2) and the active-set method call it with their own data and
// services (PcgCallbacks; interior/cg/pcg_services.h chooses them by algorithmInUse).
#pragma once

#include <cstdint>

struct VPR_context;

typedef long long nnzint;

// Termination codes (status). 7 on entry resumes the previous run.
enum PcgStatus : int {
  PCG_ZERO = 1,  // nothing done: the initial projected residual is negligible or unusable
  PCG_EXCT = 2,  // converged
  PCG_NCRV = 3,  // non-positive curvature
  PCG_TRGN = 4,  // trust-region boundary reached
  PCG_MXIT = 5,  // iteration limit
  PCG_ILCD = 6,  // ill-conditioned: w reset to w1
  PCG_RESUME = 7,
  PCG_MXTM = 8,  // time limit of the solve
};

// State kept in the context between iterations and across a resumed run.
struct PcgData {
  double cgRtG;      // r'g~ of the current residual (g~'p after an unpreconditioned update)
  double cgRtGPrev;  // r'g~ of the previous iteration
};

// The subproblem as the caller passes it.
struct PcgProblem {
  int n;                   // length of w, g and every n-vector
  int m;                   // rows of A
  nnzint nnzA;             // entries of A
  const double *Aval;      // A in coordinate form, 1-based rows and columns
  const int32_t *Arow;
  const int32_t *Acol;
  const double *rowNorms;  // Euclidean norm of each row of A
  const double *g;         // model gradient (n)
  const double *lambda;    // the caller's multiplier estimates (m)
  nnzint nnzH;             // Hessian data, passed unchanged to the Hessian-vector product
  double *Hval;
  int32_t *Hrow;
  nnzint *HrowPtr;
  int32_t *Hcol;
  double delta2;           // square of the trust radius
};

// The caller's vectors; nothing is allocated here.
struct PcgVectors {
  double *w;            // n: the step (output)
  double *w1;           // n: the step after the first iteration (output)
  double *r;            // n: residual
  double *gt;           // n: projected residual
  double *p;            // n: search direction
  double *y;            // m: multipliers of the last projection (output)
  double *Hp;           // n: last Hessian-vector product
  double *nWork[3];     // n each: w + alpha p and the refinement correction; the copy of r; the
                        // refinement residual (and the shifted-residual product)
  double *mWork[3];     // m each: multiplier correction, A g~, zero right-hand side
  double *augWork[4];   // augmented solve: the first of n + m entries, the rest the barrier's
};

// The calling algorithm's services. The algorithms pass their own (projectedCG and project_r of
// interior/cg/pcg_services.h choose them by algorithmInUse).
struct PcgCallbacks {
  // Hp := H p; non-zero on failure.
  int (*hessVec)(VPR_context *ctx, const PcgProblem *prob, const double *p, double *Hp,
                 void *user);
  // [I A^T; A 0][u; z] = [a; b] (a and u n entries, b and z m entries).
  void (*augSolve)(VPR_context *ctx, const PcgProblem *prob, const double *a, const double *b,
                   double *u, double *z, PcgVectors *vec, void *user);
  // v := minimum-norm solution of the preconditioner's equality Gram system (precNumEq entries).
  void (*awSolveQR)(VPR_context *ctx, double *v, void *user);
  void *user;
};

// Runs (or resumes, status 7) the projected CG. Returns 0 with a termination code 1..6 in
// status, 1 when the Hessian-vector product failed (status unchanged), -1 at the time limit
// (status 8). tol receives the stopping tolerance, reanalysis is set to 1 to ask for a fresh
// augmented-system factorization, iterations counts the CG iterations of the run.
int projectedCGWith(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, int *status,
                    double *tol, int *reanalysis, int *iterations, const PcgCallbacks *cb);

// gt := projection of r onto the null space of A, y := its multipliers (r - gt ~ A^T y).
void project_rWith(VPR_context *ctx, const PcgProblem *prob, PcgVectors *vec, const double *r,
                   double *gt, double *y, int *reanalysis, const PcgCallbacks *cb);

// Largest signed cosine between v (norm vnorm) and the rows of A; Av (m) := A v.
double get_cos(VPR_context *ctx, int n, int m, nnzint nnzA, const double *Aval,
               const int32_t *Arow, const int32_t *Acol, const double *rowNorms, const double *v,
               double *Av, double vnorm);
