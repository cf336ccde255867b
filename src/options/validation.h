// Validation of option values at problem definition and at solve start.
#pragma once

struct VPR_context;

// Tests every option against its legal range and replaces an illegal value, with a warning.
void chkspecs(VPR_context *ctx);
// Applies the rules that tie options to each other and to the problem.
void chkspecdependencies(VPR_context *ctx);
