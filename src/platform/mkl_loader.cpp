// Run-time loading of the math kernel library with local visibility; see mkl_loader.h.
#include "platform/mkl_loader.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>

#include "platform/mkl_routines.h"

MklRoutines mklRoutines;

namespace {

// The library's single dynamic library as Debian installs it (package libmkl-rt).
const char *libraryName = "libmkl_rt.so";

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
    VPR_BIND(cbwrGetAutoBranch, "MKL_CBWR_Get_Auto_Branch"),
    VPR_BIND(domainSetNumThreads, "MKL_Domain_Set_Num_Threads"),
    VPR_BIND(setNumThreads, "MKL_Set_Num_Threads"),
    VPR_BIND(getMaxThreads, "MKL_Get_Max_Threads"),
};
#undef VPR_BIND

typedef int LayerSetter(int);

// Opens the library, selects its layers before any other call into it, and binds every routine
// into a scratch table. Returns 0 or 1 with loadMessage filled.
int openAndBind(MklRoutines *out) {
  void *handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *err = dlerror();
    snprintf(loadMessage, sizeof loadMessage, "The math kernel library could not be loaded: %s",
             err ? err : libraryName);
    return 1;
  }
  auto *setInterface = reinterpret_cast<LayerSetter *>(dlsym(handle, "MKL_Set_Interface_Layer"));
  auto *setThreading = reinterpret_cast<LayerSetter *>(dlsym(handle, "MKL_Set_Threading_Layer"));
  if (!setInterface || !setThreading) {
    snprintf(loadMessage, sizeof loadMessage,
             "%s is not the math kernel library's single dynamic library (no layer selection).",
             libraryName);
    dlclose(handle);
    return 1;
  }
  // The setters return the layer in force: another part of the process may have chosen the
  // 32-bit interface first, and the library then keeps it for everyone.
  if (setInterface(MKL_INTERFACE_ILP64) != MKL_INTERFACE_ILP64) {
    snprintf(loadMessage, sizeof loadMessage,
             "The math kernel library is already in use in this process with 32-bit integers.");
    dlclose(handle);
    return 1;
  }
  setThreading(MKL_THREADING_GNU);
  MklRoutines table{};
  for (const Binding &b : kBindings) {
    void *fn = dlsym(handle, b.symbol);
    if (!fn) {
      snprintf(loadMessage, sizeof loadMessage,
               "The math kernel library %s lacks the routine %s.", libraryName, b.symbol);
      dlclose(handle);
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
  if (loadStatus.load(std::memory_order_acquire) < 0 && name) libraryName = name;
}
