/* Linked -lopenblas ahead of a Vorpex library: OpenBLAS's routines (32-bit integers) serve this
 * program, and Vorpex's kernels inside the library still compute with MKL's 64-bit routines.
 * The probe includes a product whose leading dimension needs more than 32 bits, so a Vorpex call
 * that bound to OpenBLAS would give a different number. Exit 0 on success. */
#include <cblas.h>
#include <dlfcn.h>
#include <stdio.h>

int vprProbeKernels(void);

int main(void) {
  int bad = 0;
  /* OpenBLAS (int dimensions) for the program's own product, before and after Vorpex ran. */
  for (int round = 0; round < 2; ++round) {
    const double A[6] = {1, 2, 3, 4, 5, 6}, B[6] = {1, 0, 2, -1, 2, 1};
    double C[4] = {0, 0, 0, 0};
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 2, 2, 3, 1.0, A, 2, B, 3, 0.0, C, 2);
    if (!(C[0] == 11 && C[1] == 14 && C[2] == 10 && C[3] == 12)) {
      fprintf(stderr, "OpenBLAS product wrong in round %d\n", round);
      ++bad;
    }
    if (round == 0) bad += vprProbeKernels();
  }
  /* The process-wide dgemm_ is OpenBLAS's, not one of the library's MKL. */
  if (dlsym(RTLD_DEFAULT, "pardiso_64") != NULL || dlsym(RTLD_DEFAULT, "MKL_Set_Num_Threads")) {
    fprintf(stderr, "MKL symbols reached the global scope\n");
    ++bad;
  }
  if (bad == 0) printf("Vorpex kernels after -lopenblas: right results\n");
  return bad == 0 ? 0 : 1;
}
