// The model record of the model-building interface (one per model-building context), its
// evaluation-callback structures, its linear and quadratic structure, and the request and result
// records passed to the evaluation callbacks. The public VX_ functions that fill these records
// live elsewhere; this header holds the records and the evaluators the evaluation dispatch uses.
#pragma once

#include <cstdint>

#include "vorpex.h"

struct VPR_context;
struct VXCB;
struct VXLIN;
struct VXQUAD;
struct VXCONIC;
struct FinDiffMap;

// The request and result records handed to the evaluation routines and the routine form are
// public (vorpex.h): evalRequest, evalResult, VX_eval_callback.
typedef VX_eval_callback VXCB_eval_fn;

// One evaluation-callback structure.
struct VXCB {
  int32_t gradopt;              // 0 unresolved, 1 exact, 2 forward, 3 central, 4/5 user differences
  int32_t evalObj;              // 1: the structure evaluates the objective
  int32_t gradSet;
  int64_t nnzObjGrad;
  int32_t *objGradIndexVars;    // nnzObjGrad, distinct variables
  int32_t nC;
  int32_t *indexCons;           // nC, distinct constraints
  int64_t nnzJac;
  int64_t *jacModelIndex;       // nnzJac: position in the model's Jacobian block
  int64_t *jacPositions;        // nnzJac: position in the merged Jacobian value array
  int32_t nR;
  int32_t *indexRsds;           // nR, distinct residuals
  int32_t rsdJacSet;
  int64_t nnzRsdJac;
  int64_t *rsdJacPositions;     // nnzRsdJac: position in the merged residual-Jacobian array
  int32_t hessSet;
  int64_t nnzHess;
  int64_t *hessPositions;       // nnzHess: position in the merged Hessian value array
  int32_t *varMask;             // n, or NULL: variables the structure depends on
  double *relStepSizes;         // n, or NULL: relative finite-difference steps (0: default)
  VXCB_eval_fn *funcCallback;
  VXCB_eval_fn *gradCallback;
  VXCB_eval_fn *hessCallback;
  VXCB_eval_fn *rsdCallback;
  VXCB_eval_fn *rsdJacCallback;
  void *userParams;
  // Finite-difference work kept with the structure: the map from each variable to the
  // structure's derivative entries, built on the first finite-difference run (findiff.h).
  FinDiffMap *fdMap;
};

// Linear structure: objective terms owned here, constraint and residual terms as views into the
// model's coordinate blocks (set by the model conversion).
struct VXLIN {
  VPR_context *ctx;
  struct VXMOD *model;
  int64_t nnzObjLin;
  double *objLinCoefs;      // owned
  int32_t *objLinVars;      // owned
  int64_t nnzConLin;
  double *conLinCoefs;      // view
  int32_t *conLinCons;      // view
  int32_t *conLinVars;      // view
  int64_t *conLinPositions;  // view
  int32_t *conHasLin;       // owned, m
  int64_t nnzRsdLin;
  double *rsdLinCoefs;      // view
  int32_t *rsdLinRsds;      // view
  int32_t *rsdLinVars;      // view
  int64_t *rsdLinPositions;  // view
};

// Quadratic structure: entry views into the model's Hessian block (objective entries first, then
// each constraint's entries), and the Jacobian entries the constraint terms imply.
struct VXQUAD {
  VPR_context *ctx;
  struct VXMOD *model;
  int64_t nnzQuad;
  int64_t nnzObjQuad;
  int64_t nnzConQuad;
  double *quadValues;        // view: Hessian entry value (2*coef on the diagonal)
  int32_t *quadOwners;       // view: -1 objective, else the constraint
  int32_t *quadRows;         // view: smaller variable index
  int32_t *quadCols;         // view: larger variable index
  int64_t *quadPositions;    // view: position in the merged Hessian value array
  int64_t objQuadRange[2];   // first and one-past-last objective entry
  int64_t *conQuadStarts;    // owned, m + 1
  int64_t nnzQuadJac;
  int64_t *quadJacStarts;    // owned, m + 1
  int32_t *quadJacCounts;    // owned, m
  int32_t *quadJacCons;      // view
  int32_t *quadJacVars;      // view
  int64_t *quadJacPositions;  // view
  int32_t *conHasQuad;       // owned, m
};

// One L2-norm term ||A x + b||_2 of a constraint: A has nCoords rows and nnzL2 entries in the
// caller's order, b has nCoords constants. indexCon is -1 and the counts 0 until the record is
// complete. The arrays are owned by the record.
struct VXCONIC {
  VPR_context *ctx;
  int32_t nCoords;
  int64_t nnzL2;
  int32_t indexCon;
  int32_t *indexCoords;  // nnzL2: row (coordinate) of each entry
  int32_t *indexVars;    // nnzL2: column (variable) of each entry
  double *coefs;         // nnzL2
  double *constants;     // nCoords
};

struct VXMOD {
  VPR_context *ctx;      // owning context
  VXCB **cbList;         // evaluation-callback structures in registration order
  VXCONIC **conicList;   // L2-norm records
  VXLIN *lin;            // linear structure
  VXQUAD *quad;          // quadratic structure
  int32_t varsAdded;
  int32_t consAdded;
  int32_t rsdsAdded;
  int32_t numVars;
  int32_t numCons;
  int32_t numRsds;
  int32_t numConics;     // L2-norm constraints
  int32_t numCallbacks;  // entries of cbList
  int32_t fdKinds;       // finite-difference kinds in use: bit 1 forward, bit 2 central
  int32_t userDerivs;    // 1 when some callback supplies first derivatives, or none exists
  double *objConstant;   // constant term of the objective
  int64_t objGradNnz;
  int32_t *objGradVarFlags;
  int64_t cooJacCount;
  int32_t *cooJacCons;
  int32_t *cooJacVars;
  double *cooJacValues;
  int64_t *cooJacPos;
  int32_t *cooJacSource;
  int64_t cooRsdJacCount;
  int32_t *cooRsdJacRsds;
  int32_t *cooRsdJacVars;
  double *cooRsdJacValues;
  int64_t *cooRsdJacPos;
  int32_t *cooRsdJacSource;
  int64_t cooHessCount;
  int32_t *cooHessRows;
  int32_t *cooHessCols;
  double *cooHessValues;
  int64_t *cooHessPos;
  int32_t *cooHessSource;
  int32_t *cooHessOwner;
  int32_t boundDualsSet;  // a bound multiplier was stored: adding constraints must move them
};

// ---------------------------------------------------------------------------------------------
// Construction and destruction (records are plain heap blocks; NULL on allocation failure).
// ---------------------------------------------------------------------------------------------
VXMOD *VXMODconstruct(VPR_context *ctx);
// The same, reporting a failure through the output routine (or standard output without one).
VXMOD *VXMODconstruct(VPR_context *ctx, VPR_puts *putsCallback, void *userParams);
void printConstructError(VPR_puts *putsCallback, void *userParams);
// Loads the problem of src (being solved, or defined) into the fresh sub-context dst: a
// model-building source field by field with its converted patterns and model record, a classic
// source through the classic definition calls. copyMipState 1 keeps the mixed-integer nature,
// 0 makes the copy continuous. Returns 0; failures of the classic calls are recorded in dst.
// Allocation failures of the model-building branch end through src's error exit.
int vx_copy_problem(VPR_context *src, VPR_context *dst, int copyMipState);
// Deep copy of a converted model into the fresh record of another context (0).
int VXMODcopy(VPR_context *srcCtx, const VXMOD *src, VXMOD *dst);
void VXLINcopy(VPR_context *ctx, const VXLIN *src, VXLIN *dst);
void VXQUADcopy(VPR_context *ctx, const VXQUAD *src, VXQUAD *dst);
void VXCBcopy(VPR_context *ctx, const VXCB *src, VXCB *dst);
// Per-constraint arrays of the linear and quadratic records follow m as constraints are
// appended: called before m is raised, they make room for count more constraints and give the
// new ones no terms.
void VXLINupdate(VXLIN *lin, int count);
void VXQUADupdate(VXQUAD *quad, int count);
// Appends the Jacobian entries that the constraints' quadratic terms imply (after conversion).
void VXQUADprocessJac(VXQUAD *quad);
// Test hook: the k-th plain record allocation of the model from now on fails (process-wide).
void vx_test_fail_record_allocation(int k);
void VXMODdestruct(VXMOD *model);
VXCB *VXCBconstruct(VPR_context *ctx, VXMOD *model);
void VXCBdestruct(VXCB *cb);
// Appends a new structure to the model's list; NULL when it cannot be created.
VXCB *vx_add_eval_callback(VPR_context *ctx);
VXLIN *VXLINconstruct(VPR_context *ctx, VXMOD *model);
void VXLINdestruct(VXLIN *lin);
VXQUAD *VXQUADconstruct(VPR_context *ctx, VXMOD *model);
void VXQUADdestruct(VXQUAD *quad);
// A zero-filled L2-norm record with room for nnz entries and nCoords constants (not yet
// complete); NULL when it cannot be allocated.
VXCONIC *VXCONICconstruct(VPR_context *ctx, VXMOD *model, int nCoords, int64_t nnz);
void VXCONICdestruct(VXCONIC *rec);
// Owned copy of a record (same counts, entries and constants), or NULL without memory.
VXCONIC *VXCONICcopy(VPR_context *ctx, const VXCONIC *src);
// After a solve: the reported value of every constraint with an L2-norm term becomes its value
// at the returned x, the norm included (the evaluators leave the norm to the cone code).
void VXCONICreportValues(VPR_context *ctx);

// ---------------------------------------------------------------------------------------------
// Callback evaluation. Each returns 0, -502, -500 or -504 (folded over the structures: -504 if
// any asked to stop, else -500 if any failed, else -502 if any reported an evaluation error).
// Outputs are added into, never cleared.
// ---------------------------------------------------------------------------------------------
int VXCBevalFC(VPR_context *ctx, VXMOD *model, const double *x, double *obj, double *c,
               double *objGrad, double *jac);
int VXCBevalFC_one(VPR_context *ctx, VXCB *cb, const double *x, double *obj, double *c);
int VXCBevalR(VPR_context *ctx, VXMOD *model, const double *x, double *rsd);
int VXCBevalR_one(VPR_context *ctx, VXCB *cb, const double *x, double *rsd);
int VXCBevalGA(VPR_context *ctx, VXMOD *model, const double *x, double *objGrad, double *jac);
int VXCBevalRJ(VPR_context *ctx, VXMOD *model, const double *x, double *rsdJac);
int VXCBevalH(VPR_context *ctx, VXMOD *model, int requestCode, const double *x,
              const double *lambda, const double *sigma, const double *vec, double *hess,
              double *hessVector);

// Single-structure function pass with caller-supplied scratch (objective cell and compact values
// of nC or nR entries), so that it neither allocates nor prints: used from worker threads. The
// routine must exist. requestCode is EVALFC or EVALR.
int vxcbEvalOneScratch(VPR_context *ctx, VXCB *cb, int requestCode, const double *x, double *obj,
                       double *vals, double *objCell, double *compact);

// Folding of one routine's return value into a pass's outcome.
struct VXFold {
  bool stop = false, failed = false, evalError = false;
  void add(int r) {
    if (r == -504) stop = true;
    else if (r == -502) evalError = true;
    else if (r < 0) failed = true;
  }
  int code() const { return stop ? -504 : failed ? -500 : evalError ? -502 : 0; }
};

// ---------------------------------------------------------------------------------------------
// Linear and quadratic structure evaluators (additions into caller-prepared outputs).
// ---------------------------------------------------------------------------------------------
void VXLINevalFC(const VXLIN *lin, const double *x, double *obj, double *c);
void VXLINevalGA(const VXLIN *lin, const double *x, double *objGrad, double *jac);
void VXLINevalR(const VXLIN *lin, const double *x, double *rsd);
void VXLINevalRJ(const VXLIN *lin, const double *x, double *rsdJac);
void VXQUADevalFC(const VXQUAD *quad, const double *x, double *obj, double *c);
void VXQUADevalGA(const VXQUAD *quad, const double *x, double *objGrad, double *jac);
void VXQUADevalH(const VXQUAD *quad, int requestCode, const double *x, const double *lambda,
                 const double *sigma, const double *vec, double *hess, double *hessVector);
