// Thin wrappers over the math kernel library's sparse direct solver (PARDISO), 64-bit integer
// interface. The interior-point and factorization code call the solver only through these.
#pragma once

// pt: the solver's 64-pointer handle; integers are 64-bit.
// Fills iparm with the solver's defaults for matrix type *mtype and clears the handle.
void platformPardisoInit(void *pt[64], const long long *mtype, long long iparm[64]);
// One call of the solver (analysis, factorization, solve or release, by *phase); arguments as
// the library's pardiso_64, error receives its status.
void platformPardiso64(void *pt[64], const long long *maxfct, const long long *mnum,
                       const long long *mtype, const long long *phase, const long long *n,
                       const double *a, const long long *ia, const long long *ja, long long *perm,
                       const long long *nrhs, long long *iparm, const long long *msglvl, double *b,
                       double *x, long long *error);
