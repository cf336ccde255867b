// What the rest of the system reads of the parallel solve drivers (tuner, multi-algorithm run,
// multistart): the drivers' context fields and the forwarding routines of their sub-contexts.
#pragma once

#include <cstdint>

// The record a driver's sub-context receives as its user pointer, the feasible flags' and the
// run's stop flag's atomic access and the drivers' time-limit tests are read by the evaluation
// dispatch.
#include "eval/subcontext.h"

struct VPR_context;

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
  // Iterations the loop of the last driver run handed out (a stopped run hands out no more).
  int64_t lastIterationsTaken;
};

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
