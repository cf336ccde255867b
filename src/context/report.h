// Solve reports and log files: problem counts, the CSV and new-point log state.
#pragma once

#include <cstdint>

struct VPR_context;

struct ReportData {
  int32_t unused_;  // fields are added here as the subsystem is built
};

// Closes the CSV solve log when it is open.
void closeCsvLog(VPR_context *ctx);
