// The listing of non-default options in the log, one line per option, through vpr_printf (so
// nothing appears at outlev 0). No header line is printed and nothing when every option listed
// is at its default.
#pragma once

struct VPR_context;
struct OptionsRecord;

// The options of a continuous solve (every option except the mixed-integer ones).
void printOptions(VPR_context *ctx);
// The mixed-integer options.
void printMinlpOptions(VPR_context *ctx);
// The options held in a snapshot record, compared with the defaults of ctx's kind.
void printTunerOptions(VPR_context *ctx, const OptionsRecord *record);
