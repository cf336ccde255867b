// The node tree: store, recycling, active list, selection with pruning, warm-start slots, dump.
#include "mip/tree.h"

#include <cfloat>

#include "mip/node.h"

namespace {

// Stores the nodes of a branch-and-bound search in blocks of pointers and decides which open node
// comes next. TREEgetNewNode hands out a recycled or freshly built node, TREEaddToActiveList
// queues its reference number, and TREEselectNode takes one off again after testing its bound
// against the incumbent. The list holds numbers, not pointers, and fetchNode turns them back into
// records. activeTop and numActive must change together, since the first drives the list and the
// second is what callers are told. Block and slot counts rise only after the storage they cover
// exists.
bool maximizing(const TREErecord *tree) { return tree->objGoal == VPR_OBJGOAL_MAXIMIZE; }

// The bound by which an active node is judged: the parent's when the node has none of its own,
// else the weaker of the two (the smaller when minimizing, the larger when maximizing), so that a
// node is never pruned on a bound its parent does not confirm.
double effectiveBound(const TREErecord *tree, const NODErecord *node) {
  const double b = NODEgetRelaxationBound(node);
  const NODErecord *parent = NODEgetParent(node);
  if (!parent) return b;
  const double pb = NODEgetRelaxationBound(parent);
  // Either extreme value marks a bound that has not been set, whatever the objective's direction.
  if (b == DBL_MAX || b == -DBL_MAX) return pb;
  if (maximizing(tree)) return b > pb ? b : pb;
  // Minimizing with an own bound of 5 and a parent bound of 3 gives 3; with a parent bound of 7 it
  // gives 5.
  return pb > b ? b : pb;
}

// Builds records in the last block from slot numInLastBlock until a batch is complete or the
// block is full; returns the first one built.
NODErecord *constructBatch(TREErecord *tree) {
  // Needs an existing block with room left: a full last block would make the returned slot lie
  // past its end.
  const int block = tree->numBlocks - 1;
  NODErecord **slots = tree->nodeBlocks[block];
  const int first = tree->numInLastBlock;
  int s = first;
  for (; s < kTreeBlockSize && s - first < kTreeBatchSize; s++) {
    // The reference number encodes the position, so block 2 with 300 slots filled yields 20300 to
    // 20399. fetchNode relies on this, so a record must keep its slot for life.
    slots[s] = NODEconstruct(tree->context, block * kTreeBlockSize + s, tree->mipDebug,
                             tree->debugFile, tree->isMILP);
    // Raised per record rather than per batch, so that a construction failing midway leaves a
    // count that covers only finished records.
    tree->numInLastBlock = s + 1;
  }
  return slots[first];
}

// Shifts the later entries down instead of moving the last one into the gap, because depth-first
// selection takes the order of the list as the order of insertion.
void removeActiveEntry(TREErecord *tree, int k) {
  for (int j = k; j + 1 < tree->activeTop; j++) tree->activeList[j] = tree->activeList[j + 1];
  tree->activeTop--;
  tree->numActive--;
}

// Pops from the end, so the node added last is tried first. Nodes that fail the bound test leave
// the list for good, and NULL means that the list ran empty.
NODErecord *selectDepthFirst(TREErecord *tree, double incumbentObj) {
  while (tree->activeTop > 0) {
    NODErecord *node = fetchNode(tree, tree->activeList[tree->activeTop - 1]);
    tree->activeTop--;
    tree->numActive--;
    const double b = effectiveBound(tree, node);
    // The comparison is strict: minimizing with incumbent 10, a node with bound 10 is dropped and
    // one with 9.5 is returned.
    if (maximizing(tree) ? b > incumbentObj : incumbentObj > b) return node;
    if (tree->mipDebug == 1 && tree->debugFile) {
      fprintf(tree->debugFile, "Select is pruning node %p, relax bound = %24.16e.\n",
              static_cast<void *>(node), b);
      fflush(tree->debugFile);
    }
  }
  return nullptr;
}

// Finds the best effective bound by a full scan, then tests that one bound against the incumbent.
// If the best node cannot improve on it, no other can, so a single test settles the whole list.
NODErecord *selectBestBound(TREErecord *tree, double incumbentObj) {
  const bool max = maximizing(tree);
  double best = max ? -DBL_MAX : DBL_MAX;
  int candidate = -1;
  for (int k = tree->activeTop - 1; k >= 0; k--) {
    const double b = effectiveBound(tree, fetchNode(tree, tree->activeList[k]));
    // Scanning from the end with a strict test lets the most recently added node win a tie.
    if (max ? b > best : b < best) {
      best = b;
      candidate = k;
    }
  }
  // Reached with an empty list, or when no bound is better than the starting extreme.
  if (candidate < 0) return nullptr;
  if (!(max ? incumbentObj < best : best < incumbentObj)) {
    if (tree->mipDebug == 1 && tree->debugFile) {
      fprintf(tree->debugFile, "Select is pruning remaining nodes, best relax bound = %24.16e.\n",
              best);
      fflush(tree->debugFile);
    }
    // The entries stay in the list on this path, so the number of active nodes does not drop to
    // zero.
    return nullptr;
  }
  NODErecord *node = fetchNode(tree, tree->activeList[candidate]);
  removeActiveEntry(tree, candidate);
  return node;
}

}  // namespace

TREErecord *TREEconstruct(VPR_context *ctx, int selectRule, int mipDebug, FILE *debugFile,
                          int objGoal, int mipOutsub, int useWarmStarts, int isMILP) {
  TREErecord *tree = nullptr;
  vpr_malloc_typed(ctx, &tree, 1);
  tree->context = ctx;
  tree->selectRule = selectRule;
  tree->mipDebug = mipDebug;
  tree->debugFile = debugFile;
  tree->objGoal = objGoal;
  tree->mipOutsub = mipOutsub;
  tree->useWarmStarts = useWarmStarts;
  tree->isMILP = isMILP;
  tree->numBlocks = 0;
  tree->numInLastBlock = -1;
  tree->maxBlocks = kTreeMaxBlocks;
  try {
    // Number -1 keeps the root outside the blocks; numbers from 0 up belong to block slots.
    tree->root = NODEconstruct(ctx, -1, mipDebug, debugFile, isMILP);
  } catch (...) {
    TREEdestruct(tree);  // the tree is not handed out: release it
    throw;
  }
  NODEallocateForUse(tree->root, nullptr, objGoal, mipOutsub);
  return tree;
}

void TREEdestruct(TREErecord *tree) {
  if (!tree) return;
  NODEdestruct(tree->root, 1);
  for (int b = 0; b < tree->numBlocks; b++) {
    NODErecord **slots = tree->nodeBlocks[b];
    for (int s = 0; s < kTreeBlockSize; s++) {
      // With warm starts the nodes share solve data that is released through the root, so the
      // other nodes pass 0 here; without them each node passes 1, as the root does. Slots never
      // built are skipped.
      if (slots[s]) NODEdestruct(slots[s], tree->useWarmStarts == 0 ? 1 : 0);
    }
    vpr_free_typed(&tree->nodeBlocks[b]);
  }
  vpr_free_typed(&tree->nodeBlocks);
  vpr_free_int(&tree->activeList);
  vpr_free_typed(&tree);
}

NODErecord *TREEgetRootNode(const TREErecord *tree) { return tree->root; }

// Number 20345 is slot 345 of block 2. The number is not range-checked, so it must come from a
// constructed node.
NODErecord *fetchNode(const TREErecord *tree, int memRefNum) {
  if (memRefNum == -1) return tree->root;
  return tree->nodeBlocks[memRefNum / kTreeBlockSize][memRefNum % kTreeBlockSize];
}

// Tries the cheapest source first: an unused record in the last block, then a new batch in that
// block, then a new block. Only the last block is searched for records to recycle. Whatever the
// source, NODEallocateForUse prepares the node before it is returned.
NODErecord *TREEgetNewNode(TREErecord *tree, NODErecord *parent) {
  NODErecord *node = nullptr;
  if (tree->numBlocks > 0) {
    NODErecord **slots = tree->nodeBlocks[tree->numBlocks - 1];
    for (int s = 0; s < tree->numInLastBlock && !node; s++) {
      if (NODEisUnused(slots[s])) node = slots[s];
    }
  }
  if (!node && tree->numBlocks > 0 && tree->numInLastBlock < kTreeBlockSize) {
    node = constructBatch(tree);
  }
  if (!node) {
    if (tree->numBlocks >= tree->maxBlocks) {
      // The product is formed in 64 bits; at the default limit it is 100000 * 10000 = 1000000000,
      // which still fits the int that is printed.
      const long long most = (long long)tree->maxBlocks * kTreeBlockSize;
      vpr_printf(tree->context, "ERROR: Too many nodes created, maximum number is %d.\n",
                 (int)most);
      vpr_error_exit(tree->context, VPR_RC_MEMORY_EXHAUSTED);
    }
    // Enlarges the table of blocks by one entry; the earlier entries must survive, since existing
    // reference numbers lead through them.
    vpr_malloc_typed(tree->context, &tree->nodeBlocks, (uint64_t)tree->numBlocks + 1);
    // Cleared first because the next call receives the address of this entry, which has held no
    // valid pointer yet.
    tree->nodeBlocks[tree->numBlocks] = nullptr;
    vpr_malloc_typed(tree->context, &tree->nodeBlocks[tree->numBlocks], kTreeBlockSize);
    // Counted only once its slot table exists, so TREEdestruct never walks a block without one.
    tree->numBlocks++;
    tree->numInLastBlock = 0;
    node = constructBatch(tree);
  }
  NODEallocateForUse(node, parent, tree->objGoal, tree->mipOutsub);
  return node;
}

void TREEaddToActiveList(NODErecord *node, TREErecord *tree) {
  if (tree->activeTop == tree->activeAlloc) {
    // Grows in steps of 1000 entries, so most additions need no allocation.
    const int grown = tree->activeTop + 1000;
    vpr_malloc_int(tree->context, &tree->activeList, (uint64_t)grown);
    tree->activeAlloc = grown;
  }
  tree->activeList[tree->activeTop++] = NODEgetMemRefNum(node);
  tree->numActive++;
}

// Rule 3 is resolved anew on each call into rule 1 or rule 2; any rule other than these yields
// NULL without looking at the list.
NODErecord *TREEselectNode(NODErecord *currentNode, TREErecord *tree, double incumbentObj) {
  int rule = tree->selectRule;
  if (rule == 3) {
    rule = 1;
    const NODErecord *parent = currentNode ? NODEgetParent(currentNode) : nullptr;
    if (parent) {
      const NODErecord *c1 = NODEgetChild1(parent), *c2 = NODEgetChild2(parent);
      // Depth first goes on until both children of the current node's parent have been branched,
      // then best bound picks the next node from the whole list. The root or a NULL current node
      // has no parent here and stays with depth first.
      if (c1 && c2 && NODEgetTreeStatus(c1) == NODE_STATUS_BRANCHED &&
          NODEgetTreeStatus(c2) == NODE_STATUS_BRANCHED)
        rule = 2;
    }
  }
  if (rule == 1) return selectDepthFirst(tree, incumbentObj);
  if (rule == 2) return selectBestBound(tree, incumbentObj);
  return nullptr;
}

int TREEgetNumberActiveNodes(const TREErecord *tree) { return tree->numActive; }

// Copies the node's pointers into the tree's slots, replacing the previous ones without releasing
// them; the getters below return what was stored last.
void TREEstoreNodeVC(NODErecord *node, TREErecord *tree) {
  tree->wsSubContext =
      NODEgetVC(node, &tree->wsEvalWrapper, &tree->wsX, &tree->wsLambda, &tree->wsC,
                &tree->wsObjGrad, &tree->wsJac, &tree->wsHess, &tree->wsHessVector,
                &tree->wsAppClbkX, &tree->wsAppClbkY);
  tree->hasStoredVC = 1;
}

VPR_context *TREEgetNodeVC(const TREErecord *tree) { return tree->wsSubContext; }
EvalWrapper *TREEgetNodeEW(const TREErecord *tree) { return tree->wsEvalWrapper; }
double *TREEgetNodeX(const TREErecord *tree) { return tree->wsX; }
double *TREEgetNodeY(const TREErecord *tree) { return tree->wsLambda; }
double *TREEgetNodeC(const TREErecord *tree) { return tree->wsC; }
double *TREEgetNodeG(const TREErecord *tree) { return tree->wsObjGrad; }
double *TREEgetNodeJ(const TREErecord *tree) { return tree->wsJac; }
double *TREEgetNodeH(const TREErecord *tree) { return tree->wsHess; }
double *TREEgetNodeHV(const TREErecord *tree) { return tree->wsHessVector; }
double *TREEgetNodeAppClbkX(const TREErecord *tree) { return tree->wsAppClbkX; }
double *TREEgetNodeAppClbkY(const TREErecord *tree) { return tree->wsAppClbkY; }

void TREEdump(FILE *file, const TREErecord *tree, const char *title) {
  fprintf(file, "--- BEGIN DUMP of MINLP tree -------------------------\n");
  if (title && title[0]) fprintf(file, "%s\n", title);
  switch (tree->selectRule) {
    case 0: fprintf(file, "  Select rule: AUTO (%d)\n", tree->selectRule); break;
    case 1: fprintf(file, "  Select rule: DEPTH FIRST (%d)\n", tree->selectRule); break;
    case 2: fprintf(file, "  Select rule: BEST BOUND (%d)\n", tree->selectRule); break;
    case 3: fprintf(file, "  Select rule: COMBINATION_1 (%d)\n", tree->selectRule); break;
    default: fprintf(file, "  Select rule: UNKNOWN! (%d)\n", tree->selectRule); break;
  }
  if (tree->objGoal == VPR_OBJGOAL_MINIMIZE)
    fprintf(file, "  Objective: MINIMIZE.\n");
  else if (tree->objGoal == VPR_OBJGOAL_MAXIMIZE)
    fprintf(file, "  Objective: MAXIMIZE.\n");
  else
    fprintf(file, "  Objective: UNKNOWN! (%d)\n", tree->objGoal);
  int inUse = 0;
  if (tree->numBlocks == 0) {
    fprintf(file, "  Number of allocated nodes = 0 + root\n");
  } else {
    // Every block but the last counts as full: 2 blocks with 300 records in the last give 300 +
    // 20000 - 10000 = 10300.
    fprintf(file, "  Number of allocated nodes = %d + root\n",
            tree->numInLastBlock + tree->numBlocks * kTreeBlockSize - kTreeBlockSize);
    for (int b = 0; b < tree->numBlocks; b++) {
      // A new block is opened only when the last one is full, so earlier blocks can be read to
      // their end, while the last one holds records only up to numInLastBlock.
      const int count = b + 1 < tree->numBlocks ? kTreeBlockSize : tree->numInLastBlock;
      for (int s = 0; s < count; s++) inUse += NODEisUnused(tree->nodeBlocks[b][s]) ? 0 : 1;
    }
  }
  fprintf(file, "    Number allocated still in use = %d + root\n", inUse);
  fprintf(file, "  Number active nodes = %d\n", tree->numActive);
  fprintf(file, "  Depth-first active list:\n");
  fprintf(file, "    Number slots allocated = %d\n", tree->activeAlloc);
  fprintf(file, "    Next free slot         = %d\n", tree->activeTop);
  fprintf(file, "---   END DUMP of MINLP tree -------------------------\n");
  fflush(file);
}
