// Evaluation work of the context: the combined-evaluation arrays, the finite-difference state and
// the derivative checker's work arrays and reverse-communication state.
//
// EvalData is declared in context/records/eval_record.h: the context record embeds it, and the
// context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/eval_record.h"

struct VPR_context;
struct FinDiffMap;

// Releases the evaluation work (finite differences, combined evaluations, checker).
void evalFreeArrays(VPR_context *ctx);
