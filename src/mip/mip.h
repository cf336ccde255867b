// Mixed-integer results kept in the context.
//
// MipData is declared in context/records/mip_record.h: the context record embeds it, and the
// context sits at the bottom of the system, below every header of this folder. The node
// evaluation record (EvalWrapper) is declared in eval/subcontext.h, where the evaluation
// dispatch reads it.
#pragma once

#include <cstdint>

// The node evaluation record (EvalWrapper) is read by the evaluation dispatch.
#include "eval/subcontext.h"

#include "context/records/mip_record.h"

struct VPR_context;
struct MINLPrecord;
struct MODELrecord;
