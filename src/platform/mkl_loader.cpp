// Run-time loading of the math kernel library, its standard-named routines with local
// visibility; see mkl_loader.h.
#include "platform/mkl_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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
std::atomic<bool> found{false};  // every part was found by platformMklFind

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
    // The thread and reproducibility settings made before the load, in the order they were
    // made; then the level-1 pointers, which read the library's thread count.
    platformMklApplySettings();
    platformInstallLevel1(table);
    loadMessage[0] = '\0';
  }
  loadStatus.store(status, std::memory_order_release);
}

// ---- Searching without loading ----------------------------------------------------------------
// The dynamic loader looks for a bare file name in the directories of LD_LIBRARY_PATH, then in
// its cache (/etc/ld.so.cache, built by ldconfig from the configured directories), then in the
// system directories. The search below follows it closely enough to tell an installed library
// from a missing one; it does not map the files.

bool readable(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

bool inPathList(const char *list, const char *name) {
  if (!list) return false;
  const std::string all(list);
  for (size_t s0 = 0; s0 <= all.size();) {
    size_t e = all.find_first_of(":;", s0);
    if (e == std::string::npos) e = all.size();
    const std::string dir = e > s0 ? all.substr(s0, e - s0) : std::string(".");
    if (readable(dir + "/" + name)) return true;
    s0 = e + 1;
  }
  return false;
}

// The cache's current format: a header of 48 bytes (magic "glibc-ld.so.cache1.1", entry count,
// string table length, ...), then entries of 24 bytes (flags, key and value offsets from the
// start of the format's header, ...). An older format may precede it in the same file.
bool inLoaderCache(const char *name) {
  const int fd = open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool found = false;
  if (fstat(fd, &st) == 0 && st.st_size > 48) {
    const size_t size = static_cast<size_t>(st.st_size);
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const char *data = static_cast<const char *>(map);
      static const char kMagic[] = "glibc-ld.so.cache1.1";
      const void *at = memmem(data, size, kMagic, sizeof kMagic - 1);
      if (at) {
        const size_t base = static_cast<size_t>(static_cast<const char *>(at) - data);
        uint32_t count = 0;
        if (base + 48 <= size) memcpy(&count, data + base + 20, sizeof count);
        for (uint32_t i = 0; i < count && !found; i++) {
          const size_t entry = base + 48 + static_cast<size_t>(i) * 24;
          if (entry + 24 > size) break;
          uint32_t key = 0, value = 0;
          memcpy(&key, data + entry + 4, sizeof key);
          memcpy(&value, data + entry + 8, sizeof value);
          if (base + key >= size || base + value >= size) continue;
          const char *k = data + base + key;
          if (strnlen(k, size - base - key) == size - base - key || strcmp(k, name) != 0)
            continue;
          const char *v = data + base + value;
          if (strnlen(v, size - base - value) < size - base - value) found = readable(v);
        }
      }
      munmap(map, size);
    }
  }
  close(fd);
  return found;
}

bool findPart(const char *name) {
  if (void *h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {  // already in the process
    dlclose(h);
    return true;
  }
  if (strchr(name, '/')) return readable(name);
  if (inPathList(getenv("LD_LIBRARY_PATH"), name) || inLoaderCache(name)) return true;
  static const char *const kSystemDirs[] = {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
                                            "/lib64", "/usr/lib64", "/lib", "/usr/lib"};
  for (const char *dir : kSystemDirs)
    if (readable(std::string(dir) + "/" + name)) return true;
  return false;
}

}  // namespace

int platformMklLoad() {
  int status = loadStatus.load(std::memory_order_acquire);
  if (status >= 0) return status;
  std::call_once(loadOnce, loadLibrary);
  return loadStatus.load(std::memory_order_acquire);
}

bool platformMklLoaded() { return loadStatus.load(std::memory_order_acquire) == 0; }

int platformMklFind() {
  const int loaded = loadStatus.load(std::memory_order_acquire);
  if (loaded >= 0) return loaded;
  if (found.load(std::memory_order_acquire)) return 0;
  bool all = true;
  for (const char *name : {coreName, threadName, interfaceName}) all = all && findPart(name);
  if (all) {
    found.store(true, std::memory_order_release);
    return 0;
  }
  // A part not found where the search looks (a directory named only in the application's run
  // path, say) may still be found by the dynamic loader: its answer decides.
  return platformMklLoad();
}

const char *platformMklLoadMessage() {
  return loadStatus.load(std::memory_order_acquire) == 1 ? loadMessage : "";
}

void platformMklTestUseLibrary(const char *name) {
  if (loadStatus.load(std::memory_order_acquire) < 0 && name) interfaceName = name;
}
