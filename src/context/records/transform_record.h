// Records of the transformation embedded in the context: the internal problem with its index
// maps and presolve records, the bound and removal codings they use, and the least-squares
// set-up (transform/internal_problem.h and transform/lsq.h hold their functions).
//
// The context record embeds these by value. The context sits at the bottom of the system and
// includes no header of a folder above it, so the declarations live here.
#pragma once

#include <cstdint>

// Bound kinds of variables and constraints (internal and application alike).
enum BoundKind : int32_t {
  BND_FREE = 0,
  BND_LOWER = 1,
  BND_UPPER = 2,
  BND_BOTH = 3,
  BND_FIXED = 4,  // fixed variable or equality row
  BND_CONE = 5,   // internal row handled as a second-order cone
};

// Why an application variable was removed or marked (varRemoveReason).
enum VarRemoveReason : int32_t {
  VAR_KEPT = 0,
  VAR_FIXED_BY_BOUNDS = 1,         // varRemoved -1
  VAR_FIXED_BY_DEDUCTION = 2,      // singleton row or doubleton step made its bounds equal
  VAR_FIXED_BY_FORCING_ROW = 3,
  VAR_FREE_COLUMN_SINGLETON = 4,   // substituted through its row
  VAR_COMP_DOUBLETON = 5,          // stays in the internal problem
};

// Why an application constraint was removed or marked (conRemoveReason).
enum ConRemoveReason : int32_t {
  CON_KEPT = 0,
  CON_SINGLETON_ROW = 1,
  CON_FORCING_AT_LOWER = 2,
  CON_FORCING_AT_UPPER = 3,
  CON_REDUNDANT = 4,
  CON_EMPTIED = 5,
  CON_SUBSTITUTION_ROW = 6,
  CON_COMP_DOUBLETON_ROW = 7,      // stays in the internal problem
};

struct TransformData {
  // ---- Sizes and objective of the internal problem.
  int32_t nInternal;       // internal variables
  int32_t mInternal;       // internal rows, including the duplicates of split ranges
  double objInternal;      // internal objective value
  int32_t objGoalInternal; // always 0: the internal problem minimizes
  int32_t objTypeInternal; // coded as objType; may change after substitutions

  // ---- Variables (capacity n).
  double *xInternal;
  double *xLoInternal;
  double *xUpInternal;
  double *objGradInternal;
  int32_t *xTypesInternal;
  int32_t numContVars;
  int32_t numIntVars;
  int32_t numBinVars;
  int32_t *honorBndsInternal;

  // ---- Constraints (capacity m + numAppRangeCons).
  double *cInternal;
  double *cLoInternal;
  double *cUpInternal;
  int32_t *cTypeInternal;

  // ---- Jacobian in coordinate form (capacity nnzJ + numAppRangeJacNnz).
  long long nnzJInternal;
  double *jacInternal;
  int32_t *jacIndexVarsInternal;
  int32_t *jacIndexConsInternal;

  // ---- Multipliers: mInternal constraint multipliers, then nInternal bound multipliers.
  double *lambdaInternal;

  // ---- Hessian of the Lagrangian (upper triangle), grouped by internal row.
  long long nnzHInternal;
  double *hessInternal;
  long long *hessRowPtrInternal;   // nInternal + 1
  int32_t *hessIndexRowsInternal;
  int32_t *hessIndexColsInternal;
  double *hessVectorInternal;      // n

  // ---- Complementarity pairs of the internal problem.
  int32_t numCompConsInternal;
  int32_t *ccList1Internal;        // numCompCons
  int32_t *ccList2Internal;
  int32_t *ccPartnerInternal;      // n, only when pairs exist; -1 for none

  // ---- The caller's scalings in internal order (only with scale on and when given).
  double *xScaleFactorsInternal;   // n
  double *xScaleCentersInternal;   // n
  double *cScaleFactorsInternal;   // mInternal capacity
  double *scaleFactors;            // mInternal row factors, then the objective factor

  // ---- Least squares.
  int32_t lsqNumResInternal;
  long long lsqNnzJInternal;
  double *rsdJacInternal;
  long long *rsdJacInternalRowPtr; // lsqNumRes + 1
  int32_t *rsdJacInternalVars;

  // ---- Work copies kept by the algorithms.
  double *cInternalKept;           // mInternal
  double *lambdaInternalKept;      // mInternal + nInternal

  // ---- Bound kinds, counts and class flags.
  int32_t *xBndTypeInternal;       // nInternal
  int32_t *cBndTypeInternal;       // mInternal
  int32_t numFixedVars;
  int32_t numFreeVars;
  int32_t numFiniteVarBnds;        // 1 per one-sided bound, 2 per two-sided, 0 for fixed variables
  int32_t numLinEqCons;
  int32_t numNonlinEqCons;
  int32_t numLinIneqCons;
  int32_t numNonlinIneqCons;
  int32_t numEqCons;
  int32_t numIneqCons;
  int32_t numRangeCons;
  long long nnzJEqInternal;        // Jacobian entries in equality rows
  int32_t allConsLinear;
  int32_t isLP;
  int32_t isQP;
  int32_t isQCQP;
  int32_t isMPEC;
  int32_t isUnconstrained;
  int32_t isBoundConstrained;
  int32_t moreEqThanVars;          // fixed variables plus equalities outnumber the variables

  // ---- Presolve records per application item.
  int32_t *varRemoved;             // n: 0 kept, -1 fixed by its own bounds, 1 removed by a reduction
  int32_t *varRemoveReason;        // n: VarRemoveReason
  int32_t *conRemoved;             // m
  int32_t *conRemoveReason;        // m: ConRemoveReason
  int32_t *varShift;               // n: removed variables up to and including this one
  int32_t *conShift;               // m
  double *xLoSaved;                // n: presolved bounds; the kept value of a removed variable
  double *xUpSaved;                // n
  int32_t *conSplit;               // m: 1 when a range row is carried as two internal rows
  int32_t splitRowStart;           // first internal index of the duplicate rows
  long long splitJacStart;         // internal Jacobian entries before the duplicates' entries
  int32_t *splitPartner;           // mInternal: the other row of a split pair, -1 otherwise
  int32_t numPresolveSingletons;   // free column singletons substituted

  // ---- Row-wise copy of the application Jacobian (present once hasSubstitutedVars is 1).
  int32_t hasSubstitutedVars;
  long long *substJacRowPtr;       // m + 1
  int32_t *substJacVar;            // per entry (aliases jacIndexVars in a model-building context)
  double *substJacVal;             // per entry (aliases jac in a model-building context)
  int32_t *substJacFill;           // m: entries per row
  int32_t substJacAliased;         // 1 when substJacVar/substJacVal point at the application arrays

  // ---- Singleton rows.
  int32_t numSingletonRows;
  int32_t *singletonRowList;       // m capacity
  int32_t *singletonRowVar;        // -1 when the row had no live term
  double *singletonRowCoef;
  int32_t *lowerBndRow;            // n: row that set the lower bound, -1 none
  int32_t *upperBndRow;            // n
  double *xLoAfterSingletons;      // n
  double *xUpAfterSingletons;      // n

  // ---- Doubletons.
  int32_t numDoubletons;
  int32_t *doubletonRow;
  int32_t *doubletonSubstVar;
  int32_t *doubletonOtherVar;
  int32_t *doubletonBndFlags;      // 1 partner's lower bound tightened, 2 upper, 3 both

  // ---- Substitution records (n).
  int32_t *substRow;               // row through which the variable is substituted, -1 none
  double *substCoef;               // its coefficient there
  double *substObjCoef;            // its objective coefficient
};

// The objective's scale factor sigma of the internal problem: 1 unless scaling is on (option
// `scale` nonzero, given as scaleOn) and the factors are set. The presolve maps and the reports
// both read it from here.
inline double transformObjScale(const TransformData &t, bool scaleOn) {
  if (!scaleOn || !t.scaleFactors) return 1.0;
  const double sigma = t.scaleFactors[t.mInternal];
  return sigma > 0.0 ? sigma : 1.0;
}

// Arrays owned by the context, built by LSQinitialize and released by LSQfree.
struct LsqSetupData {
  long long lsqNnzJTJ;        // entries of the full product J^T J (both triangles)
  double *lsqJacCsrVal;       // J in 1-based compressed rows: values (lsqNnzJ)
  long long *lsqJacCsrCol;    // columns (lsqNnzJ)
  long long *lsqJacCsrRowPtr; // row pointers (lsqNumRes + 1)
  double *lsqJTJCsrVal;       // J^T J in 1-based compressed rows: values (lsqNnzJTJ)
  long long *lsqJTJCol;       // columns (lsqNnzJTJ)
  long long *lsqJTJRowPtr;    // row pointers (lsqN + 1)
  double *lsqJTJCooVal;       // J^T J in 0-based coordinates: values, rows, columns
  long long *lsqJTJRows;
  long long *lsqJTJCols;
};
