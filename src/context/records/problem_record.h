// The application problem record of the context (api/problem.h holds its release).
//
// The context record embeds it by value. The context sits at the bottom of the system and includes
// no header of a folder above it, so the declaration lives here.
#pragma once

#include <cstdint>

struct ProblemData {
  // Sizes and objective.
  int32_t n;           // variables
  int32_t m;           // constraints
  int32_t objGoal;     // 0 minimize, 1 maximize
  int32_t objType;     // -1 constant, 0 general, 1 linear, 2 quadratic
  int32_t objFnType;   // mixed-integer definition only

  // Variables.
  int32_t *xTypes;     // n: 0 continuous, 1 integer, 2 binary
  double *xLoBnds;     // n
  double *xUpBnds;     // n
  double *objGrad;     // n
  double *hessVector;  // n
  double *x;           // n: start point, later the current point
  int32_t *xBndType;   // n: bound kinds

  // Constraints.
  double *c;           // m
  double *cConstants;  // m
  int32_t *cTypes;     // m: 0 general, 1 linear, 2 quadratic
  int32_t *cFnTypes;   // m: mixed-integer definition only
  double *cLoBnds;     // m
  double *cUpBnds;     // m
  int32_t *cBndType;   // m: bound kinds

  // Multipliers: m + n values, constraints first.
  double *lambda;

  // Jacobian (coordinate form).
  long long nnzJ;
  int32_t *jacIndexVars;
  int32_t *jacIndexCons;
  double *jac;

  // Hessian of the Lagrangian (upper triangle, row <= column).
  long long nnzH;
  int32_t *hessIndexRows;
  int32_t *hessIndexCols;
  double *hess;

  // Derived counts.
  int32_t numLinearCons;
  int32_t numAppRangeCons;
  long long numAppRangeJacNnz;

  // Finite-difference support.
  double *findiffLoBnds;  // n
  double *findiffUpBnds;  // n
  double *findiffRelStep;  // n, or NULL (relative steps set by the caller)
  double *fdWorkC;        // m
  int32_t *fdWorkCInt;    // m

  // Status arrays.
  int32_t *conStatus;     // m
  int32_t *varStatus;     // n
  int32_t *mpecSlackVar;  // n

  // Complementarity constraints.
  int32_t numCompCons;
  int32_t *ccIndexList1;
  int32_t *ccIndexList2;
  int32_t *ccPartner;     // n (once a pair call was made): partner of each variable, -1 none

  // Per-item data of the classic setters.
  int32_t honorBndsSet;
  int32_t *honorBnds;      // n
  int32_t linearVarsSet;
  int32_t *linearVars;     // n
  int32_t objScaleSet;
  double objScaleFactor;
  int32_t namesSet;
  char *objName;
  char **xNames;           // n
  char **cNames;           // m
  int32_t conScalingsSet;
  double *cScaleFactors;   // m
  double *ccScaleFactors;  // numCompCons
  int32_t varScalingsSet;
  double *xScaleFactors;   // n
  double *xScaleCenters;   // n
  int32_t feasTolsSet;
  double *cFeasTols;       // m
  double *xFeasTols;       // n
  double *ccFeasTols;      // numCompCons

  // Mixed-integer definition.
  int32_t numIntvarRelax;
  int32_t numIntvarMpec;
  int32_t *xStrategies;
  int32_t *xPriorities;
  double *mipIncumbentX;
  int32_t mipHasIncumbent;
  double mipAbsGap;
  double mipRelGap;

  // Least squares.
  int32_t lsqN;
  int32_t lsqNumRes;
  long long lsqNnzJ;
  int32_t lsqProductsOnly;
  double *rsd;                  // lsqNumRes
  double *rsdJac;               // lsqNnzJ
  long long *rsdJacIndexRsds;   // lsqNnzJ
  long long *rsdJacIndexVars;   // lsqNnzJ
  double *rsdConstants;         // lsqNumRes (model-building interface)
  double *fdWorkRsd;            // lsqNumRes
  int32_t *fdWorkRsdInt;        // lsqNumRes

  // Objective value at the current point (written by the evaluations, read by the getters).
  double obj;

  // Complementarity pair names, residual kinds and the count of positive
  // branching priorities (filled by the model-building interface).
  char **ccNames;              // numCompCons
  int32_t *rsdTypes;           // lsqNumRes: -1 none yet, 0 callback, 1 linear only
  int32_t numBranchPriorities;
};
