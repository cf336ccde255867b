// Second-order cones of a model-building problem: identification after the presolve, their
// installation for one direct interior-point run (cone data in the barrier state, cone
// constraints marked with bound kind 5, zero lower bounds of head variables lifted) and the undo.
#pragma once

#include <cstdint>

struct VPR_context;
struct VXCONIC;
struct VXLIN;

// One cone found by the identification (built temporarily, owns its arrays).
struct SOConeCons {
  int32_t kind;          // 0/1 standard cone from a quadratic, 2 rotated, 3 L2 norm
  int32_t con;           // internal constraint
  int32_t dim;           // cone dimension
  int32_t numNormTerms;  // entries of the tail
  int32_t numHeadTerms;  // entries of the head
  int32_t *headVar;      // internal variable of each head entry
  int32_t *normVar;      // internal variable of each tail entry
  int32_t *normCoord;    // tail coordinate (0-based) of each tail entry
  double *normCoef;      // coefficient of each tail entry
  double *normConst;     // constant of each tail coordinate, or null (all 0)
  double *headCoef;      // coefficient of each head entry
  double headConst;      // constant of the head
};

// Identification and, with bar_conic_enable, installation (called by the barrier set-up on a
// first direct run of a model-building problem with exact Hessians). Always returns -1.
int identifySOConeCons(VPR_context *ctx);
// Application-to-internal maps: variables (n), constraints (m) and internal rows to application
// constraints (mInternal); removed items map to -1.
void presolveTransformSOConeCons(VPR_context *ctx, int32_t *varMap, int32_t *conMap,
                                 int32_t *invConMap);
// Builds the record of the cone of an L2-norm record whose constraint has linear terms.
void registerSOConeCons(VPR_context *ctx, const VXCONIC *conic, const VXLIN *lin,
                        const int32_t *varMap, const int32_t *conMap, const int32_t *linCounts,
                        SOConeCons *rec);
// 1 and the record filled when the quadratic constraint appCon is a cone, else 0.
int translateQuadToSOConeConsNewAPI(VPR_context *ctx, int appCon, SOConeCons *rec,
                                    const int32_t *varMap, const int32_t *conMap);
// Installs the count cones of recs and releases the records' arrays.
void setSOConeConsStuff(VPR_context *ctx, int count, SOConeCons *recs);
// No cones: the counts become 0 and the records' arrays are released.
void clearSOConeCnts(VPR_context *ctx, SOConeCons *recs, int count);
// coneP2Nnz := sum of d(d+1)/2 (0 without cones).
void SOConeP2Nnz(VPR_context *ctx);
// Points the cone slack and multiplier views into xBar and lambdaBar, sets both to e and
// allocates the scaling point; called by the set-up before the slacks are initialised.
void initSOConeConsStuff(VPR_context *ctx);
// Options the cone run cannot use: bar_directinterval 10 -> 0, soc 1 -> 0, switch rule 3 -> 2.
void adjustOptionsSOConeCons(VPR_context *ctx);
// Undoes the installation (constraint types and bound kinds, lifted head bounds) and releases
// the cone data.
void freeSOConeConsStuff(VPR_context *ctx);
// The direct algorithm is about to take a CG step: with cones installed, prints the warning,
// asks the driver for a re-run without cone identification and returns true (the run must end).
bool SOConeRestartForCG(VPR_context *ctx);
// True when the model holds L2-norm records that this run does not carry as cones. The model's
// evaluators never compute the norm terms, so such a run would solve a different problem.
bool SOConeL2NormsDropped(VPR_context *ctx);
