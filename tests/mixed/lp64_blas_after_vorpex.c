/* A program that uses Vorpex and then loads the reference BLAS (32-bit integers) into the
 * global scope, as a plugin or an interpreter would: the process-wide dgemm_ must be the
 * reference one, not a 64-bit routine of Vorpex's MKL. Every integer argument is followed in
 * memory by a nonzero word, so a routine that read 64-bit integers would see huge dimensions
 * and fail or compute garbage. Exit 0 on success. */
#include <dlfcn.h>
#include <stdio.h>

#include "vorpex.h"

#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                            \
    }                                                                      \
  } while (0)

typedef void Dgemm(const char *, const char *, const int *, const int *, const int *,
                   const double *, const double *, const int *, const double *, const int *,
                   const double *, double *, const int *);

/* An int with a nonzero neighbour: read as 64 bits it is value + 2^32 * guard. */
struct GuardedInt {
  int value;
  int guard;
};

static int routine(const int code, const int n, const int m, const int nnzJ, const int nnzH,
                   const double *const x, const double *const lambda, double *const obj,
                   double *const c, double *const g, double *const jac, double *const h,
                   double *const hv, void *user) {
  (void)n; (void)m; (void)nnzJ; (void)nnzH; (void)lambda; (void)c; (void)jac; (void)h;
  (void)hv; (void)user;
  if (code == VPR_EVALFC) *obj = (x[0] - 1) * (x[0] - 1);
  if (code == VPR_EVALGA) g[0] = 2 * (x[0] - 1);
  return 0;
}

int main(void) {
  /* Use Vorpex first: a context (which loads its MKL) and a solve attempt on a small problem. */
  VPR_context_ptr ctx = VPR_new();
  CHECK(ctx != NULL);
  const double xLo[1] = {-10}, xUp[1] = {10}, x0[1] = {3};
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0) == 0);
  CHECK(VPR_set_int_param(ctx, VPR_PARAM_HESSOPT, 2) == 0); /* quasi-Newton: no Hessian routine */
  CHECK(VPR_init_problem(ctx, 1, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, xLo, xUp, 0, NULL,
                         NULL, NULL, 0, NULL, NULL, 0, NULL, NULL, x0, NULL) == 0);
  CHECK(VPR_set_func_callback(ctx, routine) == 0);
  CHECK(VPR_set_grad_callback(ctx, routine) == 0);
  double x[1], lambda[1], obj;
  int rc = VPR_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  CHECK(rc == VPR_RC_INTERNAL_FAILURE || rc == VPR_RC_LOCAL_OPTIMUM);

  /* No BLAS name is visible in the process yet. */
  CHECK(dlsym(RTLD_DEFAULT, "dgemm_") == NULL);
  CHECK(dlsym(RTLD_DEFAULT, "cblas_dgemm") == NULL);

  void *blas = dlopen("libblas.so.3", RTLD_NOW | RTLD_GLOBAL);
  if (!blas) {
    fprintf(stderr, "cannot load libblas.so.3: %s\n", dlerror());
    return 1;
  }
  Dgemm *dgemm = (Dgemm *)dlsym(RTLD_DEFAULT, "dgemm_");
  CHECK(dgemm != NULL && (void *)dgemm == dlsym(blas, "dgemm_"));

  /* C (2x2) = A (2x3) * B (3x2), A = [1 3 5; 2 4 6], B = [1 -1; 0 2; 2 1]. */
  const double A[6] = {1, 2, 3, 4, 5, 6}, B[6] = {1, 0, 2, -1, 2, 1}, one = 1.0, zero = 0.0;
  double C[4] = {0, 0, 0, 0};
  const struct GuardedInt m = {2, 7}, n = {2, 7}, k = {3, 7}, lda = {2, 7}, ldb = {3, 7},
                          ldc = {2, 7};
  dgemm("N", "N", &m.value, &n.value, &k.value, &one, A, &lda.value, B, &ldb.value, &zero, C,
        &ldc.value);
  CHECK(C[0] == 11 && C[1] == 14 && C[2] == 10 && C[3] == 12);

  /* Vorpex still works after the reference BLAS joined the process. */
  CHECK(VPR_free(&ctx) == 0);
  ctx = VPR_new();
  CHECK(ctx != NULL);
  CHECK(VPR_free(&ctx) == 0);
  printf("reference dgemm_ after Vorpex: right product\n");
  return 0;
}
