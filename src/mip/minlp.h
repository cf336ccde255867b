// The mixed-integer driver record and the services the report and the methods read from it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"

struct NODErecord;
struct TREErecord;
struct BBrecord;
struct HQGrecord;
struct HEURrecord;
struct GUBrecord;
struct PseudoCostsRecord;
struct MIPLCrecord;

// One per mixed-integer solve, held in ctx->mip.minlpRecord while the solve runs. Fields are
// added here as the driver's states are built.
struct MINLPrecord {
  VPR_context *ctx;
  int32_t state;
  TREErecord *tree;           // built at the root
  BBrecord *bb;               // branch and bound (method 1)
  HQGrecord *hqg;             // hybrid method (method 2)
  NODErecord *root;           // root node of the search (owned by the tree)
  int32_t numNodesProcessed;  // nodes processed, root included
  int32_t numBinVars;
  int32_t numIntVars;
  int32_t isMILP;
  int32_t isConvex;
  int32_t useWarmStarts;
  int32_t haveIncumbent;
  int32_t heurStarted;  // the heuristic record exists for this solve
  double incumbentObj;  // -DBL_MAX maximizing / +DBL_MAX minimizing until the first incumbent
  double *incumbentX;
  double *incumbentLambda;
  double *incumbentC;
  GUBrecord *gubs;                 // GUB rows of the application problem
  PseudoCostsRecord *pseudoCosts;  // only with mip_branchrule 2 or 3
  HEURrecord *heur;                // start heuristic
  MIPLCrecord *cuts;               // cut rows added to every node sub-problem
  double *workLoBnds;
  double *workUpBnds;
  int32_t debugOn;
  FILE *debugFile;
  int32_t numSubsolves;
  int32_t lpIterTotal;
  struct MISQPrecord *misqp;  // method record of mixed-integer SQP
};

int MINLPBgetIncumbent(MINLPrecord *minlp, double *f, double *x, double *lambda, double *c);
double MINLPBgetIncumbentObj(const MINLPrecord *minlp);
int MINLPBhaveIncumbent(const MINLPrecord *minlp);
double MINLPgetIntegralityGap(const MINLPrecord *minlp);
int MINLPgetNumberNodesProcessed(const MINLPrecord *minlp);
int MINLPgetNumberVorpexs(const MINLPrecord *minlp);
int MINLPgetNumberLPiters(const MINLPrecord *minlp);
int MINLPisProblemMILP(const MINLPrecord *minlp);
FILE *MINLPBgetDebugFilePtr(const MINLPrecord *minlp);
int MINLPuseWarmStarts(const MINLPrecord *minlp);
void MINLPincrementNumberNodesProcessed(MINLPrecord *minlp);
double *MINLPBgetVarLoBnds(const MINLPrecord *minlp);
double *MINLPBgetVarUpBnds(const MINLPrecord *minlp);

// The end of the log of a mixed-integer solve: EXIT text, final statistics, optionally the
// vectors, and with mip_debug the timing breakdown in the debug file. Reads the driver record
// ctx->mip.minlpRecord (may be NULL). lambda is accepted and not used.
void printFinalStats(VPR_context *ctx, int code, const double *x, const double *lambda,
                     const double *c, double obj);

// Record life cycle and the driver's state machine.
MINLPrecord *MINLPconstruct(VPR_context *ctx, int isMILP, int isConvex);
void MINLPdestruct(MINLPrecord *minlp);
int MINLPrun(MINLPrecord *minlp, double *x, double *lambda, int evalStatus, double *obj,
             double *c, double *objGrad, double *jac, double *hess, double *hessVector,
             void *userParams);
// The mixed-integer SQP method's states (set-up and the one nested solve), from the root
// preparation on; returns the final code.
int MINLPrunMisqp(MINLPrecord *minlp, double *x, double *lambda, int evalStatus, double *obj,
                  double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                  void *userParams);

// Services for the methods.
int MINLPBisBetterThanIncumbent(const MINLPrecord *minlp, double f);
void MINLPBupdateIncumbentAndTree(MINLPrecord *minlp, const double *x, const double *lambda,
                                  const double *c, double f, double absFeas, double relFeas,
                                  double absOpt, double relOpt);
int MINLPBcheckBeforeNewVorpex(MINLPrecord *minlp, const char *label);
// Bookkeeping after a sub-problem solve (nothing for a request).
void MINLPBupdateVorpexInfo(int status, MINLPrecord *minlp, NODErecord *node, int iterations,
                            double f, float time);
// Integer values of x as whole doubles (values beyond the 32-bit range stay exact); NaN for an
// integer variable whose value is not integral, 0 for a continuous one.
void MINLPBgetIntegerValues(VPR_context *ctx, const double *x, double *values);
// True when x lies within tol of an integer; *value is that integer as a double.
bool MINLPintegralValue(double tol, double x, double *value);
int MINLPBcountIntInfeasVars(VPR_context *ctx, const double *x);
int MINLPupdateSolutionInfo(MINLPrecord *minlp, NODErecord *node);
// The step of a tree search from the processed node to the next one. updateStatus is what
// MINLPupdateSolutionInfo returned for node (the caller has released the node's data since);
// maxNodes is the option mip_maxnodes (0: no limit). Returns true with *next the selected node
// (the processed-node count raised). Returns false when the search ends, with *status its result:
// updateStatus when negative, the node-limit status, or the search-complete status once no node
// is left (*next NULL, the incumbent copied into f, x, lambda, c); *next is written only by the
// selection. The selection is traced into debugFile as "MINLP <method>" when it is not NULL.
bool MINLPstepToNextNode(MINLPrecord *minlp, TREErecord *tree, NODErecord *node,
                         int updateStatus, int maxNodes, FILE *debugFile, const char *method,
                         NODErecord **next, int *status, double *f, double *x, double *lambda,
                         double *c);
void MINLPBprintfM(MINLPrecord *minlp, const char *text);
// Helpers of the tree searches (branch and bound, the hybrid method): the search's run time
// limits (mip_maxtimecpu, mip_maxtimereal) reached; text into the debug file when debugOn is 1;
// with debugOn 1, the debug timing of the nodes (wall slot 24) and of one kind of sub-solve (wall
// slot second) started or stopped.
bool MINLPtimeLimitReached(VPR_context *ctx);
void MINLPdebugText(int debugOn, FILE *debugFile, const char *text);
void MINLPdebugTimers(VPR_context *ctx, int debugOn, int second, bool start);
// Columns shared by the node log lines of branch and bound and of the hybrid method at
// mip_outlevel level (1 or 2): "processed active", the filler that stands for the
// integer-infeasibility and objective columns, the root's relaxation bound with the incumbent of
// the search, and the elapsed time of the mixed-integer solve (empty at level 1).
struct NodeLogColumns {
  char pair[64];
  char timeText[32];
  char bound[96];
  const char *filler;
};
void MINLPnodeLogColumns(VPR_context *ctx, MINLPrecord *minlp, TREErecord *tree, int level,
                         NodeLogColumns &cols);
// Prints a node log line, then a warning when the integrality gap has become negative.
void MINLPprintNodeLine(VPR_context *ctx, MINLPrecord *minlp, const char *line);
// The node log line of a sub-solve that ended infeasible, unbounded or failed (status).
void MINLPprintNodeFailure(VPR_context *ctx, MINLPrecord *minlp, const NodeLogColumns &cols,
                           int status, const char *kindMark);
void printNodeIterHeading(VPR_context *ctx, int level);
void printNodeFirstIter(MINLPrecord *minlp, int level, int numIntInfeas, double f);
