// A growable store of linear rows in coordinate form (cut rows, the hybrid method's master).
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"

struct MIPLCrecord {
  VPR_context *ctx;  // owner: allocations go through it; its bndrange decides the dump's bounds
  int32_t numVars;
  int32_t numRows;
  int64_t numNnz;
  double *rowLo;
  double *rowUp;
  int32_t *entryRow;
  int32_t *entryVar;
  double *entryVal;
};

MIPLCrecord *MIPLCconstruct(int numVars, VPR_context *ctx);
void MIPLCdestruct(MIPLCrecord *store);
int MIPLCgetM(const MIPLCrecord *store);
int64_t MIPLCgetNNZ(const MIPLCrecord *store);
// Appends count rows and nnz entries; rows[] are relative to the first new row.
void MIPLCaddConstraints(int count, const double *lo, const double *up, int64_t nnz,
                         const int *rows, const int *vars, const double *vals, MIPLCrecord *store);
// Writes the rows into a problem's row arrays from firstRow and its entries from firstEntry.
void MIPLCappendConstraints(const MIPLCrecord *store, int firstRow, int64_t firstEntry, int *types,
                            double *lo, double *up, int *entryCons, int *entryVars);
void MIPLCappendJacValues(const MIPLCrecord *store, int64_t firstEntry, double *values);
void MIPLCevalC(const MIPLCrecord *store, const double *x, double *c);
void MIPLCdump(FILE *file, const MIPLCrecord *store, const char *msg);
