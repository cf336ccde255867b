// The node tree of the mixed-integer search: the root, the store of node records (blocks of
// 10000 slots, records constructed 100 at a time and recycled in place), the active list, the
// selection rules with pruning, and the sub-context kept for warm-started node solves.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/runtime.h"
#include "mip/mip.h"

struct NODErecord;

// Node slots per block, records constructed per batch, and the default number of blocks. The
// block count is a build parameter; a tree's maxBlocks starts at it (tests lower the field to
// reach the full store).
constexpr int kTreeBlockSize = 10000;
constexpr int kTreeBatchSize = 100;
#ifndef VPR_MIP_TREE_MAX_BLOCKS
#define VPR_MIP_TREE_MAX_BLOCKS 100000
#endif
constexpr int kTreeMaxBlocks = VPR_MIP_TREE_MAX_BLOCKS;

struct TREErecord {
  VPR_context *context;
  VPR_context *wsSubContext;
  EvalWrapper *wsEvalWrapper;
  double *wsX;
  double *wsLambda;
  double *wsC;
  double *wsObjGrad;
  double *wsJac;
  double *wsHess;
  double *wsHessVector;
  double *wsAppClbkX;
  double *wsAppClbkY;
  int32_t hasStoredVC;
  int32_t useWarmStarts;
  int32_t selectRule;  // 1 depth first, 2 best bound, 3 combination
  int32_t mipDebug;
  FILE *debugFile;
  int32_t mipOutsub;
  int32_t objGoal;
  int32_t isMILP;
  NODErecord *root;
  NODErecord ***nodeBlocks;  // numBlocks tables of kTreeBlockSize node pointers
  int32_t numBlocks;
  int32_t numInLastBlock;  // -1 before the first block exists
  int32_t numActive;
  int32_t *activeList;
  int32_t activeTop;
  int32_t activeAlloc;
  int32_t maxBlocks;  // kTreeMaxBlocks
};

TREErecord *TREEconstruct(VPR_context *ctx, int selectRule, int mipDebug, FILE *debugFile,
                          int objGoal, int mipOutsub, int useWarmStarts, int isMILP);
void TREEdestruct(TREErecord *tree);
NODErecord *TREEgetRootNode(const TREErecord *tree);
NODErecord *fetchNode(const TREErecord *tree, int memRefNum);
NODErecord *TREEgetNewNode(TREErecord *tree, NODErecord *parent);
void TREEaddToActiveList(NODErecord *node, TREErecord *tree);
NODErecord *TREEselectNode(NODErecord *currentNode, TREErecord *tree, double incumbentObj);
int TREEgetNumberActiveNodes(const TREErecord *tree);

// Warm-start slots: borrowed from the root, freed through it.
void TREEstoreNodeVC(NODErecord *node, TREErecord *tree);
VPR_context *TREEgetNodeVC(const TREErecord *tree);
EvalWrapper *TREEgetNodeEW(const TREErecord *tree);
double *TREEgetNodeX(const TREErecord *tree);
double *TREEgetNodeY(const TREErecord *tree);
double *TREEgetNodeC(const TREErecord *tree);
double *TREEgetNodeG(const TREErecord *tree);
double *TREEgetNodeJ(const TREErecord *tree);
double *TREEgetNodeH(const TREErecord *tree);
double *TREEgetNodeHV(const TREErecord *tree);
double *TREEgetNodeAppClbkX(const TREErecord *tree);
double *TREEgetNodeAppClbkY(const TREErecord *tree);

void TREEdump(FILE *file, const TREErecord *tree, const char *title);
