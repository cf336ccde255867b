// The application problem as the caller defined it: sizes, bounds, types, patterns, names and the
// per-item data of the classic setters. Everything here is a copy owned by the context.
//
// ProblemData is declared in context/records/problem_record.h: the context record embeds it, and
// the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/problem_record.h"

struct VPR_context;

// Releases every array of the problem definition and of the per-item setters.
void problemFreeArrays(VPR_context *ctx);

// Releases the objective name and the variable and constraint name tables (each string, then
// its table) and clears namesSet.
void problemFreeNames(VPR_context *ctx);
