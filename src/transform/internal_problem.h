// The internal problem: what every algorithm works on. It holds the variables and constraints
// that presolve kept, carries each two-sided range row as two one-sided rows, always minimizes
// and is scaled. Beside it live the presolve records that tie it to the application problem
// (removal marks and reasons, the removed-before counts, saved bounds, split rows, the row-wise
// Jacobian copy and the reduction records).
//
// Every array lives in a pointer slot managed by the allocation helpers: a repeated analysis
// resizes and overwrites them; transformFreeArrays releases them all.
//
// TransformData and its codings are declared in context/records/transform_record.h: the context
// record embeds them, and the context sits at the bottom of the system, below every header of this
// folder.
#pragma once

#include <cstdint>

#include "context/records/transform_record.h"

struct VPR_context;

// Releases every array of the internal problem and of the presolve records, and clears the
// sizes that describe them.
void transformFreeArrays(VPR_context *ctx);
