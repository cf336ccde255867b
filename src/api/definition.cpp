// Problem definition of the classic interface: the public definition calls, the common core
// (also reached by the mixed-integer definition), the least-squares cores and VPR_chgvarbnds.
//
// The definition copies everything into arrays owned by the context, validating in a fixed
// order; the first failure prints its text, stores its code and leaves the context unusable.
#include "api/definition.h"

#include <cstring>
#include <vector>

#include "api/problem.h"
#include "context/runtime.h"
#include "context/scoped_slot.h"
#include "options/validation.h"

namespace {

// Stands for "no bound": it fills in for bound arrays the caller leaves out, and it is the limit
// handed to boundKind when bounds change.
constexpr double INFBOUND = 1.0e20;

// Arguments of one definition call, as the core receives them.
struct DefinitionArgs {
  // Decides whether xTypes, objFnType and cFnType are read at all. For a plain definition they are
  // neither checked nor stored.
  int isMip;
  int n;
  int objGoal;
  int objType;
  int objFnType;
  const int *xTypes;
  const double *xLoBnds;
  const double *xUpBnds;
  int m;
  const int *cType;
  const int *cFnType;
  const double *cLoBnds;
  const double *cUpBnds;
  // A negative count asks for a dense Jacobian of n times m entries and is refused when gradopt is
  // exact. Zero means an empty Jacobian, not a dense one.
  long long nnzJ;
  const int *jacIndexVars;
  const int *jacIndexCons;
  long long nnzH;
  const int *hessIndexRows;
  const int *hessIndexCols;
  const double *xInitial;
  const double *lambdaInitial;

  // The call named in the messages.
  const char *name() const { return isMip ? "VPR_mip_init_problem" : "VPR_init_problem"; }
};

// Index arrays of a least-squares residual Jacobian, in one of the two widths.
struct LsqIndices {
  const int *vars32;
  const int *rsds32;
  const long long *vars64;
  const long long *rsds64;
  // Both arrays of one width are needed. One array alone counts as not given, and storeLsq then
  // uses the dense pattern.
  bool given() const { return (vars32 && rsds32) || (vars64 && rsds64); }
};

// The copies of a definition run on our own vector loops (the BLAS layer is prepared only by
// the solve): blasoption is held at 0 and restored on every exit, also through the error exit.
class BlasOptionHold {
 public:
  // The option is read and zeroed at construction, so the object has to be created before the
  // first copy. Copying it is disabled because a second holder would restore the option twice.
  explicit BlasOptionHold(VPR_context *ctx) : ctx_(ctx), saved_(ctx->opt.blasoption) {
    ctx->opt.blasoption = 0;
  }
  ~BlasOptionHold() { ctx_->opt.blasoption = saved_; }
  BlasOptionHold(const BlasOptionHold &) = delete;
  BlasOptionHold &operator=(const BlasOptionHold &) = delete;

 private:
  VPR_context *ctx_;
  int32_t saved_;
};

}  // namespace

// Marks the context unusable after a failed definition and returns the code. After running out
// of memory the per-solve work is released as well.
static int definitionFailed(VPR_context *ctx, int rc) {
  // Done before the code is stored. The _locked variant is used because the definition runs with
  // the context mutex already held.
  if (rc == VPR_RC_MEMORY_EXHAUSTED) vpr_free_tempwork_locked(ctx);
  ctx->ps.returnCode = rc;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  // From here on the per-item setters, a further definition and VPR_chgvarbnds refuse this
  // context.
  ctx->fatalError = 1;
  return rc;
}

static void copyOrFill(double *dst, const double *src, long long count, double fill) {
  if (count <= 0) return;
  // A missing source is a legal argument, not an error: absent lower bounds become -1e20, absent
  // upper bounds 1e20, and absent start values 0.
  if (src) {
    memcpy(dst, src, (size_t)count * sizeof(double));
  } else {
    for (long long k = 0; k < count; k++) dst[k] = fill;
  }
}

static void copyInts(int32_t *dst, const int *src, long long count) {
  // Without a source the destination keeps what its allocation put there.
  if (count > 0 && src) memcpy(dst, src, (size_t)count * sizeof(int32_t));
}

// ---------------------------------------------------------------------------------------------
// Checks of the arguments (steps before anything is stored)
// ---------------------------------------------------------------------------------------------

// Every count is tested; the last failing one in this order decides the code.
static int checkCounts(VPR_context *ctx, const DefinitionArgs &a) {
  // No early return, so later tests overwrite earlier codes. With n = 0 and nnzH = -1 the result
  // is the Hessian code, though one message is printed for both.
  int rc = 0;
  if (a.n < 1) rc = VPR_RC_VARIABLES_OR_OBJECTIVE_INVALID;
  if (a.m < 0) rc = VPR_RC_CONSTRAINTS_INVALID;
  // With other gradient options a negative count is the request for the dense pattern, so it must
  // pass here and is resolved in storeJacobian.
  if (a.nnzJ < 0 && ctx->opt.gradopt == VPR_GRADOPT_EXACT) rc = VPR_RC_JACOBIAN_INVALID;
  if (a.nnzH < 0) rc = VPR_RC_HESSIAN_INVALID;
  if (rc) vpr_printf(ctx, "ERROR: %s given a bad problem size.\n", a.name());
  return rc;
}

static int checkObjectiveCodes(VPR_context *ctx, const DefinitionArgs &a) {
  // The goal may be 0 or 1 and the type -1 to 2. The function type is tested for mixed-integer
  // definitions alone, since a plain definition passes a fixed 0 for it.
  if ((a.objGoal != 0 && a.objGoal != 1) || a.objType < -1 || a.objType > 2) {
    vpr_printf(ctx, "ERROR: Bad value for objective type or goal.\n");
    return VPR_RC_VARIABLES_OR_OBJECTIVE_INVALID;
  }
  if (a.isMip && (a.objFnType < 0 || a.objFnType > 2)) {
    vpr_printf(ctx, "ERROR: Bad value for objective function type.\n");
    return VPR_RC_VARIABLES_OR_OBJECTIVE_INVALID;
  }
  return 0;
}

static int checkArrayPointers(VPR_context *ctx, const DefinitionArgs &a) {
  int rc = 0;
  // Here the first failure decides, unlike in checkCounts. Arrays are required only where their
  // count is positive, and the Hessian indices only with the exact option, because storeHessian
  // does not read them otherwise. Bounds, start values and xTypes may be NULL.
  if (a.m > 0 && (!a.cType || !a.cLoBnds || !a.cUpBnds)) {
    rc = VPR_RC_CONSTRAINTS_INVALID;
  } else if (a.nnzJ > 0 && (!a.jacIndexVars || !a.jacIndexCons)) {
    rc = VPR_RC_JACOBIAN_INVALID;
  } else if (a.nnzH > 0 && ctx->opt.hessopt == VPR_HESSOPT_EXACT &&
             (!a.hessIndexRows || !a.hessIndexCols)) {
    rc = VPR_RC_HESSIAN_INVALID;
  }
  if (rc) vpr_printf(ctx, "ERROR: %s given a NULL pointer.\n", a.name());
  return rc;
}

// Index of the first entry outside 0..2, or -1.
static int firstBadTypeCode(const int *codes, int count) {
  // The three code families checked with this happen to share the range 0..2. A family with a
  // different range needs its own test.
  for (int i = 0; i < count; i++) {
    if (codes[i] < 0 || codes[i] > 2) return i;
  }
  return -1;
}

static int checkTypeCodes(VPR_context *ctx, const DefinitionArgs &a) {
  // A NULL xTypes is skipped, and likewise cFnType below, because both are optional.
  if (a.isMip && a.n >= 1 && a.xTypes) {
    int i = firstBadTypeCode(a.xTypes, a.n);
    if (i >= 0) {
      vpr_printf(ctx, "ERROR: Bad value %d for variable type [%d].\n", a.xTypes[i], i);
      return VPR_RC_VARIABLE_TYPE_INVALID;
    }
  }
  if (a.m > 0) {
    // cType is read without a NULL test, which is sound because checkArrayPointers runs earlier
    // and requires it whenever m is positive.
    int j = firstBadTypeCode(a.cType, a.m);
    if (j >= 0) {
      vpr_printf(ctx, "ERROR: Bad value %d for constraint type [%d].\n", a.cType[j], j);
      return VPR_RC_CONSTRAINTS_INVALID;
    }
  }
  if (a.isMip && a.cFnType && a.m > 0) {
    int j = firstBadTypeCode(a.cFnType, a.m);
    if (j >= 0) {
      vpr_printf(ctx, "ERROR: Bad value %d for constraint function type [%d].\n", a.cFnType[j],
                 j);
      return VPR_RC_CONSTRAINTS_INVALID;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Storing the problem
// ---------------------------------------------------------------------------------------------

static void storeVariables(VPR_context *ctx, const DefinitionArgs &a) {
  ProblemData &p = ctx->prob;
  p.n = a.n;
  p.objType = a.objType;
  p.objGoal = a.objGoal;
  // Allocated for plain definitions too, though only a mixed-integer one copies the caller's types
  // into it.
  vpr_malloc_int(ctx, &p.xTypes, (uint64_t)a.n);
  if (a.isMip) {
    p.objFnType = a.objFnType;
    copyInts(p.xTypes, a.xTypes, a.n);
  }
  vpr_malloc_double(ctx, &p.xLoBnds, (uint64_t)a.n);
  vpr_malloc_double(ctx, &p.xUpBnds, (uint64_t)a.n);
  // The stored bounds always exist after this, so later steps read them without asking whether the
  // caller gave any.
  copyOrFill(p.xLoBnds, a.xLoBnds, a.n, -INFBOUND);
  copyOrFill(p.xUpBnds, a.xUpBnds, a.n, INFBOUND);
  vpr_malloc_double(ctx, &p.objGrad, (uint64_t)a.n);
}

static void storeConstraints(VPR_context *ctx, const DefinitionArgs &a) {
  ProblemData &p = ctx->prob;
  const uint64_t m = (uint64_t)a.m;
  p.m = a.m;
  vpr_malloc_double(ctx, &p.c, m);
  vpr_malloc_double(ctx, &p.cConstants, m);
  vpr_malloc_int(ctx, &p.cTypes, m);
  copyInts(p.cTypes, a.cType, a.m);
  // cFnTypes exists for mixed-integer problems only; a plain definition leaves the pointer as it
  // was.
  if (a.isMip) {
    vpr_malloc_int(ctx, &p.cFnTypes, m);
    copyInts(p.cFnTypes, a.cFnType, a.m);
  }
  vpr_malloc_double(ctx, &p.cLoBnds, m);
  vpr_malloc_double(ctx, &p.cUpBnds, m);
  // With m = 0 the caller's bound pointers may be NULL, and memcpy must not be given a null
  // pointer even for zero bytes.
  if (a.m > 0) {
    memcpy(p.cLoBnds, a.cLoBnds, m * sizeof(double));
    memcpy(p.cUpBnds, a.cUpBnds, m * sizeof(double));
  }
}

// Duplicate test of the caller's Jacobian pattern (its indices are in range). The context's new
// jacIndexVars serves as the work array before the caller's indices are copied into it.
static int checkJacobianDuplicates(VPR_context *ctx, const DefinitionArgs &a) {
  int dupRow, dupCol;
  // Needs the allocation from storeJacobian to have happened and the copy not yet. Run after the
  // copy, it would overwrite the stored variable indices with work values.
  if (checkForDuplicateEntries(ctx, a.n, a.m, a.nnzJ, a.jacIndexCons, a.jacIndexVars,
                               ctx->prob.jacIndexVars, &dupRow, &dupCol)) {
    vpr_printf(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", dupRow, dupCol);
    return VPR_RC_JACOBIAN_INVALID;
  }
  return 0;
}

static int storeJacobian(VPR_context *ctx, const DefinitionArgs &a) {
  ProblemData &p = ctx->prob;
  // The product is formed in 64 bits, since n times m can exceed the int range: 100000 variables
  // and 50000 constraints give 5e9 entries.
  p.nnzJ = a.nnzJ >= 0 ? a.nnzJ : (long long)a.n * (long long)a.m;
  vpr_malloc_int(ctx, &p.jacIndexVars, (uint64_t)p.nnzJ);
  vpr_malloc_int(ctx, &p.jacIndexCons, (uint64_t)p.nnzJ);
  vpr_malloc_double(ctx, &p.jac, (uint64_t)p.nnzJ);
  if (a.nnzJ > 0) {
    // The range test always runs: every later use indexes arrays with these values. The
    // costlier duplicate test follows the datacheck option.
    int rc = checkSparseJacobianRange(ctx, a.n, a.m, a.nnzJ, a.jacIndexCons, a.jacIndexVars);
    // Duplicates are looked for only after the range test has passed, because that test works with
    // the indices as positions.
    if (!rc && ctx->opt.datacheck == VPR_DATACHECK_YES) rc = checkJacobianDuplicates(ctx, a);
    if (rc) return rc;
  }
  if (a.nnzJ < 0) {
    // Dense pattern, variable-major: entry i*m + j holds variable i and constraint j.
    long long k = 0;
    // Fills the pattern with one running counter. With m = 2, variable 1 and constraint 1 land at
    // k = 1*2 + 1 = 3. Code that relies on the dense layout depends on this nesting of the loops.
    for (int i = 0; i < a.n; i++) {
      for (int j = 0; j < a.m; j++, k++) {
        p.jacIndexVars[k] = i;
        p.jacIndexCons[k] = j;
      }
    }
  } else {
    copyInts(p.jacIndexVars, a.jacIndexVars, a.nnzJ);
    copyInts(p.jacIndexCons, a.jacIndexCons, a.nnzJ);
  }
  // Not part of the Jacobian, but allocated here for each definition that gets this far, whatever
  // the Hessian option is.
  vpr_malloc_double(ctx, &p.hessVector, (uint64_t)a.n);
  return 0;
}

// Range tests of the caller's exact Hessian pattern, with the upper-triangle test when
// withTriangle (an entry of the lower triangle is a fault of structure, not an index that
// reaches outside the arrays).
static int checkHessianRange(VPR_context *ctx, const DefinitionArgs &a, bool withTriangle) {
  for (long long k = 0; k < a.nnzH; k++) {
    const int row = a.hessIndexRows[k], col = a.hessIndexCols[k];
    // Without withTriangle an entry below the diagonal is accepted. With n = 3, row 2 and column 1
    // are both in range, and the entry is refused only because 1 < 2 when the triangle is tested.
    if (row < 0 || row >= a.n || col < 0 || col >= a.n || (withTriangle && col < row)) {
      vpr_printf(ctx, "ERROR: Illegal value for Hessian index.\n");
      // Repeats the tests in the same order to choose the text, so if both indices are bad the row
      // is the one reported. The lower-triangle text is reached only when both are in range.
      if (row < 0 || row >= a.n) {
        vpr_printf(ctx, "       hessIndexRows[%lld] = %d is out of range.\n", k, row);
      } else if (col < 0 || col >= a.n) {
        vpr_printf(ctx, "       hessIndexCols[%lld] = %d is out of range.\n", k, col);
      } else {
        vpr_printf(ctx, "       hessIndexCols,Rows[%lld] = (%d,%d) is in the lower triangle.\n",
                   k, col, row);
      }
      return VPR_RC_HESSIAN_INDEX_INVALID;
    }
  }
  return 0;
}

// Duplicate test of the caller's exact Hessian pattern (its indices are in range).
static int checkHessianDuplicates(VPR_context *ctx, const DefinitionArgs &a) {
  int dupRow, dupCol;
  // hessIndexCols serves as work space here, so this has to run after allocateHessian and before
  // storeHessian copies the caller's columns. Both dimensions are n because the Hessian is square.
  if (checkForDuplicateEntries(ctx, a.n, a.n, a.nnzH, a.hessIndexRows, a.hessIndexCols,
                               ctx->prob.hessIndexCols, &dupRow, &dupCol)) {
    vpr_printf(ctx, "ERROR: Hessian index [%d, %d] defined multiple times.\n", dupRow, dupCol);
    return VPR_RC_HESSIAN_INVALID;
  }
  return 0;
}

static void allocateHessian(VPR_context *ctx, long long count) {
  ProblemData &p = ctx->prob;
  // Sets the stored count together with the three arrays so that they always agree; the count may
  // be 0.
  p.nnzH = count;
  vpr_malloc_int(ctx, &p.hessIndexRows, (uint64_t)count);
  vpr_malloc_int(ctx, &p.hessIndexCols, (uint64_t)count);
  vpr_malloc_double(ctx, &p.hess, (uint64_t)count);
}

static int storeHessian(VPR_context *ctx, const DefinitionArgs &a) {
  ProblemData &p = ctx->prob;
  switch (ctx->opt.hessopt) {
    case VPR_HESSOPT_EXACT:
      // Allocation comes first since the duplicate test borrows one of the new arrays. The
      // caller's indices are copied only after the tests have accepted them.
      allocateHessian(ctx, a.nnzH);
      if (a.nnzH > 0) {
        // Range always; triangle and duplicates as the datacheck option says (see
        // storeJacobian).
        const bool full = ctx->opt.datacheck == VPR_DATACHECK_YES;
        int rc = checkHessianRange(ctx, a, full);
        if (!rc && full) rc = checkHessianDuplicates(ctx, a);
        if (rc) return rc;
      }
      copyInts(p.hessIndexRows, a.hessIndexRows, a.nnzH);
      copyInts(p.hessIndexCols, a.hessIndexCols, a.nnzH);
      break;
    case VPR_HESSOPT_BFGS:
    case VPR_HESSOPT_SR1: {
      // A dense upper triangle, filled by the quasi-Newton updates later.
      const long long n = a.n;
      // Off-diagonal half plus diagonal: n = 3 gives (9 - 3) / 2 + 3 = 6 entries. The caller's
      // nnzH and index arrays are not used for these options. The arithmetic is in 64 bits because
      // n * n overflows an int from n = 46341.
      allocateHessian(ctx, (n * n - n) / 2 + n);
      break;
    }
    default:  // products, limited memory, Gauss-Newton: no Hessian values are stored
      p.nnzH = 0;
      break;
  }
  return 0;
}

static void storeStartValues(VPR_context *ctx, const DefinitionArgs &a) {
  ProblemData &p = ctx->prob;
  // The multipliers are one block of m + n values, constraints and variables together, so a
  // lambdaInitial given by the caller must have that length and not just m.
  const long long mn = (long long)a.m + a.n;
  vpr_malloc_double(ctx, &p.x, (uint64_t)a.n);
  copyOrFill(p.x, a.xInitial, a.n, 0.0);
  // Kept because the zeros filled in for a missing start cannot be told apart later from a start
  // the caller really gave. The same holds for the multipliers.
  ctx->noInitialX = a.xInitial ? 0 : 1;
  vpr_malloc_double(ctx, &p.lambda, (uint64_t)mn);
  copyOrFill(p.lambda, a.lambdaInitial, mn, 0.0);
  ctx->noInitialLambda = a.lambdaInitial ? 0 : 1;
}

static void storeDerivedData(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  vpr_malloc_int(ctx, &p.cBndType, (uint64_t)p.m);
  vpr_malloc_int(ctx, &p.xBndType, (uint64_t)p.n);
  // Must precede getRangeConsInfo, which takes the constraint bound types computed here as input.
  setConstraintBndType(ctx, p.n, p.m, p.xLoBnds, p.xUpBnds, p.cLoBnds, p.cUpBnds, p.cBndType,
                       p.xBndType);
  getRangeConsInfo(ctx, p.m, p.cBndType, p.nnzJ, p.jacIndexVars, p.jacIndexCons,
                   &p.numAppRangeCons, &p.numAppRangeJacNnz);
  p.numLinearCons = getNumLinearCons(ctx, p.m, p.cTypes);
}

static bool finiteDifferenceGradients(const VPR_context *ctx) {
  // Only forward and central differences count. These need the extra work arrays, which are sized
  // by m for constraints and by the residual count for least squares.
  return ctx->opt.gradopt == VPR_GRADOPT_FORWARD || ctx->opt.gradopt == VPR_GRADOPT_CENTRAL;
}

static void storeFinDiffSupport(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  vpr_malloc_double(ctx, &p.findiffLoBnds, (uint64_t)p.n);
  vpr_malloc_double(ctx, &p.findiffUpBnds, (uint64_t)p.n);
  // The perturbation bounds start as a copy of the variable bounds and are separate storage, so
  // VPR_setFinDiffBnds can replace them without touching the bounds of the problem.
  memcpy(p.findiffLoBnds, p.xLoBnds, (size_t)p.n * sizeof(double));
  memcpy(p.findiffUpBnds, p.xUpBnds, (size_t)p.n * sizeof(double));
  if (finiteDifferenceGradients(ctx)) {
    vpr_malloc_double(ctx, &p.fdWorkC, (uint64_t)p.m);
    vpr_malloc_int(ctx, &p.fdWorkCInt, (uint64_t)p.m);
  }
}

// Status arrays, and the optional per-item data back to absent.
static void resetPerItemData(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  vpr_malloc_int(ctx, &p.conStatus, (uint64_t)p.m);
  vpr_malloc_int(ctx, &p.varStatus, (uint64_t)p.n);
  vpr_malloc_int(ctx, &p.mpecSlackVar, (uint64_t)p.n);
  ctx->threadingInitialized = 0;
  // With the count at 0 and the lists freed, there are no complementarity pairs after a
  // definition. The pair arrays of the scaling and tolerance setters are measured by this count.
  p.numCompCons = 0;
  vpr_free_int(&p.ccIndexList1);
  vpr_free_int(&p.ccIndexList2);
  vpr_free_int(&p.ccPartner);
  p.linearVarsSet = 0;
  vpr_free_int(&p.linearVars);
  p.honorBndsSet = 0;
  vpr_free_int(&p.honorBnds);
  vpr_free_double(&p.findiffRelStep);
  p.feasTolsSet = 0;
  vpr_free_double(&p.cFeasTols);
  vpr_free_double(&p.xFeasTols);
  vpr_free_double(&p.ccFeasTols);
  problemFreeNames(ctx);
  p.varScalingsSet = 0;
  vpr_free_double(&p.xScaleFactors);
  vpr_free_double(&p.xScaleCenters);
  p.conScalingsSet = 0;
  vpr_free_double(&p.cScaleFactors);
  vpr_free_double(&p.ccScaleFactors);
  p.numIntvarRelax = 0;
  p.numIntvarMpec = 0;
  vpr_free_int(&p.xStrategies);
  // Freed for plain and mixed-integer definitions alike, so storeMipData has to allocate its
  // incumbent array afterwards.
  vpr_free_double(&p.mipIncumbentX);
}

static void storeMipData(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  ctx->isMip = 1;
  // No incumbent and no bound yet, so both gaps start at the same huge value that stands for
  // infinity in the bounds.
  p.mipAbsGap = 1.0e20;
  p.mipRelGap = 1.0e20;
  p.mipHasIncumbent = 0;
  vpr_malloc_double(ctx, &p.mipIncumbentX, (uint64_t)p.n);
}

// Steps after the context's error exit is armed; returns 0 or the definition's code.
static int defineProblem(VPR_context *ctx, const DefinitionArgs &a) {
  // A negative seed gives state 0; any other seed is taken as it is.
  ctx->randomState = ctx->opt.ms_seed >= 0 ? ctx->opt.ms_seed : 0;
  chkspecs(ctx);
  // These four checks allocate nothing, and each runs only if the one before returned 0. The order
  // carries meaning: counts are known to be usable before pointers are required, and pointers
  // before codes are read through them.
  int rc = checkCounts(ctx, a);
  if (!rc) rc = checkObjectiveCodes(ctx, a);
  if (!rc) rc = checkArrayPointers(ctx, a);
  if (!rc) rc = checkTypeCodes(ctx, a);
  if (rc) return rc;

  // Lives until the function returns, so blasoption is 0 during the storing steps and has the
  // user's value again on success and on each early return.
  BlasOptionHold blasHold(ctx);
  storeVariables(ctx, a);
  storeConstraints(ctx, a);
  rc = storeJacobian(ctx, a);
  if (!rc) rc = storeHessian(ctx, a);
  // Looks at the stored problem rather than the arguments, so it must follow the four storing
  // steps. The derived data below are computed only from a problem that passed.
  if (!rc) rc = checkProblemDefinition(ctx, a.isMip);
  if (rc) return rc;
  storeStartValues(ctx, a);
  storeDerivedData(ctx);
  storeFinDiffSupport(ctx);
  // Needs the stored n and m for the status arrays.
  resetPerItemData(ctx);
  if (a.isMip) storeMipData(ctx);
  return 0;
}

static int runDefinition(VPR_context *ctx, const DefinitionArgs &a) {
  // A second definition makes the context unusable, even if the first one succeeded. This path
  // does not go through definitionFailed, so the stored return code and solve state stay as they
  // were.
  if (ctx->problemDefined == 1) {
    ctx->fatalError = 1;
    vpr_printf(ctx, "ERROR: %s has already been called.\n", a.name());
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // Set before the work starts, so a definition that fails also counts as the one definition of
  // this context and cannot be tried again on it.
  ctx->problemDefined = 1;
  int rc = vpr_guard(ctx, [&] { return defineProblem(ctx, a); });
  return rc ? definitionFailed(ctx, rc) : 0;
}

int vpr_init_problem(VPR_context *ctx, int isMip, int n, int objGoal, int objType, int objFnType,
                     const int *xTypes, const double *xLoBnds, const double *xUpBnds, int m,
                     const int *cType, const int *cFnType, const double *cLoBnds,
                     const double *cUpBnds, long long nnzJ, const int *jacIndexVars,
                     const int *jacIndexCons, long long nnzH, const int *hessIndexRows,
                     const int *hessIndexCols, const double *xInitial,
                     const double *lambdaInitial) {
  // Positional initialisation: several neighbours share a type, so swapping two of them, or
  // reordering the fields of DefinitionArgs, would compile and silently mix up the data. Takes no
  // lock; the public calls hold the mutex around it.
  const DefinitionArgs a{isMip,        n,       objGoal,       objType,      objFnType,
                         xTypes,       xLoBnds, xUpBnds,       m,            cType,
                         cFnType,      cLoBnds, cUpBnds,       nnzJ,         jacIndexVars,
                         jacIndexCons, nnzH,    hessIndexRows, hessIndexCols, xInitial,
                         lambdaInitial};
  return runDefinition(ctx, a);
}

// ---------------------------------------------------------------------------------------------
// Least squares
// ---------------------------------------------------------------------------------------------

// Negative residual or entry counts are refused like the bad sizes of the common definition.
static int checkLsqCounts(VPR_context *ctx, int nR, long long nnzJ) {
  // As in checkCounts, the later test wins: if both counts are negative the Jacobian code is
  // returned. A negative nnzJ is refused here and does not ask for a dense pattern.
  int rc = 0;
  if (nR < 0) rc = VPR_RC_RESIDUAL_INVALID;
  if (nnzJ < 0) rc = VPR_RC_JACOBIAN_INVALID;
  if (rc) vpr_printf(ctx, "ERROR: VPR_lsq_init_problem given a bad problem size.\n");
  return rc;
}

// Range test of the caller's residual Jacobian pattern, for either index width.
static int checkLsqRange(VPR_context *ctx, int n, int nR, long long nnzJ, const LsqIndices &idx) {
  // Residuals take the place of constraints, so the common test of the constraint Jacobian is
  // reused with nR as the row count. The loop below does the same work for 64-bit indices and
  // stops at the first bad entry, variable index before residual index.
  if (idx.vars32) return checkSparseJacobianRange(ctx, n, nR, nnzJ, idx.rsds32, idx.vars32);
  for (long long k = 0; k < nnzJ; k++) {
    const char *which = nullptr;
    long long value = 0;
    if (idx.vars64[k] < 0 || idx.vars64[k] >= n) {
      which = "jacIndexVars";
      value = idx.vars64[k];
    } else if (idx.rsds64[k] < 0 || idx.rsds64[k] >= nR) {
      which = "jacIndexRsds";
      value = idx.rsds64[k];
    }
    if (which) {
      vpr_printf(ctx, "ERROR: Illegal value for Jacobian index.\n");
      vpr_printf(ctx, "       %s[%lld] = %lld is out of range.\n", which, k, value);
      return VPR_RC_JACOBIAN_INDEX_INVALID;
    }
  }
  return 0;
}

// Duplicate test of the caller's residual Jacobian pattern (32-bit indices, in range).
static int checkLsqDuplicates(VPR_context *ctx, int n, int nR, long long nnzJ,
                              const LsqIndices &idx) {
  // A separate work array is needed because the stored residual indices have the wide integer
  // type, while the duplicate test works on 32-bit ones. It is freed at scope end, also when a
  // duplicate is found.
  ScopedSlot<int32_t> work;
  work.allocate(ctx, (uint64_t)nnzJ);
  int dupRow, dupCol;
  if (checkForDuplicateEntries(ctx, n, nR, nnzJ, idx.rsds32, idx.vars32, work.get(), &dupRow,
                               &dupCol)) {
    vpr_printf(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", dupRow, dupCol);
    return VPR_RC_JACOBIAN_INVALID;
  }
  return 0;
}

static void fillLsqPattern(VPR_context *ctx, bool sparse, const LsqIndices &idx) {
  ProblemData &p = ctx->prob;
  for (long long k = 0; k < p.lsqNnzJ; k++) p.rsdJac[k] = 1.0;
  if (!sparse) {
    // Dense, residual-major: all variables of residual 0, then of residual 1, ...
    for (long long k = 0; k < p.lsqNnzJ; k++) {
      // With n = 3, entry 4 is variable 4 % 3 = 1 of residual 4 / 3 = 1. The constraint Jacobian
      // is dense in the opposite order, variable by variable, so the two layouts must not be
      // confused. n is at least 1 here because the common definition has accepted it.
      p.rsdJacIndexVars[k] = k % p.lsqN;
      p.rsdJacIndexRsds[k] = k / p.lsqN;
    }
  } else if (idx.vars32) {
    // Widened one by one, since the stored arrays hold 64-bit indices; the 64-bit input below
    // matches that width and can be copied as a block.
    for (long long k = 0; k < p.lsqNnzJ; k++) {
      p.rsdJacIndexVars[k] = idx.vars32[k];
      p.rsdJacIndexRsds[k] = idx.rsds32[k];
    }
  } else {
    memcpy(p.rsdJacIndexVars, idx.vars64, (size_t)p.lsqNnzJ * sizeof(long long));
    memcpy(p.rsdJacIndexRsds, idx.rsds64, (size_t)p.lsqNnzJ * sizeof(long long));
  }
}

static int storeLsq(VPR_context *ctx, int n, int nR, long long nnzJ, const LsqIndices &idx,
                    bool dataChecks) {
  ProblemData &p = ctx->prob;
  BlasOptionHold blasHold(ctx);
  // Without both index arrays the residual Jacobian is dense: a missing array is never read.
  const bool sparse = nnzJ > 0 && idx.given();
  p.lsqN = n;
  p.lsqNumRes = nR;
  // The caller's count is used only for a sparse pattern. With n = 3, nR = 4 and a count of 5 but
  // one array missing, 12 entries are stored. A count of 0 also means dense here, unlike in the
  // common definition.
  p.lsqNnzJ = sparse ? nnzJ : (long long)n * (long long)nR;
  vpr_malloc_double(ctx, &p.rsd, (uint64_t)nR);
  vpr_malloc_double(ctx, &p.rsdJac, (uint64_t)p.lsqNnzJ);
  if (finiteDifferenceGradients(ctx)) {
    vpr_malloc_double(ctx, &p.fdWorkRsd, (uint64_t)nR);
    vpr_malloc_int(ctx, &p.fdWorkRsdInt, (uint64_t)nR);
  }
  vpr_malloc_nnzint(ctx, &p.rsdJacIndexRsds, (uint64_t)p.lsqNnzJ);
  vpr_malloc_nnzint(ctx, &p.rsdJacIndexVars, (uint64_t)p.lsqNnzJ);
  if (sparse) {
    // Range always; duplicates as the datacheck option says (32-bit indices only).
    int rc = checkLsqRange(ctx, n, nR, nnzJ, idx);
    // The range test has run by now, as the duplicate test requires. dataChecks is false on the
    // 64-bit index path, whose 32-bit pointers are null and must not be passed on.
    if (!rc && dataChecks && ctx->opt.datacheck == VPR_DATACHECK_YES)
      rc = checkLsqDuplicates(ctx, n, nR, nnzJ, idx);
    // Returning here leaves the arrays allocated above in the problem data; the caller then marks
    // the context unusable.
    if (rc) return rc;
  }
  fillLsqPattern(ctx, sparse, idx);
  return 0;
}

static int lsqDefine(VPR_context *ctx, int n, const double *xLoBnds, const double *xUpBnds,
                     int nR, long long nnzJ, const LsqIndices &idx, const double *xInitial,
                     const double *lambdaInitial, bool dataChecks) {
  // A context that already holds a problem keeps its kind: the common core refuses the call.
  if (!ctx->problemDefined) {
    // Set before the common core runs so that the core already sees the final hessopt. An exact
    // Hessian becomes Gauss-Newton, and storeHessian then stores no Hessian values.
    ctx->isLsq = 1;
    if (ctx->opt.hessopt == VPR_HESSOPT_EXACT) ctx->opt.hessopt = VPR_HESSOPT_GAUSS_NEWTON;
  }
  // The core sees a problem with bounds on the variables only: no constraints, no Jacobian and no
  // Hessian entries. The residual data live in their own fields and are added afterwards, so
  // lambdaInitial has just n values here.
  int rc = vpr_init_problem(ctx, 0, n, 0, 0, 0, nullptr, xLoBnds, xUpBnds, 0, nullptr, nullptr,
                            nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, xInitial,
                            lambdaInitial);
  if (rc) return rc;
  rc = checkLsqCounts(ctx, nR, nnzJ);
  // A second guard is needed because the one inside the core has ended by now. An allocation
  // failure here still becomes a return code and passes through definitionFailed.
  if (!rc) rc = vpr_guard(ctx, [&] { return storeLsq(ctx, n, nR, nnzJ, idx, dataChecks); });
  return rc ? definitionFailed(ctx, rc) : 0;
}

int vpr_lsq_init_problem(VPR_context *ctx, int n, const double *xLoBnds, const double *xUpBnds,
                         int nR, long long nnzJ, const int *jacIndexVars,
                         const int *jacIndexRsds, const double *xInitial,
                         const double *lambdaInitial) {
  // The unused width is left null, which is how checkLsqRange and fillLsqPattern tell the two
  // apart.
  const LsqIndices idx{jacIndexVars, jacIndexRsds, nullptr, nullptr};
  return lsqDefine(ctx, n, xLoBnds, xUpBnds, nR, nnzJ, idx, xInitial, lambdaInitial, true);
}

int vpr_lsq_init_problem64(VPR_context *ctx, int n, const double *xLoBnds,
                           const double *xUpBnds, int nR, long long nnzJ,
                           const long long *jacIndexVars, const long long *jacIndexRsds,
                           const double *xInitial, const double *lambdaInitial) {
  const LsqIndices idx{nullptr, nullptr, jacIndexVars, jacIndexRsds};
  // Takes 64-bit index arrays, unlike the public VPR_lsq_init_problem64, which has 32-bit indices
  // and goes through the function above. No duplicate test is made on this path.
  return lsqDefine(ctx, n, xLoBnds, xUpBnds, nR, nnzJ, idx, xInitial, lambdaInitial, false);
}

// ---------------------------------------------------------------------------------------------
// Public calls
// ---------------------------------------------------------------------------------------------

// Context test, then -515 without a message on an unusable or solving context (tested before
// the mutex, so a call from inside a user routine never waits).
static int definitionEntryChecks(VPR_context *ctx, const char *fname) {
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError || ctx->isSolving || vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return 0;
}

static int classicDefinition(VPR_context *ctx, const char *fname, int n, int objGoal,
                             int objType, const double *xLoBnds, const double *xUpBnds, int m,
                             const int *cType, const double *cLoBnds, const double *cUpBnds,
                             long long nnzJ, const int *jacIndexVars, const int *jacIndexCons,
                             long long nnzH, const int *hessIndexRows,
                             const int *hessIndexCols, const double *xInitial,
                             const double *lambdaInitial) {
  int rc = definitionEntryChecks(ctx, fname);
  if (rc) return rc;
  // The lock is taken inside the guard, and the definition core sets up its own guard within this
  // one to turn its errors into a failed definition. What this outer guard still covers is an
  // error outside the core's.
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    return vpr_init_problem(ctx, 0, n, objGoal, objType, 0, nullptr, xLoBnds, xUpBnds, m, cType,
                            nullptr, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH,
                            hessIndexRows, hessIndexCols, xInitial, lambdaInitial);
  });
}

extern "C" VPR_API int VPR_init_problem(VPR_context_ptr ctx, const int n, const int objGoal,
                                        const int objType, const double *const xLoBnds,
                                        const double *const xUpBnds, const int m,
                                        const int *const cType, const double *const cLoBnds,
                                        const double *const cUpBnds, const int nnzJ,
                                        const int *const jacIndexVars,
                                        const int *const jacIndexCons, const int nnzH,
                                        const int *const hessIndexRows,
                                        const int *const hessIndexCols,
                                        const double *const xInitial,
                                        const double *const lambdaInitial) {
  // The int entry counts widen to long long here; from this point on the two public forms are the
  // same. The name is used for the context test, while the core's own messages say
  // VPR_init_problem for both forms.
  return classicDefinition(ctx, "VPR_init_problem", n, objGoal, objType, xLoBnds, xUpBnds, m,
                           cType, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH,
                           hessIndexRows, hessIndexCols, xInitial, lambdaInitial);
}

extern "C" VPR_API int VPR_init_problem64(VPR_context_ptr ctx, const int n, const int objGoal,
                                          const int objType, const double *const xLoBnds,
                                          const double *const xUpBnds, const int m,
                                          const int *const cType, const double *const cLoBnds,
                                          const double *const cUpBnds, const long long nnzJ,
                                          const int *const jacIndexVars,
                                          const int *const jacIndexCons, const long long nnzH,
                                          const int *const hessIndexRows,
                                          const int *const hessIndexCols,
                                          const double *const xInitial,
                                          const double *const lambdaInitial) {
  return classicDefinition(ctx, "VPR_init_problem64", n, objGoal, objType, xLoBnds, xUpBnds, m,
                           cType, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH,
                           hessIndexRows, hessIndexCols, xInitial, lambdaInitial);
}

static int lsqPublicDefinition(VPR_context *ctx, const char *fname, int n,
                               const double *xLoBnds, const double *xUpBnds, int rsdN,
                               long long nnzJ, const int *jacIndexVars,
                               const int *jacIndexRsds, const double *xInitial,
                               const double *lambdaInitial) {
  int rc = definitionEntryChecks(ctx, fname);
  if (rc) return rc;
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    // Both public least-squares calls end here with 32-bit indices; their difference is the width
    // of nnzJ alone, so the duplicate test applies to both.
    return vpr_lsq_init_problem(ctx, n, xLoBnds, xUpBnds, rsdN, nnzJ, jacIndexVars,
                                jacIndexRsds, xInitial, lambdaInitial);
  });
}

extern "C" VPR_API int VPR_lsq_init_problem(VPR_context_ptr ctx, const int n,
                                            const double *const xLoBnds,
                                            const double *const xUpBnds, const int rsdN,
                                            const void *const ignored, const int nnzJ,
                                            const int *const jacIndexVars,
                                            const int *const jacIndexRsds,
                                            const double *const xInitial,
                                            const double *const lambdaInitial) {
  (void)ignored;
  return lsqPublicDefinition(ctx, "VPR_lsq_init_problem", n, xLoBnds, xUpBnds, rsdN, nnzJ,
                             jacIndexVars, jacIndexRsds, xInitial, lambdaInitial);
}

extern "C" VPR_API int VPR_lsq_init_problem64(VPR_context_ptr ctx, const int n,
                                              const double *const xLoBnds,
                                              const double *const xUpBnds, const int rsdN,
                                              const void *const ignored, const long long nnzJ,
                                              const int *const jacIndexVars,
                                              const int *const jacIndexRsds,
                                              const double *const xInitial,
                                              const double *const lambdaInitial) {
  (void)ignored;
  return lsqPublicDefinition(ctx, "VPR_lsq_init_problem64", n, xLoBnds, xUpBnds, rsdN, nnzJ,
                             jacIndexVars, jacIndexRsds, xInitial, lambdaInitial);
}

// ---------------------------------------------------------------------------------------------
// Changing variable bounds between solves
// ---------------------------------------------------------------------------------------------

// Back to the ready state with a restart requested, as after VPR_restart.
static void rearmForSolve(VPR_context *ctx) {
  vpr_rearm_for_solve(ctx);
  // Mixed-integer problems start again from zero multipliers, over the whole block of m + n
  // values. For other problems the multipliers of the last solve are kept as a start.
  if (ctx->isMip && ctx->prob.lambda) {
    const long long mn = (long long)ctx->prob.m + ctx->prob.n;
    for (long long k = 0; k < mn; k++) ctx->prob.lambda[k] = 0.0;
  }
}

extern "C" VPR_API int VPR_chgvarbnds(VPR_context_ptr ctx, const double *const xLoBnds,
                                      const double *const xUpBnds) {
  if (vpr_magic_check(ctx, 0, "VPR_chgvarbnds")) return VPR_RC_CONTEXT_INVALID;
  // Silent refusals, made before the guard and the lock so that a call from a thread already
  // holding the mutex returns at once.
  if (ctx->fatalError || !ctx->problemDefined || ctx->isSolving || vpr_mutex_held_here(ctx))
    return VPR_RC_CALL_NOT_ALLOWED;
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    ProblemData &p = ctx->prob;
    // A model-building context counts as defined before its bound arrays exist.
    if (p.n > 0 && (!p.xLoBnds || !p.xUpBnds)) return VPR_RC_CALL_NOT_ALLOWED;
    openPrintFile(ctx);
    // Traced again once the log file is open, as VPR_restart does.
    if (ctx->opt.debug == 2)
      vpr_printf(ctx, "--- Debug: entered VPR_chgvarbnds, status=%d\n", ctx->ps.solveState);
    // The new bounds are checked on copies: a refused call leaves the bounds in force and the
    // state of the context as they were.
    const size_t n = p.n > 0 ? (size_t)p.n : 0;
    std::vector<double> lo(n), up(n);
    for (size_t i = 0; i < n; i++) {
      // NULL does not mean unchanged: it removes the bounds on that side. To change the lower
      // bounds alone, the caller must pass the present upper bounds again.
      lo[i] = xLoBnds ? xLoBnds[i] : -INFBOUND;
      up[i] = xUpBnds ? xUpBnds[i] : INFBOUND;
    }
    // A refusal returns before anything is stored and before the context is rearmed. Unlike a
    // failed definition it does not set fatalError, so the caller can correct the bounds and call
    // again.
    int rc = checkVarBnds(ctx, p.n, lo.data(), up.data());
    if (rc) return rc;
    for (size_t i = 0; i < n; i++) {
      p.xLoBnds[i] = lo[i];
      p.xUpBnds[i] = up[i];
      // The kinds derived at definition must follow the new values, or later code would treat a
      // variable by its old bounds. The constraint kinds are left alone because their bounds do
      // not change here.
      if (p.xBndType) p.xBndType[i] = boundKind(lo[i], up[i], INFBOUND);
    }
    // Last step, once the new bounds are in place, so the context is never ready to solve with
    // only part of them stored.
    rearmForSolve(ctx);
    return 0;
  });
}
