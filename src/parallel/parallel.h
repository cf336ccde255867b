// What the rest of the system reads of the parallel solve drivers (tuner, multi-algorithm run,
// multistart): the drivers' forwarding routines of their sub-contexts.
//
// ParallelData is declared in context/records/parallel_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder. The record a
// driver's sub-context receives as its user pointer, the atomic flags and the time-limit tests
// are declared in eval/subcontext.h, which the evaluation dispatch reads.
#pragma once

#include <cstdint>

// The record a driver's sub-context receives as its user pointer, the feasible flags' and the
// run's stop flag's atomic access and the drivers' time-limit tests are read by the evaluation
// dispatch.
#include "eval/subcontext.h"

#include "context/records/parallel_record.h"

struct VPR_context;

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
