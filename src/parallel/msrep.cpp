// The multistart point repository (see msrep.h).
#include "parallel/msrep.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "context/runtime.h"
#include "parallel/framework.h"

namespace {

// -1, 0 or 1 for a below, equal to or above b when smaller ranks above; NaN is neither.
int smallerAbove(double a, double b) {
  // When either value is NaN both tests fail and the result is 0, so comparePoints treats the pair
  // as tied and goes on to its next measure.
  if (a < b) return 1;
  if (a > b) return -1;
  return 0;
}

}  // namespace

// Compares within tol relative to the larger magnitude, but never relative to less than 1, so
// values near zero are compared absolutely. With tol 1e-3, 1000 and 1000.5 are equal (0.5 <= 1),
// and so are 0.001 and 0.0015 (0.0005 <= 0.001). A NaN equals nothing, not even itself.
int isEqual(double a, double b, double tol) {
  if (tol == 0.0) return a == b ? 1 : 0;
  // Only an exact 0 asks for bitwise-style equality; a smaller or negative tolerance is raised to
  // 2^-52, the spacing of doubles at 1.
  const double t = tol < 0x1p-52 ? 0x1p-52 : tol;
  const double d = std::fabs(a - b);
  return (d <= t * std::fmax(1.0, std::fabs(a)) || d <= t * std::fmax(1.0, std::fabs(b))) ? 1 : 0;
}

// Returns 1 when A ranks above B, -1 when below and 0 for a tie. The first measure that differs
// decides: objective, absolute then relative feasibility error, then the optimality errors. With
// any goal other than 0 or 1 the objective is ignored.
int comparePoints(int objGoal, double objA, double absFeasA, double relFeasA, double absOptA,
                  double relOptA, double objB, double absFeasB, double relFeasB, double absOptB,
                  double relOptB) {
  if (objGoal == 0 || objGoal == 1) {
    // Maximising swaps the arguments, so that 5 against 3 becomes smallerAbove(3, 5) and gives 1.
    const int r = objGoal == 0 ? smallerAbove(objA, objB) : smallerAbove(objB, objA);
    if (r) return r;
  }
  if (int r = smallerAbove(absFeasA, absFeasB)) return r;
  if (int r = smallerAbove(relFeasA, relFeasB)) return r;
  // A larger absolute optimality error alone does not rank a point below.
  if (absOptA < absOptB) return 1;
  // Reached also when A has the larger absolute error, so the order of the arguments matters: with
  // errors (1e-6, 1e-2) and (1e-5, 1e-3), whichever point is passed as A gets 1.
  return smallerAbove(relOptA, relOptB);
}

// The arrays for all slots are sized here, but only slot 0 gets its x and lambda vectors;
// MSREPaddPoint allocates those of later slots as they are first filled.
MSREP *MSREPconstruct(double msSaveTol, VPR_context *ctx, int capacity, int writeFile,
                      int objGoal, int n, int m) {
  if (capacity < 0 || n <= 0 || m < 0) return nullptr;
  MSREP *rep = nullptr;
  vpr_malloc_typed(ctx, &rep, 1);
  rep->capacity = capacity;
  rep->saveTol = msSaveTol;
  rep->writeFile = writeFile;
  rep->objGoal = objGoal;
  rep->numVars = n;
  rep->numCons = m;
  rep->numPoints = 0;
  // Upper limit on the multipliers MSREPaddPoint reads from its caller; entries beyond it are
  // stored as 0.
  rep->lambdaSupplied = n + m;
  // A repository of capacity 0 has no arrays, and MSREPaddPoint returns at once for it.
  if (capacity == 0) return rep;
  const uint64_t cap = (uint64_t)capacity;
  vpr_malloc_double(ctx, &rep->obj, cap);
  vpr_malloc_double(ctx, &rep->feasibleErrorAbsolute, cap);
  vpr_malloc_double(ctx, &rep->feasibleErrorRelative, cap);
  vpr_malloc_double(ctx, &rep->optimalityErrorAbsolute, cap);
  vpr_malloc_double(ctx, &rep->optimalityErrorRelative, cap);
  vpr_malloc_int(ctx, &rep->vorpexStatus, cap);
  vpr_malloc_int(ctx, &rep->localSolveNumber, cap);
  vpr_malloc_int(ctx, &rep->written, cap);
  vpr_malloc_typed(ctx, &rep->x, cap);
  vpr_malloc_typed(ctx, &rep->lambda, cap);
  vpr_malloc_double(ctx, &rep->x[0], (uint64_t)n);
  vpr_malloc_double(ctx, &rep->lambda[0], (uint64_t)n + (uint64_t)m);
  // With no points yet, this writes just the heading.
  if (writeFile == 1) writeToFile(rep, ctx);
  return rep;
}

void MSREPdestruct(MSREP *rep) {
  if (!rep) return;
  // Slots 0 .. numPoints - 1 are in use; slot 0 exists from the start.
  const int used = rep->numPoints > 0 ? rep->numPoints : 1;
  for (int k = 0; k < used && rep->x && rep->lambda; k++) {
    free(rep->x[k]);
    free(rep->lambda[k]);
  }
  free(rep->obj);
  free(rep->feasibleErrorAbsolute);
  free(rep->feasibleErrorRelative);
  free(rep->optimalityErrorAbsolute);
  free(rep->optimalityErrorRelative);
  free(rep->vorpexStatus);
  free(rep->localSolveNumber);
  free(rep->written);
  free(rep->x);
  free(rep->lambda);
  free(rep);
}

// Stores a copy of the point unless it duplicates a stored one or ranks below everything in a full
// repository. The caller must keep other threads out, since the slots and numPoints are changed
// without a lock here.
void MSREPaddPoint(MSREP *rep, VPR_context *ctx, const double *x, const double *lambda,
                   int status, int solveCount, double obj, double absFeas, double relFeas,
                   double absOpt, double relOpt) {
  if (!rep || rep->capacity == 0) return;
  const int n = rep->numVars, nl = rep->numVars + rep->numCons;
  const int supplied = rep->lambdaSupplied < nl ? rep->lambdaSupplied : nl;
  // A negative tolerance becomes 0, which makes isEqual compare exactly.
  const double t = rep->saveTol > 0.0 ? rep->saveTol : 0.0;
  // Duplicates.
  for (int k = 0; k < rep->numPoints; k++) {
    // The objective is the cheap test that spares most vector comparisons. Status and errors are
    // not compared, so a duplicate is dropped even if its errors are smaller.
    if (!isEqual(rep->obj[k], obj, t)) continue;
    bool same = true;
    for (int j = 0; j < n && same; j++) same = isEqual(rep->x[k][j], x[j], t);
    for (int j = 0; j < nl && same; j++)
      same = isEqual(rep->lambda[k][j], j < supplied && lambda ? lambda[j] : 0.0, t);
    if (same) return;
  }
  // Slot: a new one while there is room (C allocator: this runs on worker threads).
  if (rep->numPoints > 0 && rep->numPoints < rep->capacity) {
    const int k = rep->numPoints;
    double *xs = static_cast<double *>(calloc((size_t)n, sizeof(double)));
    double *ls = static_cast<double *>(calloc((size_t)nl > 0 ? (size_t)nl : 1, sizeof(double)));
    if (!xs || !ls) {
      free(xs);
      free(ls);
      vpr_printf(ctx, "WARNING: cannot allocate more memory for multi-start repository\n");
      // Lowering the capacity to the current count makes the repository full: this point and later
      // ones can only replace stored points, and no allocation is tried again.
      rep->capacity = rep->numPoints;
    } else {
      rep->x[k] = xs;
      rep->lambda[k] = ls;
    }
  }
  int slot = rep->numPoints;
  if (rep->numPoints == rep->capacity) {
    // Finds the lowest-ranked stored point; ties keep the earlier slot. Minimising with stored
    // objectives 3 and 5, slot 1 is chosen: a new 4 replaces the 5, while a new 6 is dropped.
    int low = 0;
    for (int k = 1; k < rep->numPoints; k++) {
      if (comparePoints(rep->objGoal, rep->obj[low], rep->feasibleErrorAbsolute[low],
                        rep->feasibleErrorRelative[low], rep->optimalityErrorAbsolute[low],
                        rep->optimalityErrorRelative[low], rep->obj[k],
                        rep->feasibleErrorAbsolute[k], rep->feasibleErrorRelative[k],
                        rep->optimalityErrorAbsolute[k], rep->optimalityErrorRelative[k]) == 1)
        low = k;
    }
    // Only a strictly lower rank is refused, so a new point that ties with the lowest one replaces
    // it.
    if (comparePoints(rep->objGoal, obj, absFeas, relFeas, absOpt, relOpt, rep->obj[low],
                      rep->feasibleErrorAbsolute[low], rep->feasibleErrorRelative[low],
                      rep->optimalityErrorAbsolute[low],
                      rep->optimalityErrorRelative[low]) == -1)
      return;
    slot = low;
  }
  rep->obj[slot] = obj;
  rep->feasibleErrorAbsolute[slot] = absFeas;
  rep->feasibleErrorRelative[slot] = relFeas;
  rep->optimalityErrorAbsolute[slot] = absOpt;
  rep->optimalityErrorRelative[slot] = relOpt;
  rep->vorpexStatus[slot] = status;
  rep->localSolveNumber[slot] = solveCount;
  memcpy(rep->x[slot], x, sizeof(double) * (size_t)n);
  for (int j = 0; j < nl; j++) rep->lambda[slot][j] = j < supplied && lambda ? lambda[j] : 0.0;
  // Still below capacity means the slot was a new one at the end; a replacement leaves the count
  // as it is.
  if (rep->numPoints < rep->capacity) rep->numPoints++;
  if (rep->writeFile == 1) writeToFile(rep, ctx);
}

void writeToFile(MSREP *rep, VPR_context *ctx) {
  // Runs inside the multistart result section on any thread of the region.
  FILE *f = openOutputFileInWorker(ctx, "vorpex_mspoints.log", 0, 0);
  if (!f) return;
  char release[16] = {0};
  VPR_get_release(14, release);
  fprintf(f, "// %s Multi-start Repository for feasible points.\n", release);
  fprintf(f, "// Each point contains information about the problem and the point.\n");
  fprintf(f, "// Points are sorted by objective value, from best to worst.\n\n");
  const int np = rep->numPoints;
  // The written flags are scratch for this call. They let the points come out in rank order while
  // the slots stay where they are.
  for (int k = 0; k < np; k++) rep->written[k] = 0;
  char **names = ctx->prob.xNames;
  // Each pass picks the best point not yet written. Minimising objectives 5, 3 and 4, the passes
  // write slots 1, 2 and 0. As each pass marks one point, a candidate is always found while done <
  // np.
  for (int done = 0; done < np; done++) {
    int cand = -1;
    for (int k = 0; k < np; k++) {
      if (rep->written[k]) continue;
      if (cand < 0) {
        cand = k;
        continue;
      }
      if (comparePoints(rep->objGoal, rep->obj[cand], rep->feasibleErrorAbsolute[cand],
                        rep->feasibleErrorRelative[cand], rep->optimalityErrorAbsolute[cand],
                        rep->optimalityErrorRelative[cand], rep->obj[k],
                        rep->feasibleErrorAbsolute[k], rep->feasibleErrorRelative[k],
                        rep->optimalityErrorAbsolute[k], rep->optimalityErrorRelative[k]) == -1)
        cand = k;
    }
    rep->written[cand] = 1;
    fprintf(f, "\n// Next feasible point.\n");
    fprintf(f, "numVars = %d\n", rep->numVars);
    fprintf(f, "numCons = %d\n", rep->numCons);
    fprintf(f, "%s", rep->objGoal == 0   ? "objGoal = MINIMIZE\n"
                     : rep->objGoal == 1 ? "objGoal = MAXIMIZE\n"
                                         : "objGoal = FEASIBLE\n");
    fprintf(f, "obj = %24.16e\n", rep->obj[cand]);
    fprintf(f, "vorpexStatus = %d\n", rep->vorpexStatus[cand]);
    fprintf(f, "localSolveNumber = %d\n", rep->localSolveNumber[cand]);
    fprintf(f, "feasibleErrorAbsolute = %10.2e\n", rep->feasibleErrorAbsolute[cand]);
    fprintf(f, "feasibleErrorRelative = %10.2e\n", rep->feasibleErrorRelative[cand]);
    fprintf(f, "optimalityErrorAbsolute = %10.2e\n", rep->optimalityErrorAbsolute[cand]);
    fprintf(f, "optimalityErrorRelative = %10.2e\n", rep->optimalityErrorRelative[cand]);
    for (int j = 0; j < rep->numVars; j++) {
      if (names && names[j])
        fprintf(f, "%15s = %24.16e\n", names[j], rep->x[cand][j]);
      else
        fprintf(f, "x[%d] = %24.16e\n", j, rep->x[cand][j]);
    }
    for (int j = 0; j < rep->numVars + rep->numCons; j++)
      fprintf(f, "lambda[%d] = %24.16e\n", j, rep->lambda[cand][j]);
    // Flushing after each point hands complete entries to the system even if the run ends abruptly
    // later.
    fflush(f);
  }
  fclose(f);
}
