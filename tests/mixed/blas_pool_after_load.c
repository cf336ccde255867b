/* The OpenBLAS thread pool and the load of libvorpex.so (opened here with dlopen, path given by
 * the build).
 *
 *   blas_pool_after_load            OpenBLAS comes in with Vorpex (through Clp's LAPACK): its
 *                                   pool, started by its initializer, is stopped by Vorpex's,
 *                                   so the process is left with this one thread; a threaded
 *                                   product through that OpenBLAS afterwards still gives the
 *                                   right numbers (the pool starts again on demand).
 *   blas_pool_after_load program    the program opened OpenBLAS first: its pool is the
 *                                   program's and keeps every thread.
 *
 * The thread counts are read from /proc/self/task. Exit 0 on success, 1 on a failure, 77 (a
 * skip) where liblapack.so.3 is not OpenBLAS's or there is one processor only (no pool). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int threadCount(void) {
  DIR *d = opendir("/proc/self/task");
  if (d == NULL) return -1;
  int n = 0;
  for (struct dirent *e; (e = readdir(d)) != NULL;)
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

static int findOpenblas(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  const char *slash = strrchr(info->dlpi_name, '/');
  const char *base = slash ? slash + 1 : info->dlpi_name;
  if (strncmp(base, "libopenblas", 11) != 0) return 0;
  snprintf((char *)data, 4096, "%s", info->dlpi_name);
  return 1;
}

/* A product large enough for OpenBLAS to share it among its threads, against the known result:
 * A = all ones (n x n), B = column j holds j + 1, so C(i, j) = n (j + 1). */
static int threadedProductRight(void *openblas) {
  typedef void Dgemm(const char *, const char *, const int *, const int *, const int *,
                     const double *, const double *, const int *, const double *, const int *,
                     const double *, double *, const int *);
  Dgemm *dgemm = (Dgemm *)dlsym(openblas, "dgemm_");
  if (dgemm == NULL) return 0;
  const int n = 400;
  double *a = malloc(sizeof(double) * n * n), *b = malloc(sizeof(double) * n * n),
         *c = malloc(sizeof(double) * n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      a[i + j * n] = 1.0;
      b[i + j * n] = j + 1.0;
      c[i + j * n] = -1.0;
    }
  const double one = 1.0, zero = 0.0;
  dgemm("N", "N", &n, &n, &n, &one, a, &n, b, &n, &zero, c, &n);
  int right = 1;
  for (int j = 0; j < n && right; ++j)
    for (int i = 0; i < n; ++i)
      if (c[i + j * n] != (double)n * (j + 1)) {
        right = 0;
        break;
      }
  free(a), free(b), free(c);
  return right;
}

int main(int argc, char **argv) {
  const int programFirst = argc > 1 && strcmp(argv[1], "program") == 0;
  /* OpenBLAS reads these when it starts; unset, it starts one thread per processor. */
  unsetenv("OPENBLAS_NUM_THREADS");
  unsetenv("GOTO_NUM_THREADS");
  unsetenv("OMP_NUM_THREADS");

  void *programBlas = NULL;
  int before = threadCount();
  if (programFirst) {
    programBlas = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (programBlas == NULL) {
      printf("skip: no libopenblas.so.0 (%s)\n", dlerror());
      return 77;
    }
    before = threadCount();
  }
  void *vorpex = dlopen(VPR_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (vorpex == NULL) {
    fprintf(stderr, "cannot open %s: %s\n", VPR_SHARED_LIBRARY, dlerror());
    return 1;
  }
  const int after = threadCount();
  char path[4096] = "";
  dl_iterate_phdr(findOpenblas, path);
  if (path[0] == '\0') {
    printf("skip: liblapack.so.3 is not OpenBLAS's here, no pool to look at\n");
    return 77;
  }
  printf("OpenBLAS %s; threads before opening Vorpex %d, after %d\n", path, before, after);
  if (programFirst) {
    if (before <= 1) {
      printf("skip: one processor, OpenBLAS started no pool\n");
      return 77;
    }
    if (after != before) {
      fprintf(stderr, "the program's OpenBLAS pool lost threads when Vorpex was loaded\n");
      return 1;
    }
    return 0;
  }
  if (after != 1) {
    fprintf(stderr, "OpenBLAS's pool is still running after Vorpex was loaded (%d threads)\n",
            after);
    return 1;
  }
  void *openblas = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (openblas == NULL || !threadedProductRight(openblas)) {
    fprintf(stderr, "a product through OpenBLAS after its pool was stopped went wrong\n");
    return 1;
  }
  printf("pool stopped at load; a later threaded product is right (threads now %d)\n",
         threadCount());
  dlclose(openblas);
  return 0;
}
