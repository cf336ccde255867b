// The thread pool of an OpenBLAS that this library's own load brought into the process.
//
// Debian's CoinUtils, which the LP layer links through Clp, needs liblapack.so.3. Where
// OpenBLAS provides that name (the usual choice once OpenBLAS is installed), loading this
// library loads OpenBLAS, and OpenBLAS's initializer starts one thread per processor at once.
// Those threads spin on sched_yield for about a tenth of a second before they sleep: on six
// processors, a program that runs one small solve made about 100,000 such calls and used five
// times the processor time of its solve, more system time than user time, for a pool that
// nothing of ours uses (Clp's simplex calls no threaded BLAS, and our own kernels are MKL's).
//
// This initializer runs after OpenBLAS's (a library's dependencies are initialized first) and
// stops that pool with OpenBLAS's own routine, the one its fork handler uses. OpenBLAS starts
// the pool again by itself on the next call that wants threads, so a later user of that
// OpenBLAS loses nothing but the start of its threads.
//
// Only a pool that came with this library is touched: an OpenBLAS found before this library in
// the loader's list was there first (linked ahead of it, or loaded by the program before it
// opened this library), belongs to the program, and may be running work in another thread.
// One loaded after this library came in while this library was being loaded, under the
// loader's lock, so no other thread can be inside it yet.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

namespace {

// Whether a loaded object's segments contain an address.
bool containsAddress(const dl_phdr_info *info, const void *address) {
  const auto a = reinterpret_cast<ElfW(Addr)>(address);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
    if (a >= start && a - start < segment.p_memsz) return true;
  }
  return false;
}

struct PoolSearch {
  const void *ownAddress = nullptr;  // an address inside this library
  bool ownSeen = false;
  std::string openblasPath;  // the first OpenBLAS after this library in the loader's list
};

bool isOpenblas(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  return std::strncmp(base, "libopenblas", 11) == 0;
}

// dl_iterate_phdr visits the loaded objects in the loader's order, the program first.
int visitLoadedObject(dl_phdr_info *info, size_t, void *data) {
  PoolSearch &search = *static_cast<PoolSearch *>(data);
  if (!search.ownSeen) {
    search.ownSeen = containsAddress(info, search.ownAddress);
    return 0;
  }
  if (info->dlpi_name == nullptr || !isOpenblas(info->dlpi_name)) return 0;
  search.openblasPath = info->dlpi_name;
  return 1;
}

__attribute__((constructor)) void stopBorrowedBlasPool() {
  PoolSearch search;
  search.ownAddress = reinterpret_cast<const void *>(&stopBorrowedBlasPool);
  dl_iterate_phdr(visitLoadedObject, &search);
  if (search.openblasPath.empty()) return;
  // Already loaded: RTLD_NOLOAD only takes a reference, released below.
  void *handle = dlopen(search.openblasPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return;
  using Shutdown = int (*)();
  if (auto shutdown = reinterpret_cast<Shutdown>(dlsym(handle, "blas_thread_shutdown_")))
    shutdown();
  dlclose(handle);
}

}  // namespace
