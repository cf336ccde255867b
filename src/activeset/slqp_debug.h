// Values of the active-set debug tables (debug problem): the loop copies its fields into the
// record that the debug-file writers print, before each head, iteration line and final block.
#pragma once

struct VPR_context;

// Before the heads: the mode that decides the layout of the step table.
void slqpDebugValuesHead(VPR_context *ctx);
// After an iteration, before its lines are written.
void slqpDebugValuesIter(VPR_context *ctx);
// The counts of the final blocks, then closeSlqpDebugFiles: every exit of the active-set run
// closes the debug files through it.
void slqpCloseDebugFiles(VPR_context *ctx);
