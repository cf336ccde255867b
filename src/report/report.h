// Solve reports and log files: the banner, the problem summary with its counts, the iteration
// table, the exit report, the CSV solve log and the new-point log.
#pragma once

#include <cstdint>
#include <cstdio>

struct VPR_context;

// Indices of problemCounts.
enum ProblemCount : int {
  PC_LOWER_ONLY = 0,
  PC_UPPER_ONLY = 1,
  PC_LOWER_UPPER = 2,
  PC_FIXED = 3,
  PC_FREE = 4,
  PC_LIN_EQ = 5,
  PC_LIN_INEQ = 6,
  PC_QUAD_EQ = 7,
  PC_QUAD_INEQ = 8,
  PC_NL_EQ = 9,
  PC_NL_INEQ = 10,
  PC_QUAD_NL_EQ = 11,
  PC_UNUSED = 12,
  PC_ALL_EQ = 13,
  PC_ALL_RANGE = 14,
  PC_INTEGER = 15,
  PC_BINARY = 16,
  PC_NUM_COUNTS = 17,
};

struct ReportData {
  int32_t problemCounts[PC_NUM_COUNTS];  // written by printHead, read by the CSV row
};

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
