// The multistart point repository: up to `capacity` distinct feasible results of one multistart
// run, ranked by objective and then by their errors, written best first to
// "vorpex_mspoints.log" every time the set changes. Not thread-safe: multistart offers every
// point from inside its result section.
#pragma once

#include <cstdint>

struct VPR_context;

struct MSREP {
  int32_t capacity;
  double saveTol;
  int32_t writeFile;
  int32_t objGoal;
  int32_t numVars;
  int32_t numCons;
  int32_t numPoints;
  double *obj;
  double *feasibleErrorAbsolute;
  double *feasibleErrorRelative;
  double *optimalityErrorAbsolute;
  double *optimalityErrorRelative;
  int32_t *vorpexStatus;
  int32_t *localSolveNumber;
  int32_t *written;
  double **x;
  double **lambda;
  // Multipliers supplied with each offered point: numVars + numCons normally, fewer for a
  // least-squares problem (whose sub-solves return numVars bound multipliers only); the stored
  // row is zero beyond them.
  int32_t lambdaSupplied;
  int32_t warnedMemory;
};

// NULL when capacity < 0, n <= 0 or m < 0. With capacity 0 no arrays and no file.
MSREP *MSREPconstruct(double msSaveTol, VPR_context *ctx, int capacity, int writeFile,
                      int objGoal, int n, int m);
void MSREPaddPoint(MSREP *rep, VPR_context *ctx, const double *x, const double *lambda,
                   int status, int solveCount, double obj, double absFeas, double relFeas,
                   double absOpt, double relOpt);
void MSREPdestruct(MSREP *rep);
// 1 when a ranks above b, -1 below, 0 equal.
int comparePoints(int objGoal, double objA, double absFeasA, double relFeasA, double absOptA,
                  double relOptA, double objB, double absFeasB, double relFeasB, double absOptB,
                  double relOptB);
int isEqual(double a, double b, double tol);
void writeToFile(MSREP *rep, VPR_context *ctx);
