#include "platform/mkl_pardiso.h"

#include "platform/mkl_loader.h"
#include "platform/mkl_routines.h"
#include "platform/platform.h"

void (*platformPardisoThreadsHook)(long long phase, int threads) = nullptr;

static_assert(sizeof(MKL_INT) == sizeof(long long), "the platform library must use 64-bit integers");

// Without the library the solver is unavailable: the initialization clears the handle and
// the parameters, and a call reports -12, the solver's "not supported on this platform"
// status, which the error mapping turns into a fatal linear-solver failure.
void platformPardisoInit(void *pt[64], const long long *mtype, long long iparm[64]) {
  if (platformMklLoad() != 0) {
    for (int i = 0; i < 64; ++i) {
      pt[i] = nullptr;
      iparm[i] = 0;
    }
    return;
  }
  mklRoutines.pardisoInit(pt, mtype, iparm);
}

void platformPardiso64(void *pt[64], const long long *maxfct, const long long *mnum,
                       const long long *mtype, const long long *phase, const long long *n,
                       const double *a, const long long *ia, const long long *ja, long long *perm,
                       const long long *nrhs, long long *iparm, const long long *msglvl, double *b,
                       double *x, long long *error) {
  if (platformMklLoad() != 0) {
    *error = -12;
    return;
  }
  // Threads by the size of the work (platform.h); the thread's own setting is restored after.
  const long long entries = (ia && *n > 0) ? ia[*n] - ia[0] : 0;
  const int threads = platformPardisoThreadsFor(*phase, *n, entries, iparm ? iparm[17] : 0);
  const int previous = mklRoutines.setNumThreadsLocal(threads);
  if (platformPardisoThreadsHook) platformPardisoThreadsHook(*phase, threads);
  mklRoutines.pardiso64(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm, msglvl, b,
                        x, error);
  mklRoutines.setNumThreadsLocal(previous);
}
