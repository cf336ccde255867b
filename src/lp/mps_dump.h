// MPS dump of the LP subproblems: one free-format MPS file per LP solve, written from the LP
// arrays exactly as they are handed to the back end.
#pragma once

#include <cstdint>

struct VPR_context;

struct LpDumpArrays {
  int rows, cols, numEq, n;                // n: step columns (bounds on both sides written)
  const double *obj;                       // cols
  const long long *colStart;               // cols+1, 0-based
  const int32_t *rowIndex;                 // 0-based rows
  const double *values;
  const double *rowLower;                  // rows ('E' rows: both sides; 'G' rows: lower side)
  const double *colLower, *colUpper;       // cols
  int lpSolveCount, lpSolveMode;           // LP solves made in this iteration, parametric pass
};

// File name of the next dump: "LP_<major+1>_<minor>_<lpSolveCount+1>_<lpSolveMode>_<id>.mps",
// id = "<process id>-<dump number>" with a process-wide dump number, so that no two dumps of one
// run, of two contexts writing into one outdir, or of two processes share a name.
void lpDumpFileName(VPR_context *ctx, const LpDumpArrays &lp, char *name, int size);

// Writes the LP as free-format MPS into a new file in outdir (always a new file, never
// appended). The name written is returned in lastName when it is not NULL (at most 128 chars).
// A file that cannot be opened is reported and skipped; the LP solve goes on.
void dumpMPS(VPR_context *ctx, const LpDumpArrays &lp, char *lastName = nullptr);
