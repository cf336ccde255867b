#include "platform/platform.h"

#include <omp.h>

#include <cstdlib>
#include <mutex>

#include "platform/mkl_loader.h"
#include "platform/mkl_routines.h"

void platformOmpSetDynamic(int on) { omp_set_dynamic(on); }

void platformOmpSetNumThreads(int n) { omp_set_num_threads(n); }

// The size of the team a parallel region opened here would get, computed instead of opening
// one: a team's threads, once started, keep spinning for a while after every region, on
// processors a small solve needs. With dynamic adjustment off (the thread set-up turns it off
// first) a region gets the thread count in force, at most the thread limit, and one thread
// when no further level of nesting may be active.
int platformOmpDefaultNumThreads() {
  if (omp_get_active_level() >= omp_get_max_active_levels()) return 1;
  const int count = omp_get_max_threads();
  const int limit = omp_get_thread_limit();
  return count < limit ? count : limit;
}

int platformOmpThreadNum() { return omp_get_thread_num(); }

int platformOmpMaxThreads() { return omp_get_max_threads(); }

int platformOmpNumThreads() { return omp_get_num_threads(); }

void platformOmpSetMaxActiveLevels(int levels) { omp_set_max_active_levels(levels); }

// The library's settings. Until a routine that needs the library loads it, the settings are
// kept here and applied by the loader, before the library's first computation (the
// reproducibility branch, in particular, is taken only then); afterwards they reach the library
// directly. Only the last value of each setting matters, as each replaces the one before.
namespace {

std::mutex settingsLock;
bool settingsLive = false;  // the library is loaded and the settings below have been applied
int pendingDynamic = -1;    // -1: not set
bool pendingReproducibleAuto = false;
int pendingBlasThreads = -1;
int pendingPardisoThreads = -1;
int pendingNumThreads = -1;

// Runs apply() on the loaded library, or keeps the setting with keep() until it is loaded.
template <class Apply, class Keep>
void setting(Apply apply, Keep keep) {
  std::lock_guard<std::mutex> guard(settingsLock);
  if (settingsLive)
    apply();
  else
    keep();
}

}  // namespace

void platformMklApplySettings() {
  std::lock_guard<std::mutex> guard(settingsLock);
  if (pendingDynamic >= 0) mklRoutines.setDynamic(pendingDynamic);
  if (pendingReproducibleAuto) mklRoutines.cbwrSet(mklRoutines.cbwrGetAutoBranch());
  if (pendingBlasThreads >= 0) mklRoutines.domainSetNumThreads(pendingBlasThreads, MKL_DOMAIN_BLAS);
  if (pendingPardisoThreads >= 0)
    mklRoutines.domainSetNumThreads(pendingPardisoThreads, MKL_DOMAIN_PARDISO);
  if (pendingNumThreads >= 0) mklRoutines.setNumThreads(pendingNumThreads);
  settingsLive = true;
}

void platformMklSetDynamic(int on) {
  setting([on] { mklRoutines.setDynamic(on); }, [on] { pendingDynamic = on; });
}

// A branch named in MKL_CBWR (which the library reads when it starts) is the process owner's
// choice, for instance to get the same bits on different processors, and stays in force; only
// without it does a solve select the branch the library reports as automatic.
void platformMklSetReproducibleAuto() {
  static const bool branchFromEnvironment = [] {
    const char *branch = std::getenv("MKL_CBWR");
    return branch != nullptr && branch[0] != '\0';
  }();
  if (branchFromEnvironment) return;
  setting([] { mklRoutines.cbwrSet(mklRoutines.cbwrGetAutoBranch()); },
          [] { pendingReproducibleAuto = true; });
}

void platformMklSetBlasThreads(int n) {
  setting([n] { mklRoutines.domainSetNumThreads(n, MKL_DOMAIN_BLAS); },
          [n] { pendingBlasThreads = n; });
  platformBlasRecordThreads(-1, n);
}

void platformMklSetPardisoThreads(int n) {
  setting([n] { mklRoutines.domainSetNumThreads(n, MKL_DOMAIN_PARDISO); },
          [n] { pendingPardisoThreads = n; });
  platformPardisoRecordThreads(n);
}

void platformMklSetNumThreads(int n) {
  setting([n] { mklRoutines.setNumThreads(n); }, [n] { pendingNumThreads = n; });
  platformBlasRecordThreads(n, -1);
}

// A query of the library's own count loads it (tests and benchmarks ask it).
int platformMklGetMaxThreads() { return platformMklLoad() == 0 ? mklRoutines.getMaxThreads() : 1; }
