#include "platform/mkl_pardiso.h"

#include <mkl.h>

static_assert(sizeof(MKL_INT) == sizeof(long long), "the platform library must use 64-bit integers");

void platformPardisoInit(void *pt[64], const long long *mtype, long long iparm[64]) {
  pardisoinit(pt, mtype, iparm);
}

void platformPardiso64(void *pt[64], const long long *maxfct, const long long *mnum,
                       const long long *mtype, const long long *phase, const long long *n,
                       const double *a, const long long *ia, const long long *ja, long long *perm,
                       const long long *nrhs, long long *iparm, const long long *msglvl, double *b,
                       double *x, long long *error) {
  pardiso_64(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm, msglvl, b, x, error);
}
