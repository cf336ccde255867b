// What the rest of the system reads of the parallel solve drivers (tuner, multi-algorithm run,
// multistart): the record a driver's sub-context receives as its user pointer, the drivers'
// feasible flags, the run's stop flag and the drivers' time-limit tests.
#pragma once

#include <cstdint>
#include <cstdio>

struct VPR_context;

// The user pointer and output target of a tuner, multi-algorithm or multistart sub-context; its
// first member is the address of the parent context.
struct SubsolveOutput {
  VPR_context *parentCtx;
  int32_t parentDebug;   // the parent's debug at thread start
  int32_t parentOutlev;  // the parent's outlev at thread start; 0 once a sub-solve log failed
  FILE *logFile;         // the open per-sub-solve log, else NULL
  // The run's flag that switches the sub-solve logs off after a log could not be opened (read
  // and written atomically; the parent's own output option is never written by a worker).
  int32_t *logsOff;
  // Prints text on the parent inside the driver's output section (messages and traces of the
  // parent's evaluation dispatch for the forwarded evaluations).
  void (*printOnParent)(VPR_context *parent, const char *text);
};

// Context fields of the drivers.
struct ParallelData {
  // Set to 1 once a recorded sub-solve of the run was feasible (read and written atomically:
  // the time-limit tests read them on worker threads).
  int32_t tunerFeasibleFound;
  int32_t maFeasibleFound;
  int32_t msFeasibleFound;
  // Test hook: when positive, the k-th allocation made by a worker thread of the next driver run
  // fails (0: off). Worker allocations never go through the parent's error exit.
  int64_t testWorkerAllocFailAt;
  // Seconds the threads of the last multistart run spent waiting to enter its named sections,
  // summed over the threads (a measurement for the benchmark).
  double lastSectionWait;
  // Where the wall time of the last multistart run's parallel region went (a measurement for the
  // benchmark): the region's wall seconds; the seconds from its start until the last thread
  // began taking solves (team start, heading, set-up); the seconds from the first thread's loop
  // end to the region's end (the tail in which some threads have no solve left); and, summed
  // over the threads, the seconds spent in solves and the CPU seconds the threads used.
  struct {
    double regionSeconds, startSeconds, tailSeconds, busySeconds, cpuSeconds;
  } lastMsProfile;
  // Iterations the loop of the last driver run handed out (a stopped run hands out no more).
  int64_t lastIterationsTaken;
};

// The stop flag stopSubsolves of a running driver and the feasible flags: they only go from 0 to
// 1 during a run and are read outside any lock, hence atomic access.
inline int32_t atomicRead(const int32_t *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
inline void atomicRaise(int32_t *flag) { __atomic_store_n(flag, 1, __ATOMIC_RELEASE); }
inline void atomicClear(int32_t *flag) { __atomic_store_n(flag, 0, __ATOMIC_RELEASE); }

// Time-limit tests on the parent context of a running driver: 0 while both of the driver's limits
// hold; otherwise the parent's stopSubsolves := 1 and the result is -401 when the driver has
// found a feasible solve, else -411.
int checkTimeLimitTuner(VPR_context *parent);
int checkTimeLimitMA(VPR_context *parent);
int checkTimeLimitMS(VPR_context *parent);

// Declares the eleven forwarding routines prefixCallbackFC, prefixCallbackFCcrit, ...,
// prefixCallbackNP that VPR_DRIVER_FORWARDERS(prefix, check) defines; a classic parent's
// sub-contexts of the driver are registered with them.
#define VPR_DRIVER_FORWARDER_DECLS(prefix)                                                       \
  int prefix##CallbackFC(const int, const int, const int, const long long, const long long,      \
                         const double *const, const double *const, double *const, double *const, \
                         double *const, double *const, double *const, double *const, void *);    \
  int prefix##CallbackFCcrit(const int, const int, const int, const long long, const long long,  \
                             const double *const, const double *const, double *const,            \
                             double *const, double *const, double *const, double *const,         \
                             double *const, void *);                                             \
  int prefix##CallbackGA(const int, const int, const int, const long long, const long long,      \
                         const double *const, const double *const, double *const, double *const, \
                         double *const, double *const, double *const, double *const, void *);    \
  int prefix##CallbackGAcrit(const int, const int, const int, const long long, const long long,  \
                             const double *const, const double *const, double *const,            \
                             double *const, double *const, double *const, double *const,         \
                             double *const, void *);                                             \
  int prefix##CallbackH(const int, const int, const int, const long long, const long long,       \
                        const double *const, const double *const, double *const, double *const,  \
                        double *const, double *const, double *const, double *const, void *);     \
  int prefix##CallbackHcrit(const int, const int, const int, const long long, const long long,   \
                            const double *const, const double *const, double *const,             \
                            double *const, double *const, double *const, double *const,          \
                            double *const, void *);                                              \
  int prefix##CallbackNLSR(const int, const int, const long long, const double *const,           \
                           double *const, double *const, void *);                                \
  int prefix##CallbackNLSRcrit(const int, const int, const long long, const double *const,       \
                               double *const, double *const, void *);                            \
  int prefix##CallbackNLSJ(const int, const int, const long long, const double *const,           \
                           double *const, double *const, void *);                                \
  int prefix##CallbackNLSJcrit(const int, const int, const long long, const double *const,       \
                               double *const, double *const, void *);                            \
  int prefix##CallbackNP(VPR_context *, const int, const int, const long long,                   \
                         const double *const, const double *const, const double,                 \
                         const double *const, const double *const, const double *const, void *)
