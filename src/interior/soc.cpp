// Second-order correction: not part of this build yet. The test declines every correction, so
// the line search goes on backtracking, and no corrected point is ever formed.
#include "interior/linesearch.h"

int barrierTestForSOC(VPR_context *) { return 0; }

int barrierComputeSOC(VPR_context *) { return 1; }
