// Linear-constraint store: rows and entries are only appended, never removed.
#include "mip/lcstore.h"

#include <cstring>

// Sets just ctx and numVars. The counts and array pointers must come zeroed from vpr_malloc_typed,
// since the first append reads numRows and numNnz as its offsets.
MIPLCrecord *MIPLCconstruct(int numVars, VPR_context *ctx) {
  MIPLCrecord *store = nullptr;
  vpr_malloc_typed(ctx, &store, 1);
  store->ctx = ctx;
  store->numVars = numVars;
  return store;
}

void MIPLCdestruct(MIPLCrecord *store) {
  if (!store) return;
  // The arrays go first because their pointers live in the record freed last.
  vpr_free_double(&store->rowLo);
  vpr_free_double(&store->rowUp);
  vpr_free_int(&store->entryRow);
  vpr_free_int(&store->entryVar);
  vpr_free_double(&store->entryVal);
  vpr_free_typed(&store);
}

int MIPLCgetM(const MIPLCrecord *store) { return store->numRows; }
int64_t MIPLCgetNNZ(const MIPLCrecord *store) { return store->numNnz; }

// With 3 rows and 5 entries stored, adding 2 rows with rows[] = {0, 1, 1} puts the entries in
// slots 5 to 7 with entryRow 3, 4, 4, and the counts become 5 and 8. Indices are not
// range-checked, and entries repeating a position are kept as they are.
void MIPLCaddConstraints(int count, const double *lo, const double *up, int64_t nnz,
                         const int *rows, const int *vars, const double *vals, MIPLCrecord *store) {
  VPR_context *ctx = store->ctx;
  const int m0 = store->numRows;
  const int64_t k0 = store->numNnz;
  if (count > 0) {
    // Resized only when the store grows (a count of 0 would leave an empty slot empty anyway).
    vpr_malloc_double(ctx, &store->rowLo, (uint64_t)(m0 + count));
    vpr_malloc_double(ctx, &store->rowUp, (uint64_t)(m0 + count));
  }
  // Tested apart from count, so rows without entries can be added.
  if (nnz > 0) {
    vpr_malloc_int(ctx, &store->entryRow, (uint64_t)(k0 + nnz));
    vpr_malloc_int(ctx, &store->entryVar, (uint64_t)(k0 + nnz));
    vpr_malloc_double(ctx, &store->entryVal, (uint64_t)(k0 + nnz));
  }
  for (int i = 0; i < count; i++) {
    store->rowLo[m0 + i] = lo[i];
    store->rowUp[m0 + i] = up[i];
  }
  for (int64_t k = 0; k < nnz; k++) {
    store->entryRow[k0 + k] = m0 + rows[k];
    store->entryVar[k0 + k] = vars[k];
    store->entryVal[k0 + k] = vals[k];
  }
  if (count > 0) store->numRows = m0 + count;
  if (nnz > 0) store->numNnz = k0 + nnz;
}

// The caller's arrays need room for numRows rows from firstRow and numNnz entries from firstEntry.
// Coefficients are left to MIPLCappendJacValues, which keeps the same entry order, so both calls
// need the same firstEntry to match up.
void MIPLCappendConstraints(const MIPLCrecord *store, int firstRow, int64_t firstEntry, int *types,
                            double *lo, double *up, int *entryCons, int *entryVars) {
  for (int i = 0; i < store->numRows; i++) {
    types[firstRow + i] = 1;
    lo[firstRow + i] = store->rowLo[i];
    up[firstRow + i] = store->rowUp[i];
  }
  for (int64_t k = 0; k < store->numNnz; k++) {
    entryCons[firstEntry + k] = firstRow + store->entryRow[k];
    entryVars[firstEntry + k] = store->entryVar[k];
  }
}

void MIPLCappendJacValues(const MIPLCrecord *store, int64_t firstEntry, double *values) {
  // With no entries entryVal may still be null, which memcpy must not be given even for zero
  // bytes.
  if (store->numNnz > 0)
    memcpy(values + firstEntry, store->entryVal, (size_t)store->numNnz * sizeof(double));
}

// Entries at the same position add up: 2 and 3 both at row 0, variable 1, with x[1] = 4 give c[0]
// = 8 + 12 = 20. c must not overlap x, as it is cleared before x is read.
void MIPLCevalC(const MIPLCrecord *store, const double *x, double *c) {
  for (int i = 0; i < store->numRows; i++) c[i] = 0.0;
  for (int64_t k = 0; k < store->numNnz; k++)
    c[store->entryRow[k]] += store->entryVal[k] * x[store->entryVar[k]];
}

void MIPLCdump(FILE *file, const MIPLCrecord *store, const char *msg) {
  const double big = store->ctx->opt.bndrange;
  fprintf(file, "--- BEGIN DUMP of MINLP linear constraints -----------\n");
  if (msg && msg[0]) fprintf(file, "%s\n", msg);
  fprintf(file, "  Number of variables   = %d\n", store->numVars);
  fprintf(file, "  Number of constraints = %d\n", store->numRows);
  for (long long i = 0; i < store->numRows; i++) {
    const double lo = store->rowLo[i], up = store->rowUp[i];
    // A bound at or beyond bndrange counts as infinite: with bndrange 1e20, a lower bound of -1e20
    // is not printed.
    if (lo > -big) {
      if (up < big)
        fprintf(file, "  %24.16e <= c[%lld] <= %24.16e\n", lo, i, up);
      else
        fprintf(file, "  %24.16e <= c[%lld]\n", lo, i);
    } else {
      fprintf(file, "                              c[%lld] <= %24.16e\n", i, up);
    }
  }
  fprintf(file, "  Number of nonzeroes = %lld\n", (long long)store->numNnz);
  for (int64_t k = 0; k < store->numNnz; k++)
    fprintf(file, "  jac[%4d,%4d] = %24.16e\n", store->entryRow[k], store->entryVar[k],
            store->entryVal[k]);
  fprintf(file, "---   END DUMP of MINLP linear constraints -----------\n");
  fflush(file);
}
