/* Ipopt (with MUMPS over the reference BLAS and LAPACK, 32-bit integers) and Vorpex in one
 * program, Vorpex linked first: the classic test problem HS071 goes to both. Ipopt must reach
 * the known optimum f* = 17.0140171451792 after Vorpex has loaded its MKL; Vorpex answers with
 * its own return code (this build solves nothing yet and says so with VPR_RC_INTERNAL_FAILURE).
 * Exit 0 on success. */
#include <math.h>
#include <stdio.h>

#include "IpStdCInterface.h"
#include "vorpex.h"

#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                            \
    }                                                                      \
  } while (0)

static const double kOptimum = 17.0140171451792;

/* HS071: min x0 x3 (x0 + x1 + x2) + x2
 *        s.t. x0 x1 x2 x3 >= 25, x0^2 + x1^2 + x2^2 + x3^2 = 40, 1 <= x <= 5. */
static double objective(const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; }
static void gradient(const double *x, double *g) {
  g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
  g[1] = x[0] * x[3];
  g[2] = x[0] * x[3] + 1;
  g[3] = x[0] * (x[0] + x[1] + x[2]);
}
static void constraints(const double *x, double *c) {
  c[0] = x[0] * x[1] * x[2] * x[3];
  c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
}
/* Dense Jacobian, row by row. */
static void jacobian(const double *x, double *v) {
  v[0] = x[1] * x[2] * x[3];
  v[1] = x[0] * x[2] * x[3];
  v[2] = x[0] * x[1] * x[3];
  v[3] = x[0] * x[1] * x[2];
  v[4] = 2 * x[0];
  v[5] = 2 * x[1];
  v[6] = 2 * x[2];
  v[7] = 2 * x[3];
}

/* Ipopt's routines. */
static Bool ipF(Index n, Number *x, Bool newX, Number *f, UserDataPtr u) {
  (void)n; (void)newX; (void)u;
  *f = objective(x);
  return TRUE;
}
static Bool ipGradF(Index n, Number *x, Bool newX, Number *g, UserDataPtr u) {
  (void)n; (void)newX; (void)u;
  gradient(x, g);
  return TRUE;
}
static Bool ipG(Index n, Number *x, Bool newX, Index m, Number *g, UserDataPtr u) {
  (void)n; (void)newX; (void)m; (void)u;
  constraints(x, g);
  return TRUE;
}
static Bool ipJac(Index n, Number *x, Bool newX, Index m, Index nele, Index *iRow, Index *jCol,
                  Number *values, UserDataPtr u) {
  (void)n; (void)newX; (void)m; (void)nele; (void)u;
  if (values == NULL) {
    for (int e = 0; e < 8; ++e) {
      iRow[e] = e / 4;
      jCol[e] = e % 4;
    }
  } else {
    jacobian(x, values);
  }
  return TRUE;
}
static Bool ipH(Index n, Number *x, Bool newX, Number objFactor, Index m, Number *lambda,
                Bool newLambda, Index nele, Index *iRow, Index *jCol, Number *values,
                UserDataPtr u) {
  (void)n; (void)x; (void)newX; (void)objFactor; (void)m; (void)lambda; (void)newLambda;
  (void)nele; (void)iRow; (void)jCol; (void)values; (void)u;
  return FALSE; /* quasi-Newton Hessian: never called */
}

/* Vorpex's routine. */
static int vpRoutine(const int code, const int n, const int m, const int nnzJ, const int nnzH,
                     const double *const x, const double *const lambda, double *const obj,
                     double *const c, double *const g, double *const jac, double *const h,
                     double *const hv, void *user) {
  (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)h; (void)hv; (void)user;
  if (code == VPR_EVALFC) {
    *obj = objective(x);
    constraints(x, c);
  } else if (code == VPR_EVALGA) {
    gradient(x, g);
    jacobian(x, jac);
  } else {
    return VPR_RC_CALLBACK_FAILURE;
  }
  return 0;
}

static int solveWithIpopt(double *f) {
  Number xL[4] = {1, 1, 1, 1}, xU[4] = {5, 5, 5, 5}, gL[2] = {25, 40}, gU[2] = {2e19, 40};
  IpoptProblem p = CreateIpoptProblem(4, xL, xU, 2, gL, gU, 8, 0, 0, ipF, ipG, ipGradF, ipJac, ipH);
  if (!p) return -100;
  AddIpoptIntOption(p, "print_level", 0);
  AddIpoptStrOption(p, "sb", "yes");
  AddIpoptStrOption(p, "hessian_approximation", "limited-memory");
  AddIpoptNumOption(p, "tol", 1e-9);
  Number x[4] = {1, 5, 5, 1}, mult[2] = {0, 0}, zL[4] = {0}, zU[4] = {0}, g[2];
  enum ApplicationReturnStatus status = IpoptSolve(p, x, g, f, mult, zL, zU, NULL);
  FreeIpoptProblem(p);
  return (int)status;
}

int main(void) {
  /* Vorpex: define HS071 and solve. */
  VPR_context_ptr ctx = VPR_new();
  CHECK(ctx != NULL);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0) == 0);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, 2) == 0); /* quasi-Newton, as Ipopt below */
  const double xLo[4] = {1, 1, 1, 1}, xUp[4] = {5, 5, 5, 5}, x0[4] = {1, 5, 5, 1};
  const double cLo[2] = {25, 40}, cUp[2] = {VPR_INFBOUND, 40};
  const int cType[2] = {VPR_CONTYPE_GENERAL, VPR_CONTYPE_QUADRATIC};
  int jacVars[8], jacCons[8];
  for (int e = 0; e < 8; ++e) {
    jacCons[e] = e / 4;
    jacVars[e] = e % 4;
  }
  CHECK(VPR_init_problem(ctx, 4, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 2, cType,
                         cLo, cUp, 8, jacVars, jacCons, 0, NULL, NULL, x0, NULL) == 0);
  CHECK(VPR_set_func_callback(ctx, vpRoutine) == 0);
  CHECK(VPR_set_grad_callback(ctx, vpRoutine) == 0);
  double x[4], lambda[6], obj = 0;
  int rc = VPR_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  printf("Vorpex: return code %d\n", rc);
  CHECK(rc == VPR_RC_INTERNAL_FAILURE || (rc == VPR_RC_LOCAL_OPTIMUM && fabs(obj - kOptimum) < 1e-6));

  /* Ipopt after Vorpex has loaded its MKL, twice (the second run reuses MUMPS's state). */
  for (int run = 0; run < 2; ++run) {
    double f = 0;
    int status = solveWithIpopt(&f);
    printf("Ipopt: status %d, objective %.12f\n", status, f);
    CHECK(status == Solve_Succeeded);
    CHECK(fabs(f - kOptimum) < 1e-6);
  }
  CHECK(VPR_free(&ctx) == 0);
  return 0;
}
