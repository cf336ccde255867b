#include "platform/platform.h"

#include <cstdlib>

#include <omp.h>

#include "platform/mkl_loader.h"
#include "platform/mkl_routines.h"

void platformOmpSetDynamic(int on) { omp_set_dynamic(on); }

void platformOmpSetNumThreads(int n) { omp_set_num_threads(n); }

int platformOmpDefaultNumThreads() {
  int count = 1;
#pragma omp parallel
  {
#pragma omp master
    count = omp_get_num_threads();
  }
  return count;
}

int platformOmpThreadNum() { return omp_get_thread_num(); }

int platformOmpMaxThreads() { return omp_get_max_threads(); }

int platformOmpNumThreads() { return omp_get_num_threads(); }

void platformOmpSetMaxActiveLevels(int levels) { omp_set_max_active_levels(levels); }

// The library's thread controls do nothing when it is not loaded; it then runs no work either.
void platformMklSetDynamic(int on) {
  if (platformMklLoad() == 0) mklRoutines.setDynamic(on);
}

void platformMklSetReproducibleAuto() {
  // A code path pinned by the environment (MKL_CBWR) is the caller's choice: keep it.
  const char* pinned = std::getenv("MKL_CBWR");
  if (pinned != nullptr && pinned[0] != '\0') return;
  if (platformMklLoad() == 0) mklRoutines.cbwrSet(mklRoutines.cbwrGetAutoBranch());
}

void platformMklSetBlasThreads(int n) {
  if (platformMklLoad() != 0) return;
  mklRoutines.domainSetNumThreads(n, MKL_DOMAIN_BLAS);
  platformBlasRecordThreads(-1, n);
}

void platformMklSetPardisoThreads(int n) {
  if (platformMklLoad() != 0) return;
  mklRoutines.domainSetNumThreads(n, MKL_DOMAIN_PARDISO);
  platformPardisoRecordThreads(n);
}

void platformMklSetNumThreads(int n) {
  if (platformMklLoad() != 0) return;
  mklRoutines.setNumThreads(n);
  platformBlasRecordThreads(n, -1);
}

int platformMklGetMaxThreads() { return platformMklLoad() == 0 ? mklRoutines.getMaxThreads() : 1; }
