// The thin layer over the platform: OpenMP settings and the math kernel library's thread
// controls. Only src/platform/ includes the library's own headers.
#pragma once

// OpenMP.
void platformOmpSetDynamic(int on);
void platformOmpSetNumThreads(int n);
int platformOmpDefaultNumThreads();  // threads of a region opened with the runtime's default
int platformOmpThreadNum();
int platformOmpMaxThreads();
int platformOmpNumThreads();  // size of the current team (1 outside parallel regions)
void platformOmpSetMaxActiveLevels(int levels);  // nested regions up to this depth run in parallel

// Math kernel library thread controls.
void platformMklSetDynamic(int on);
void platformMklSetReproducibleAuto();
void platformMklSetBlasThreads(int n);
void platformMklSetPardisoThreads(int n);
void platformMklSetNumThreads(int n);
int platformMklGetMaxThreads();

// Threads of the platform BLAS kernels. Each kernel call runs with threads only when its work
// pays for them (platformBlasThreadsFor), at most the count set through the controls above
// (the BLAS count when one was set, else the library's global count); smaller calls run
// sequentially. kind: 1 vector kernels (work = elements), 2 matrix-vector kernels (matrix
// entries), 3 matrix-matrix kernels (multiply-adds), 4 independent matrix products shared out
// in a team of threads of the caller's own, each product sequential (multiply-adds in all).
// A kernel called by a member of a running team runs sequentially.
int platformBlasThreadsFor(double work, int kind);
// Between Begin and End (nested pairs allowed) every kernel the calling thread calls runs
// sequentially and platformBlasThreadsFor answers 1: for a stretch of small calls (a small front
// of a sparse factorization) whose sizes alone would start threads that cannot pay.
void platformBlasSequentialBegin();
void platformBlasSequentialEnd();
// Work per member of a team (kind 4 above); 0 restores the default. For tests, which drive teams
// on small matrices.
void platformBlasSetTeamGrain(double grain);
// Records the counts the controls set (negative: unchanged); called by them.
void platformBlasRecordThreads(int global, int domain);
// Test hook: when set, every kernel call that chose its thread count reports the count the
// library then runs its BLAS with, as the library itself reports it.
extern void (*platformBlasThreadsHook)(int threads);

// Threads of one call of the sparse direct solver by its phase (analysis 11, factorization 22,
// solve 33, ...), the matrix's order and entries and the factor's entries (0 while unknown):
// threads only where the work pays for them, at most the solver's count (set through
// platformMklSetPardisoThreads, else the library's global count).
int platformPardisoThreadsFor(long long phase, long long n, long long matrixEntries,
                              long long factorEntries);
void platformPardisoRecordThreads(int domain);
// Sets the library's thread count of the calling thread alone (0: back to the library-wide
// settings); returns the previous one.
int platformMklSetLocalThreads(int n);
// Test hook: when set, every call of the sparse solver reports its phase and thread count.
extern void (*platformPardisoThreadsHook)(long long phase, int threads);
