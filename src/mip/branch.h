// Branching of the mixed-integer search: the choice of the split (GUB sets, priorities,
// pseudo-costs, most fractional), the two children, and the pseudo-cost record.
#pragma once

#include <cstdint>

#include "context/runtime.h"

struct MINLPrecord;
struct NODErecord;

struct PseudoCostsRecord {
  VPR_context *context;
  double *downValue;  // objective change per unit of decrease
  double *upValue;    // objective change per unit of increase
  double *downSum;
  double *upSum;
  int32_t *downCount;
  int32_t *upCount;
  double averageCost;  // -1 while nothing has been observed
  int32_t n;
};

PseudoCostsRecord *PseudoCostsConstruct(VPR_context *ctx);
void PseudoCostsDestruct(PseudoCostsRecord *pc);
void PseudoCostsInit(const double *objGrad, PseudoCostsRecord *pc);
void PseudoCostsUpdate(VPR_context *ctx, const NODErecord *node, PseudoCostsRecord *pc);
void PseudoCostsUpdateSB(VPR_context *ctx, int var, int dir, PseudoCostsRecord *pc,
                         double unitCost);
int PseudoCostsGetCount(const PseudoCostsRecord *pc, int var, int dir);
double PseudoCostsGetScore(const PseudoCostsRecord *pc, int var, double upDist,
                           double downDist);

// Splits node at the relaxation point x (n values); creates no children when no variable
// qualifies. Always 0.
int MINLPBmakeNewBranch(MINLPrecord *minlp, const double *x, NODErecord *node);
void branchAndCreate1VChildren(MINLPrecord *minlp, int var, const double *x, NODErecord *node);
