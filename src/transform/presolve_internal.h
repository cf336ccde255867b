// Steps of the presolve analysis and its reductions, shared by presolve.cpp (the analysis) and
// presolve_reductions.cpp (the reductions). Not part of any other subsystem's interface.
#pragma once

#include <cstdint>

struct VPR_context;

// The value presolve writes for an infinite bound or activity: 1e20 in a classic context, the
// largest finite double in a model-building context.
double presolveInf(const VPR_context *ctx);

// Tolerance for deciding that two deduced values are equal: presolve_tol clamped to
// [2^-51, 1e-6].
double presolveEqualTol(const VPR_context *ctx);

// The internal problem := the application problem, nothing removed, every record cleared.
void presolveInitialize(VPR_context *ctx);
// Live terms per application constraint (removed variables and exact zeros of linear rows do not
// count); counts is left untouched when m is 0.
void presolveCountCTerms(VPR_context *ctx, int32_t *counts);
// Internal residual Jacobian of a least-squares problem.
void presolveLSQ(VPR_context *ctx);
// Developer listing of the application problem (presolve_dbg 2).
void printProblemDef(VPR_context *ctx);

// 1 when variable j belongs to a complementarity pair.
bool presolveIsCompVar(const VPR_context *ctx, int j);
// 1 when variable j enters the objective linearly (linearVars, or a linear objective).
bool presolveLinearInObjective(const VPR_context *ctx, int j);
// Unboundedness test of a variable that sits in no constraint; prints the four lines and
// returns true when the objective improves without limit along it.
bool presolveUnboundedVar(VPR_context *ctx, int j, double lo, double up);

// Prints the four-line message of crossing deduced bounds of variable j.
void presolveReportCrossedBounds(VPR_context *ctx, int j);
// Prints the four-line message of a constant row i whose value v lies outside its bounds.
void presolveReportConstantRow(VPR_context *ctx, int i, double v);

// The reductions, in the order the analysis runs them.
int presolveSingletonCons(VPR_context *ctx, const int32_t *rowFill, int32_t *liveTerms,
                          const int32_t *coneVarMark, const double *cConstants);
int presolveForcingCons(VPR_context *ctx, const double *val, const int32_t *var,
                        const int32_t *rowFill, const long long *rowPtr,
                        const int32_t *coneVarMark, int32_t *liveTerms, const double *cConstants,
                        double *rowActLo, double *rowActUp, double *cLoWork, double *cUpWork,
                        int32_t *varRemoved, int32_t *conRemoved);
int presolveSingletonVars(VPR_context *ctx, const int32_t *coneVarMark, int32_t *colCount);
int presolveDoubletonCons(VPR_context *ctx, const int32_t *coneVarMark, const double *cConstants);
// Column records of the singleton step: colCount, substRow, substCoef, substObjCoef.
void presolveColumnRecords(VPR_context *ctx, int32_t *colCount);
