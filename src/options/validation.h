// Validation of option values at problem definition and at solve start.
#pragma once

#include <cstdint>

struct VPR_context;
struct VXMOD;

// What the cross-option rules read of a model-building context's model record. The
// model-building interface, which owns the record, defines modelOptionFacts.
struct ModelOptionFacts {
  int32_t userDerivs;  // 1 when some callback supplies first derivatives, or none exists
  int32_t fdKinds;     // finite-difference kinds in use: bit 1 forward, bit 2 central
  int32_t numConics;   // L2-norm constraints
};
ModelOptionFacts modelOptionFacts(const VXMOD *model);

// Tests every option against its legal range and replaces an illegal value, with a warning.
void chkspecs(VPR_context *ctx);
// The range tests of the multistart options alone (only while ms_enable is 1). The multistart
// driver runs them on the context it starts from: an option set after the problem was defined
// reaches it without the solve's own tests, which run in the sub-solves.
void chkspecsMultistart(VPR_context *ctx);
// Applies the rules that tie options to each other and to the problem.
void chkspecdependencies(VPR_context *ctx);

// The range tests: when the field is below (Min) or above (Max) bound, print the illegal-value
// warning naming name and store reset. A NaN double passes; testMaxDblValue stores silently for
// the names "maxtime_cpu" and "maxtime_real".
void testMinIntValue(VPR_context *ctx, const char *name, int32_t bound, int32_t reset,
                     int32_t *field);
void testMaxIntValue(VPR_context *ctx, const char *name, int32_t bound, int32_t reset,
                     int32_t *field);
void testMinDblValue(VPR_context *ctx, const char *name, double *field, double bound,
                     double reset);
void testMaxDblValue(VPR_context *ctx, const char *name, double *field, double bound,
                     double reset);
