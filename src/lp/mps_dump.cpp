#include "lp/mps_dump.h"

#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "context/runtime.h"

namespace {

std::atomic<long long> dumpSerial{0};

// Free-format MPS: names without blanks separated by blanks, numbers with 17 significant
// digits so that every double reads back as the same double.
void pair(FILE *f, char kind, long long index, double v) {
  fprintf(f, "  %c%lld %.17g", kind, index, v);
}

}  // namespace

void lpDumpFileName(VPR_context *ctx, const LpDumpArrays &lp, char *name, int size) {
  const long long serial = ++dumpSerial;
  snprintf(name, static_cast<size_t>(size), "LP_%d_%d_%d_%d_%ld-%lld.mps",
           ctx->counters[SC_numMajorIters] + 1, ctx->counters[SC_numMinorIters],
           lp.lpSolveCount + 1, lp.lpSolveMode, static_cast<long>(getpid()), serial);
}

void dumpMPS(VPR_context *ctx, const LpDumpArrays &lp, char *lastName) {
  char name[128];
  lpDumpFileName(ctx, lp, name, sizeof name);
  if (lastName) memcpy(lastName, name, sizeof name);
  FILE *f = openOutputFile(ctx, name, 0, 0);  // always "w": one new file per LP solve
  if (!f) {
    vpr_printf(ctx, "*** Could not open '%s' for output.\n", name);
    return;
  }
  fprintf(f, "*   DUMP LP SUBPROBLEM IN MPS FORMAT (free format)\n");
  fprintf(f, "NAME %s FREE\n", name);
  fprintf(f, "ROWS\n N OBJ\n");
  for (int i = 0; i < lp.rows; i++) fprintf(f, " %c C%d\n", i < lp.numEq ? 'E' : 'G', i);
  fprintf(f, "COLUMNS\n");
  for (int j = 0; j < lp.cols; j++) {
    fprintf(f, " X%d OBJ %.17g", j, lp.obj[j]);
    long long k = lp.colStart[j];
    const long long end = lp.colStart[j + 1];
    if (k < end) {
      pair(f, 'C', lp.rowIndex[k], lp.values[k]);
      k++;
    }
    fprintf(f, "\n");
    while (k < end) {
      fprintf(f, " X%d", j);
      pair(f, 'C', lp.rowIndex[k], lp.values[k]);
      if (k + 1 < end) pair(f, 'C', lp.rowIndex[k + 1], lp.values[k + 1]);
      fprintf(f, "\n");
      k += 2;
    }
  }
  fprintf(f, "RHS\n");
  for (int i = 0; i < lp.rows; i += 2) {
    fprintf(f, " RHS");
    pair(f, 'C', i, lp.rowLower[i]);
    if (i + 1 < lp.rows) pair(f, 'C', i + 1, lp.rowLower[i + 1]);
    fprintf(f, "\n");
  }
  fprintf(f, "BOUNDS\n");
  for (int j = 0; j < lp.cols; j++) {
    const double lo = lp.colLower[j], up = lp.colUpper[j];
    // Infinite bounds by their own bound types; the MPS defaults (lower 0, no upper bound)
    // never stand in for a value.
    if (lo <= -DBL_MAX && up >= DBL_MAX) {
      fprintf(f, " FR BND X%d\n", j);
      continue;
    }
    if (lo <= -DBL_MAX)
      fprintf(f, " MI BND X%d\n", j);
    else
      fprintf(f, " LO BND X%d %.17g\n", j, lo);
    if (up < DBL_MAX)
      fprintf(f, " UP BND X%d %.17g\n", j, up);
    else if (j < lp.n)
      fprintf(f, " PL BND X%d\n", j);
  }
  fprintf(f, "ENDATA\n");
  fclose(f);
}
