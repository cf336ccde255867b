// The tuning set filled by the tuner options file reader and read by the tuner.
#pragma once

#include <cstdint>

struct VPR_context;

struct TuningSet {
  int32_t unused_;  // fields are added here as the subsystem is built
};

// Releases the tuning set.
void tuningSetFree(VPR_context *ctx);
