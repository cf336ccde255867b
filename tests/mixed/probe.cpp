// The probe of libvorpex_probe.so: runs Vorpex's own kernels inside a shared library built from
// the objects of libvorpex.so, so a program can load it after another BLAS and check the answers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "context/context.h"
#include "linalg/blas.h"
#include "platform/mkl_blas.h"
#include "platform/mkl_pardiso.h"
#include "vorpex.h"

namespace {

int failures = 0;

void expectEqual(const char *what, double got, double want) {
  if (got != want) {
    fprintf(stderr, "probe: %s = %.17g, expected %.17g\n", what, got, want);
    ++failures;
  }
}

// C = A*B with A 1x2 stored with a leading dimension of 2^32 + 1: a routine with 32-bit counts
// reads it as 1 and takes A(0,1) from A[1] = 100 instead of A[lda] = 5.
void leadingDimensionBeyond32Bits() {
  const long long lda = (1LL << 32) + 1;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = static_cast<size_t>(lda) * sizeof(double) + 2 * page;
  void *base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    fprintf(stderr, "probe: cannot reserve 32 GiB of address space; large-stride case skipped\n");
    return;
  }
  double *A = static_cast<double *>(base);
  uintptr_t far = reinterpret_cast<uintptr_t>(A + lda) & ~static_cast<uintptr_t>(page - 1);
  if (mprotect(base, page, PROT_READ | PROT_WRITE) != 0 ||
      mprotect(reinterpret_cast<void *>(far), 2 * page, PROT_READ | PROT_WRITE) != 0) {
    fprintf(stderr, "probe: mprotect failed\n");
    ++failures;
    munmap(base, bytes);
    return;
  }
  A[0] = 2.0;
  A[1] = 100.0;
  A[lda] = 5.0;
  const double B[2] = {3.0, 7.0};
  double C = -1.0;
  platformDgemm(PCBLAS_COL_MAJOR, PCBLAS_NO_TRANS, PCBLAS_NO_TRANS, 1, 1, 2, 1.0, A, lda, B, 2, 0.0,
                &C, 1);
  expectEqual("dgemm with lda = 2^32+1", C, 2.0 * 3.0 + 5.0 * 7.0);
  munmap(base, bytes);
}

// The kernels as the solvers call them, through a context whose BLAS choice is the platform.
void contextKernels(VPR_context *ctx) {
  initBlasLapack(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasInitialized,
                 &ctx->blasTable);
  // A (2x3) = [1 3 5; 2 4 6], B (3x2) = [1 -1; 0 2; 2 1] column-major.
  const double A[6] = {1, 2, 3, 4, 5, 6}, B[6] = {1, 0, 2, -1, 2, 1};
  double C[4] = {0, 0, 0, 0};
  const int m = 2, n = 2, k = 3, lda = 2, ldb = 3, ldc = 2;
  const double one = 1.0, zero = 0.0;
  cdgemm(ctx, BLAS_NOTRANS, BLAS_NOTRANS, &m, &n, &k, &one, A, &lda, B, &ldb, &zero, C, &ldc);
  expectEqual("C(0,0)", C[0], 1 + 10);
  expectEqual("C(1,0)", C[1], 2 + 12);
  expectEqual("C(0,1)", C[2], -1 + 6 + 5);
  expectEqual("C(1,1)", C[3], -2 + 8 + 6);
  const double x[3] = {1, -2, 2}, y[3] = {4, 0.5, -1};
  expectEqual("ddot", cddot(ctx, 3, x, 1, y, 1), 1.0);
  expectEqual("dnrm2", cdnrm2(ctx, 3, x, 1), 3.0);
}

// A 3x3 symmetric indefinite system through the sparse direct solver, x = (1, -2, 3).
void directSolver() {
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, one = 1, n = 3, msglvl = 0, full = 13, release = -1;
  platformPardisoInit(pt, &mtype, iparm);
  const long long ia[] = {1, 3, 5, 6}, ja[] = {1, 2, 2, 3, 3};
  const double a[] = {4.0, 1.0, -3.0, 2.0, 1.0};
  double b[] = {2.0, 13.0, -1.0}, x[3] = {};
  long long perm[3] = {}, error = -1;
  platformPardiso64(pt, &one, &one, &mtype, &full, &n, a, ia, ja, perm, &one, iparm, &msglvl, b, x,
                    &error);
  expectEqual("solver status", static_cast<double>(error), 0.0);
  const double want[3] = {1.0, -2.0, 3.0};
  for (int i = 0; i < 3; ++i)
    if (x[i] - want[i] > 1e-12 || want[i] - x[i] > 1e-12) expectEqual("solver x", x[i], want[i]);
  platformPardiso64(pt, &one, &one, &mtype, &release, &n, nullptr, ia, ja, perm, &one, iparm,
                    &msglvl, nullptr, nullptr, &error);
}

}  // namespace

// Returns the number of wrong answers (each reported on stderr).
extern "C" __attribute__((visibility("default"))) int vprProbeKernels(void) {
  failures = 0;
  VPR_context *ctx = VPR_new();
  if (!ctx) return 1;
  contextKernels(ctx);
  leadingDimensionBeyond32Bits();
  directSolver();
  VPR_free(&ctx);
  return failures;
}
