// src/report/: the reporting services that the algorithms and drivers share -- the solve reports
// and logs (report.h: report.cpp, csv_log.cpp) and the developer debug files (debug_files.h). The
// folder sits above context, options, linalg and platform and below every other folder.
//
// Solve reports and log files: the banner, the problem summary with its counts, the iteration
// table, the exit report, the CSV solve log and the new-point log.
//
// ReportData and ProblemCount are declared in context/records/report_record.h: the context record
// embeds them, and the context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/records/report_record.h"

struct VPR_context;

// Contact named by the exit texts that ask the user to report a problem.
constexpr const char *VPR_SUPPORT_CONTACT = "support@vorpex.org";

// Banner, summary and iteration table.
void printBanner(VPR_context *ctx);
void printHead(VPR_context *ctx);
void countVarAndConTypes(VPR_context *ctx, int n, const double *xLo, const double *xUp, int m,
                         const int32_t *cTypes, const double *cLo, const double *cUp, int *fixed,
                         int *lowerUpper, int *lowerOnly, int *upperOnly, int *freeVars,
                         int *linEq, int *linIneq, int *quadEq, int *quadIneq, int *nlEq,
                         int *nlIneq, int *linRange, int *quadRange, int *nlRange);
void printIterHead(VPR_context *ctx, int outlev, int iteration, double objective, double feasError);
void printIter(VPR_context *ctx, int outlev, const int32_t *counters, int lineKind,
               double objective, double feasError, double optError, double stepNorm);

// The exit text of a return code (one "EXIT: " text per code).
void printExitText(VPR_context *ctx, int returnCode);
// The CSV row and the exit report of a continuous solve.
void printFinal(VPR_context *ctx, int writeCsvRow, int returnCode, int n, int m, const double *x,
                double objective, double feasErrorAbs, double feasScale, double optErrorAbs,
                double optScale, const double *c, const double *lambda, int printStatistics);

// CSV solve log.
void openCSVfile(VPR_context *ctx);
void printCSVheader(VPR_context *ctx);
void printCSVsolveInfo(VPR_context *target, VPR_context *ctx, int returnCode, double objective,
                       double feasAbs, double feasRel, double optAbs, double optRel);
void closeCSVfile(VPR_context *ctx);
// Closes the CSV solve log when it is open (the name the context release uses).
void closeCsvLog(VPR_context *ctx);

// New-point log "vorpex_newpoint.log": one block with the current application point. flag is
// the caller's tag (0 at the start point and from the algorithms, 1 before a crossover); the
// block written does not depend on it.
void writeNewPoint(VPR_context *ctx, int flag);
