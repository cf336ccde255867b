// Run-time loading of the math kernel library, its standard-named routines with local
// visibility; see mkl_loader.h.
#include "platform/mkl_loader.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>

#include "platform/mkl_memory.h"
#include "platform/mkl_routines.h"

MklRoutines mklRoutines;

namespace {

// The library's three parts as Debian installs them (packages libmkl-core, libmkl-gnu-thread,
// libmkl-intel-ilp64). The core and the threading layer define only the library's own names
// (mkl_*, MKL_*, Dfti*) and must be global: the core loads its processor-specific kernels
// later, and those find the core's routines through the global scope. The interface layer
// defines the standard names (dgemm_, cblas_dgemm, pardiso_64, ...) and stays local.
const char *coreName = "libmkl_core.so";
const char *threadName = "libmkl_gnu_thread.so";
const char *interfaceName = "libmkl_intel_ilp64.so";

std::once_flag loadOnce;
std::atomic<int> loadStatus{-1};  // -1 not tried yet, 0 ready, 1 failed
char loadMessage[512];

struct Binding {
  const char *symbol;
  size_t offset;
};

#define VPR_BIND(field, symbol) {symbol, offsetof(MklRoutines, field)}
const Binding kBindings[] = {
    VPR_BIND(dasum, "cblas_dasum"),
    VPR_BIND(daxpy, "cblas_daxpy"),
    VPR_BIND(dcopy, "cblas_dcopy"),
    VPR_BIND(ddot, "cblas_ddot"),
    VPR_BIND(dnrm2, "cblas_dnrm2"),
    VPR_BIND(dscal, "cblas_dscal"),
    VPR_BIND(dswap, "cblas_dswap"),
    VPR_BIND(dgemv, "cblas_dgemv"),
    VPR_BIND(dtpsv, "cblas_dtpsv"),
    VPR_BIND(dtrmv, "cblas_dtrmv"),
    VPR_BIND(dger, "cblas_dger"),
    VPR_BIND(dspmv, "cblas_dspmv"),
    VPR_BIND(dsbmv, "cblas_dsbmv"),
    VPR_BIND(dgemm, "cblas_dgemm"),
    VPR_BIND(dtrmm, "cblas_dtrmm"),
    VPR_BIND(dtrsm, "cblas_dtrsm"),
    VPR_BIND(dsyrk, "cblas_dsyrk"),
    VPR_BIND(dcsrcoo, "mkl_dcsrcoo"),
    VPR_BIND(dcsrmultcsr, "mkl_dcsrmultcsr"),
    VPR_BIND(dcoomv, "mkl_dcoomv"),
    VPR_BIND(dcsrmv, "mkl_dcsrmv"),
    VPR_BIND(pardisoInit, "pardisoinit"),
    VPR_BIND(pardiso64, "pardiso_64"),
    VPR_BIND(setDynamic, "MKL_Set_Dynamic"),
    VPR_BIND(cbwrSet, "MKL_CBWR_Set"),
    VPR_BIND(cbwrGet, "MKL_CBWR_Get"),
    VPR_BIND(cbwrGetAutoBranch, "MKL_CBWR_Get_Auto_Branch"),
    VPR_BIND(domainSetNumThreads, "MKL_Domain_Set_Num_Threads"),
    VPR_BIND(setNumThreads, "MKL_Set_Num_Threads"),
    VPR_BIND(getMaxThreads, "MKL_Get_Max_Threads"),
    VPR_BIND(setNumThreadsLocal, "MKL_Set_Num_Threads_Local"),
    VPR_BIND(domainGetMaxThreads, "MKL_Domain_Get_Max_Threads"),
};
#undef VPR_BIND

bool openPart(const char *name, int flags, void **handle) {
  *handle = dlopen(name, flags);
  if (*handle) return true;
  const char *err = dlerror();
  snprintf(loadMessage, sizeof loadMessage, "The math kernel library could not be loaded: %s",
           err ? err : name);
  return false;
}

// Opens the library's parts (core and threading layer first, as the interface layer refers to
// both) and binds every routine from the interface layer into a scratch table. Returns 0, or 1
// with loadMessage filled. A failed load leaves the opened parts in place: the core may already
// have started its threads, and nothing of it is visible under a standard name.
int openAndBind(MklRoutines *out) {
  // The threading layer calls the GNU OpenMP runtime, which this library links; make its names
  // global too, for a process that loaded this library with local visibility.
  dlopen("libgomp.so.1", RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
  void *core = nullptr, *thread = nullptr, *interface = nullptr;
  if (!openPart(coreName, RTLD_LAZY | RTLD_GLOBAL, &core) ||
      !openPart(threadName, RTLD_LAZY | RTLD_GLOBAL, &thread) ||
      !openPart(interfaceName, RTLD_NOW | RTLD_LOCAL, &interface))
    return 1;
  // Before any routine runs: the library then allocates through our routines from its first
  // call (blocks it allocated while loading are ordinary C-library blocks, which ours free).
  platformMklInstallAllocator(dlsym(core, "i_malloc"), dlsym(core, "i_calloc"),
                              dlsym(core, "i_realloc"), dlsym(core, "i_free"));
  MklRoutines table{};
  for (const Binding &b : kBindings) {
    void *fn = dlsym(interface, b.symbol);
    if (!fn) {
      snprintf(loadMessage, sizeof loadMessage,
               "The math kernel library %s lacks the routine %s.", interfaceName, b.symbol);
      dlclose(interface);
      return 1;
    }
    *reinterpret_cast<void **>(reinterpret_cast<char *>(&table) + b.offset) = fn;
  }
  *out = table;
  return 0;
}

void loadLibrary() {
  MklRoutines table{};
  int status = openAndBind(&table);
  if (status == 0) {
    mklRoutines = table;
    platformInstallLevel1(table);
    loadMessage[0] = '\0';
  }
  loadStatus.store(status, std::memory_order_release);
}

}  // namespace

int platformMklLoad() {
  int status = loadStatus.load(std::memory_order_acquire);
  if (status >= 0) return status;
  std::call_once(loadOnce, loadLibrary);
  return loadStatus.load(std::memory_order_acquire);
}

const char *platformMklLoadMessage() {
  return loadStatus.load(std::memory_order_acquire) == 1 ? loadMessage : "";
}

void platformMklTestUseLibrary(const char *name) {
  if (loadStatus.load(std::memory_order_acquire) < 0 && name) interfaceName = name;
}
