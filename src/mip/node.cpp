// Node records: life cycle, decisions, bounds along the path to the root, GUB implications,
// branch rows, relaxation results and bound propagation, the user node routine and the dump.
#include "mip/node.h"

#include <cfloat>
#include <cstring>

#include "api/classic_api.h"

namespace {

// Gives the weakest bound for a goal: nothing is known yet, so a minimization could still reach
// -DBL_MAX and a maximization DBL_MAX. A goal other than maximize is treated as minimize.
double noInformationBound(int objGoal) { return objGoal == VPR_OBJGOAL_MAXIMIZE ? DBL_MAX : -DBL_MAX; }
// The opposite extreme to noInformationBound: DBL_MAX when minimizing, which no real objective can
// be worse than. It marks a subtree that can yield nothing, and it also serves as the starting
// objective before a relaxation is solved.
double impossibleBound(int objGoal) { return objGoal == VPR_OBJGOAL_MAXIMIZE ? -DBL_MAX : DBL_MAX; }

// Linear search. With count 0 the list pointer is not touched, so an empty list may be null.
bool listed(const int32_t *list, int count, int var) {
  for (int k = 0; k < count; k++) {
    if (list[k] == var) return true;
  }
  return false;
}

// Grows a list of capacity *alloc by 8 entries when it is full.
void growBy8(VPR_context *ctx, int32_t count, int32_t *alloc, int32_t **a, int32_t **b,
             double **v) {
  // The arrays of one list share a single capacity, so they have to be resized together. Capacity
  // runs 0, 8, 16 and so on: with count 8 and *alloc 8 the list is full and the next capacity is
  // 16.
  if (count < *alloc) return;
  const uint64_t cap = (uint64_t)*alloc + 8;
  vpr_malloc_int(ctx, a, cap);
  // Fixed-variable lists have no type array and pass null for b.
  if (b) vpr_malloc_int(ctx, b, cap);
  vpr_malloc_double(ctx, v, cap);
  *alloc = (int32_t)cap;
}

void copyInts(VPR_context *ctx, int32_t **slot, const int *src, int count) {
  // An empty source leaves *slot as it was, so the caller must clear the old list first, as
  // NODEsetBranchDecGub does.
  if (count <= 0) return;
  vpr_malloc_int(ctx, slot, (uint64_t)count);
  memcpy(*slot, src, (size_t)count * sizeof(int32_t));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

NODErecord *NODEconstruct(VPR_context *ctx, int memRefNum, int mipDebug, FILE *debugFile,
                          int isMILP) {
  NODErecord *node = nullptr;
  // Just a few fields are set below. NODEallocateForUse starts by freeing the lists of the record,
  // so the remaining pointers must already be null, which relies on the allocation being zeroed.
  vpr_malloc_typed(ctx, &node, 1);
  node->ctx = ctx;
  node->memRefNum = memRefNum;
  node->mipDebug = mipDebug;
  node->debugFile = debugFile;
  node->isMILP = isMILP;
  node->isUnused = 1;
  node->warmStarted = 0;
  return node;
}

// Turns an unused record into a fresh open node. The record is wiped first, but the sub-context
// and its buffers stay attached so that they can be reused. Only the child's link to its parent is
// set here; the parent's link to the child has to be made with NODEsetChild1 or NODEsetChild2,
// because NODEsetTreeStatus and bound propagation depend on it.
void NODEallocateForUse(NODErecord *node, NODErecord *parent, int objGoal, int mipOutsub) {
  freeAsUnused(node, 0);
  node->isUnused = 0;
  node->parent = parent;
  node->child1 = nullptr;
  node->child2 = nullptr;
  node->child1Status = 0;
  node->child2Status = 0;
  node->objGoal = objGoal;
  // Starts at the worst value for the goal, so a comparison made before NODEsetRelaxationSol
  // cannot mistake the node for a good one.
  node->relaxationObj = impossibleBound(objGoal);
  node->mipOutsub = mipOutsub;
  node->treeStatus = NODE_STATUS_NONE;
  // The root, which has no parent, is level 0; a child of a level 3 node is level 4.
  node->treeLevel = parent ? parent->treeLevel + 1 : 0;
  node->hasRelaxationSol = 0;
  node->hasRelaxationBound = 0;
  node->nBranchDecType = 0;
  node->branchVar = -1;
  node->branchLoBnd = -DBL_MAX;
  node->branchUpBnd = DBL_MAX;
  node->gubNumber = -1;
  node->gubConNumber = 0;
  // -1 means undecided. Code that handles nonlinear sub-problems tests for exactly 1, so an
  // undecided node is not taken for one.
  node->isNLP = -1;
  node->isNLPF = node->isFixedInt = node->isFeasPump = node->isSBranch = node->isMPEC = 0;
  node->isResolvingHQG = 0;
}

// Releases the sub-context together with the wrapper and work arrays that belong to its solve. The
// node owns these after NODEinitForWarmStart, so they must not also be freed through another node
// that holds the same pointers.
void NODEfreeVC(NODErecord *node) {
  if (!node) return;
  if (node->subContext) {
    // The context is released through the same interface that its isModelApi flag names, just as
    // NODEsolveRelaxation picks the solve call by it.
    if (node->subContext->isModelApi)
      VX_free(&node->subContext);
    else
      VPR_free(&node->subContext);
    node->subContext = nullptr;
  }
  // The cells hang off the wrapper, so they have to go before the wrapper itself is freed.
  if (node->evalWrapper) {
    vpr_free_typed(&node->evalWrapper->nodeCell);
    vpr_free_typed(&node->evalWrapper->masterCell);
    vpr_free_typed(&node->evalWrapper->cutCell);
  }
  vpr_free_typed(&node->evalWrapper);
  vpr_free_double(&node->subX);
  vpr_free_double(&node->subLambda);
  vpr_free_double(&node->subC);
  vpr_free_double(&node->subObjGrad);
  vpr_free_double(&node->subJac);
  vpr_free_double(&node->subHess);
  vpr_free_double(&node->subHessVector);
  vpr_free_double(&node->appClbkX);
  vpr_free_double(&node->appClbkY);
}

// Returns a record to the unused state. The node's own results and branching lists are freed and
// every field is zeroed, apart from the identity fields and, when freeSubContext is 0, the
// sub-solve pointers. Zeroing also resets the list counts and capacities, so growBy8 allocates
// anew on the next use. The parent link is lost too, so anything needed from the node must be read
// before this call.
void freeAsUnused(NODErecord *node, int freeSubContext) {
  if (freeSubContext) NODEfreeVC(node);
  vpr_free_double(&node->relaxationSol);
  vpr_free_int(&node->relaxationVarStatus);
  vpr_free_int(&node->relaxationConStatus);
  vpr_free_int(&node->gubVarsZero);
  vpr_free_int(&node->gubVarsOne);
  vpr_free_int(&node->fixedVarIndex);
  vpr_free_double(&node->fixedVarValue);
  vpr_free_int(&node->varBoundIndex);
  vpr_free_int(&node->varBoundType);
  vpr_free_double(&node->varBoundValue);
  vpr_free_double(&node->resolvingHQGx);
  // The copy is taken before the wipe because the fields restored below would otherwise be lost.
  NODErecord keep = *node;
  memset(node, 0, sizeof(*node));
  node->memRefNum = keep.memRefNum;
  node->mipDebug = keep.mipDebug;
  node->debugFile = keep.debugFile;
  node->isMILP = keep.isMILP;
  node->ctx = keep.ctx;
  // With freeSubContext set, NODEfreeVC has already released these objects, so their pointers must
  // stay zero. Otherwise the next user of the record inherits them.
  if (!freeSubContext) {
    node->subContext = keep.subContext;
    node->evalWrapper = keep.evalWrapper;
    node->subX = keep.subX;
    node->subLambda = keep.subLambda;
    node->subC = keep.subC;
    node->subObjGrad = keep.subObjGrad;
    node->subJac = keep.subJac;
    node->subHess = keep.subHess;
    node->subHessVector = keep.subHessVector;
    node->appClbkX = keep.appClbkX;
    node->appClbkY = keep.appClbkY;
  }
  node->isUnused = 1;
}

// Frees the record itself. The pointer is passed by value, so the caller's copy and any link held
// by a parent or child are left dangling and must be dropped by the caller. With freeSubContext 0
// the sub-solve pointers vanish with the record, so they must have been taken over through
// NODEgetVC beforehand.
void NODEdestruct(NODErecord *node, int freeSubContext) {
  if (!node) return;
  freeAsUnused(node, freeSubContext);
  vpr_free_typed(&node);
}

// Sets the status and, for a final one (2 to 5), closes the node: status and bound are copied into
// the parent, the parent's child link is cleared and the record is recycled. Do not read results
// from a non-root node after such a call. NONE and BRANCHED merely set the field, since a branched
// node must live on as an ancestor for the bound queries.
void NODEsetTreeStatus(int status, NODErecord *node) {
  node->treeStatus = status;
  if (status < NODE_STATUS_INTEGER_FEASIBLE || status > NODE_STATUS_ERROR) return;
  NODErecord *p = node->parent;
  if (!p) return;  // the root is neither recorded nor recycled
  // Read before freeAsUnused clears it. A node without a bound hands over the no-information
  // value, which keeps the parent's bound from being tightened on its account.
  const double bound = NODEgetRelaxationBound(node);
  // A node that is not child 1 is taken to be child 2, so the parent's links must have been set
  // before the node is closed.
  if (p->child1 == node) {
    p->child1Status = status;
    p->child1Bound = bound;
    p->child1 = nullptr;
  } else {
    p->child2Status = status;
    p->child2Bound = bound;
    p->child2 = nullptr;
  }
  freeAsUnused(node, 0);
}

// ---------------------------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------------------------

int NODEisUnused(const NODErecord *node) { return node->isUnused; }
int NODEgetMemRefNum(const NODErecord *node) { return node->memRefNum; }
NODErecord *NODEgetParent(const NODErecord *node) { return node->parent; }
NODErecord *NODEgetChild1(const NODErecord *node) { return node->child1; }
NODErecord *NODEgetChild2(const NODErecord *node) { return node->child2; }
void NODEsetChild1(NODErecord *child, NODErecord *node) { node->child1 = child; }
void NODEsetChild2(NODErecord *child, NODErecord *node) { node->child2 = child; }
// An unused record also has a null parent and therefore answers 1 here; the answer means something
// just for nodes in use.
int NODEisRoot(const NODErecord *node) { return node->parent == nullptr; }
int NODEgetTreeStatus(const NODErecord *node) { return node->treeStatus; }
int NODEgetTreeLevel(const NODErecord *node) { return node->treeLevel; }
double NODEgetRelaxationObj(const NODErecord *node) { return node->relaxationObj; }
void NODEsetWarmStarted(NODErecord *node, int value) { node->warmStarted = value; }
// The single-variable details are valid for decision type 1. Other types get a neutral answer: -1
// here and for the direction, and infinite bounds from the two bound accessors.
int NODEgetBranchDec1V(const NODErecord *node) {
  return node->nBranchDecType == 1 ? node->branchVar : -1;
}
int NODEgetBranchDir1V(const NODErecord *node) {
  return node->nBranchDecType == 1 ? node->branchDir : -1;
}
double NODEgetBranchLoBnd1V(const NODErecord *node) {
  return node->nBranchDecType == 1 ? node->branchLoBnd : -DBL_MAX;
}
double NODEgetBranchUpBnd1V(const NODErecord *node) {
  return node->nBranchDecType == 1 ? node->branchUpBnd : DBL_MAX;
}

// ---------------------------------------------------------------------------------------------
// Branching decisions
// ---------------------------------------------------------------------------------------------

void addFixedVarToNode(NODErecord *node, VPR_context *ctx, int var, double value) {
  // Appends without looking for duplicates; the bound queries scan the whole list and take the
  // tightest entry. The entry has no effect on those queries while nBranchDecType is 0.
  growBy8(ctx, node->numFixedVars, &node->fixedVarsAlloc, &node->fixedVarIndex, nullptr,
          &node->fixedVarValue);
  node->fixedVarIndex[node->numFixedVars] = var;
  node->fixedVarValue[node->numFixedVars] = value;
  node->numFixedVars++;
}

// Appends one bound: type 1 is a lower bound, type 2 an upper bound. As with fixed variables, the
// entry is ignored until the node has a decision type, which NODEsetBranchDecSB supplies when
// there is no other decision.
void NODEaddVarBound(NODErecord *node, VPR_context *ctx, int var, int type, double value) {
  growBy8(ctx, node->numVarBounds, &node->varBoundsAlloc, &node->varBoundIndex,
          &node->varBoundType, &node->varBoundValue);
  node->varBoundIndex[node->numVarBounds] = var;
  node->varBoundType[node->numVarBounds] = type;
  node->varBoundValue[node->numVarBounds] = value;
  node->numVarBounds++;
}

// Implications of fixing var to lo (= up) for the GUBs that contain it.
static void gubImplications(NODErecord *node, VPR_context *ctx, int var, const double *xLo,
                            const double *xUp, double lo, const GUBrecord *gubs) {
  // -1 starts the iteration; the iterator keeps its place in gpos, so the same variable must be
  // passed on each call.
  int gpos = -1;
  for (int g = GUBiterNextGubWithVar(gubs, var, &gpos); g >= 0;
       g = GUBiterNextGubWithVar(gubs, var, &gpos)) {
    // At most one member of a GUB can be 1, so the others are fixed to 0. With members 2, 5 and 7
    // and x[5] fixed to 1, x[2] and x[7] are added with value 0.
    if (lo == 1.0) {
      int vpos = -1;
      for (int e = GUBiterNextVar(gubs, g, &vpos); e >= 0; e = GUBiterNextVar(gubs, g, &vpos)) {
        // Variables fixed earlier on the path are passed over. This also covers those added a
        // moment ago for another GUB, so a variable shared by two GUBs is added once.
        if (e == var || NODEisVarFullyBranched(node, e)) continue;
        // An earlier GUB branch already holds this variable in a set that sums to zero.
        if (NODEgetVarsGubSetMembership(node, g, e) == 0) continue;
        // A positive lower bound contradicts a value of 0, so no fixing is added here and the
        // conflict is left to the relaxation.
        if (NODEgetVarLoBnd(node, xLo, e) > 0.0) continue;
        addFixedVarToNode(node, ctx, e, 0.0);
      }
    } else if (lo == 0.0 && GUBisEquality(gubs, g)) {
      // In an equality GUB a zero can force the last free member. Members are compared within the
      // same branch set (0 or 1, or -1 if no GUB branch split them), since each set has its own
      // required sum.
      const int s = NODEgetVarsGubSetMembership(node, g, var);
      int candidate = -1, count = 0;
      int vpos = -1;
      // Two free members already rule out a conclusion, so the scan stops at count 2.
      for (int e = GUBiterNextVar(gubs, g, &vpos); e >= 0 && count < 2;
           e = GUBiterNextVar(gubs, g, &vpos)) {
        if (e == var || NODEisVarFullyBranched(node, e)) continue;
        if (NODEgetVarsGubSetMembership(node, g, e) != s) continue;
        candidate = e;
        count++;
      }
      if (count != 1) continue;
      // Set 1, or the unsplit GUB, must sum to one. With members 2, 5 and 7, x[2] already fixed to
      // 0 and x[5] now fixed to 0, the candidate is 7 and gets the value 1. In set 0 the sum is
      // zero, so the candidate gets 0 instead.
      if (s != 0) {
        // An upper bound below 1 rules the value out, so nothing is added.
        if (!(NODEgetVarUpBnd(node, xUp, candidate) < 1.0))
          addFixedVarToNode(node, ctx, candidate, 1.0);
      } else if (!(NODEgetVarLoBnd(node, xLo, candidate) > 0.0)) {
        addFixedVarToNode(node, ctx, candidate, 0.0);
      }
    }
  }
}

// Records the branch lo <= x[var] <= up. When the branch fixes the variable (lo == up), a GUB
// record is given and the mip_implications option is on, further fixings that follow from the GUBs
// are added to the node's list. xLo and xUp are the bounds before any branching; the path's own
// bounds are applied on top of them.
void NODEsetBranchDec1V(NODErecord *node, VPR_context *ctx, int var, int dir, const double *xLo,
                        const double *xUp, double lo, double up, const GUBrecord *gubs) {
  // The decision must be complete before gubImplications runs, because its queries start at this
  // node and ignore it while the type is 0.
  node->nBranchDecType = 1;
  node->branchVar = var;
  node->branchDir = dir;
  node->branchLoBnd = lo;
  node->branchUpBnd = up;
  if (ctx->opt.mip_implications != 0 && lo == up && gubs)
    gubImplications(node, ctx, var, xLo, xUp, lo, gubs);
}

// Records a split of a GUB: on this branch the variables in zeroVars sum to zero and those in
// oneVars sum to one. The lists are copied, so the caller keeps its arrays. The rows are built
// later by appendBranchConstraints.
void NODEsetBranchDecGub(NODErecord *node, VPR_context *ctx, int gubNumber, int gubConNumber,
                         int numZero, const int *zeroVars, int numOne, const int *oneVars) {
  node->nBranchDecType = 2;
  node->gubNumber = gubNumber;
  node->gubConNumber = gubConNumber;
  // Old lists are dropped first, as copyInts does nothing for an empty set and would leave a stale
  // list in place.
  vpr_free_int(&node->gubVarsZero);
  vpr_free_int(&node->gubVarsOne);
  copyInts(ctx, &node->gubVarsZero, zeroVars, numZero);
  node->numGubVarsZero = numZero > 0 ? numZero : 0;
  copyInts(ctx, &node->gubVarsOne, oneVars, numOne);
  node->numGubVarsOne = numOne > 0 ? numOne : 0;
}

void NODEsetBranchDecSB(NODErecord *node) {
  // Type 3 makes the queries look at the fixed variables and bound list. A type 1 or 2 decision
  // already does so and must not be overwritten.
  if (node->nBranchDecType == 0) node->nBranchDecType = 3;
}

// ---------------------------------------------------------------------------------------------
// Bounds along the path to the root
// ---------------------------------------------------------------------------------------------

double getVarLoBndHere(const NODErecord *node, int var) {
  if (node->nBranchDecType == 0) return -DBL_MAX;
  double b = node->nBranchDecType == 1 && node->branchVar == var ? node->branchLoBnd : -DBL_MAX;
  for (int k = 0; k < node->numFixedVars; k++) {
    if (node->fixedVarIndex[k] == var && node->fixedVarValue[k] > b) b = node->fixedVarValue[k];
  }
  for (int k = 0; k < node->numVarBounds; k++) {
    if (node->varBoundIndex[k] == var && node->varBoundType[k] == 1 && node->varBoundValue[k] > b)
      b = node->varBoundValue[k];
  }
  return b;
}

// Mirror of getVarLoBndHere: the minimum over the branch, the fixed variables and the type 2
// bounds, or DBL_MAX if there is none. A fixing counts on both sides, which is what makes the two
// results equal for a fixed variable.
double getVarUpBndHere(const NODErecord *node, int var) {
  if (node->nBranchDecType == 0) return DBL_MAX;
  double b = node->nBranchDecType == 1 && node->branchVar == var ? node->branchUpBnd : DBL_MAX;
  for (int k = 0; k < node->numFixedVars; k++) {
    if (node->fixedVarIndex[k] == var && node->fixedVarValue[k] < b) b = node->fixedVarValue[k];
  }
  for (int k = 0; k < node->numVarBounds; k++) {
    if (node->varBoundIndex[k] == var && node->varBoundType[k] == 2 && node->varBoundValue[k] < b)
      b = node->varBoundValue[k];
  }
  return b;
}

// Tells whether this node's decision or its lists mention var. Membership in a GUB split does not
// count, because that restricts a sum and not a single variable.
int isVarInBranchDecHere(const NODErecord *node, int var) {
  if (node->nBranchDecType == 0) return 0;
  if (node->nBranchDecType == 1 && node->branchVar == var) return 1;
  if (listed(node->fixedVarIndex, node->numFixedVars, var)) return 1;
  return listed(node->varBoundIndex, node->numVarBounds, var) ? 1 : 0;
}

// Lower bound in force at the node: the largest of xLo[var] and what each node up to the root
// demands. With xLo 0, a parent branch x >= 2 and a node branch x >= 4 the result is 4. Depends on
// intact parent links.
double NODEgetVarLoBnd(const NODErecord *node, const double *xLo, int var) {
  double b = xLo[var];
  for (const NODErecord *p = node; p; p = p->parent) {
    if (!isVarInBranchDecHere(p, var)) continue;
    const double here = getVarLoBndHere(p, var);
    if (!(b > here)) b = here;
  }
  return b;
}

double NODEgetVarUpBnd(const NODErecord *node, const double *xUp, int var) {
  double b = xUp[var];
  for (const NODErecord *p = node; p; p = p->parent) {
    if (!isVarInBranchDecHere(p, var)) continue;
    const double here = getVarUpBndHere(p, var);
    if (!(b < here)) b = here;
  }
  return b;
}

// Reports a variable as fixed when some single node on the path gives it equal bounds. Bounds from
// different nodes are not combined: x >= 3 at the node and x <= 3 at its parent do not count.
int NODEisVarFullyBranched(const NODErecord *node, int var) {
  for (const NODErecord *p = node; p; p = p->parent) {
    if (isVarInBranchDecHere(p, var) && getVarLoBndHere(p, var) == getVarUpBndHere(p, var)) return 1;
  }
  return 0;
}

// Tightens whole arrays in place for variables 0 to n-1, so lo and up must already hold the
// starting bounds. Cheaper queries exist for one variable; this one scans the lists of each node
// on the path for each variable.
void modifyVarBoundsWithAncestors(const NODErecord *node, int n, double *lo, double *up) {
  for (const NODErecord *p = node; p; p = p->parent) {
    for (int i = 0; i < n; i++) {
      const double l = getVarLoBndHere(p, i), u = getVarUpBndHere(p, i);
      if (!(lo[i] > l)) lo[i] = l;
      if (!(up[i] < u)) up[i] = u;
    }
  }
}

// Walks upward, so the split nearest to the node decides when the same GUB was branched on more
// than once. Returns 0 or 1 for the set, or -1 if no split on the path lists the variable.
int NODEgetVarsGubSetMembership(const NODErecord *node, int gubNumber, int var) {
  for (const NODErecord *p = node; p; p = p->parent) {
    if (p->nBranchDecType != 2 || p->gubNumber != gubNumber) continue;
    if (listed(p->gubVarsZero, p->numGubVarsZero, var)) return 0;
    if (listed(p->gubVarsOne, p->numGubVarsOne, var)) return 1;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Branch rows of GUB decisions
// ---------------------------------------------------------------------------------------------

void getSizeForBranchCons(const NODErecord *node, int *numRows, int64_t *numNnz) {
  int rows = 0;
  int64_t nnz = 0;
  for (const NODErecord *p = node; p; p = p->parent) {
    if (p->nBranchDecType != 2) continue;
    rows += 2;
    nnz += p->numGubVarsZero + p->numGubVarsOne;
  }
  *numRows = rows;
  *numNnz = nnz;
}

// Writes two rows for each GUB split on the path, starting with the node nearest the leaf. The
// arrays must have room for the counts from getSizeForBranchCons after firstRow and firstNnz. Only
// types, bounds and the sparsity pattern are written; coefficient values are up to the caller.
// With firstRow 5, zero set {1, 4} and one set {2}, the entries are (5,1), (5,4) and (6,2), with
// row 5 equal to 0 and row 6 equal to 1.
void appendBranchConstraints(const NODErecord *node, int firstRow, int64_t firstNnz, int *cType,
                             double *cLo, double *cUp, int *jacIndexCons, int *jacIndexVars) {
  int r = firstRow;
  int64_t k = firstNnz;
  for (const NODErecord *p = node; p; p = p->parent) {
    if (p->nBranchDecType != 2) continue;
    if (node->isNLP == 1) {
      // The GUB's own row becomes neutral; the two branch rows replace it.
      cLo[p->gubConNumber] = 0.0;
      cUp[p->gubConNumber] = 0.0;
    }
    cType[r] = 1;
    cLo[r] = cUp[r] = 0.0;
    for (int q = 0; q < p->numGubVarsZero; q++, k++) {
      jacIndexCons[k] = r;
      jacIndexVars[k] = p->gubVarsZero[q];
    }
    cType[r + 1] = 1;
    cLo[r + 1] = cUp[r + 1] = 1.0;
    for (int q = 0; q < p->numGubVarsOne; q++, k++) {
      jacIndexCons[k] = r + 1;
      jacIndexVars[k] = p->gubVarsOne[q];
    }
    r += 2;
  }
}

// ---------------------------------------------------------------------------------------------
// Relaxation results and bounds
// ---------------------------------------------------------------------------------------------

void NODEsetRelaxationSol(const double *x, NODErecord *node, double obj) {
  VPR_context *ctx = node->ctx;
  node->relaxationObj = obj;
  node->hasRelaxationSol = 1;
  // The wrapper carries the application's sizes; the sub-problem itself can have extra rows.
  // Without a wrapper the sizes come from the mixed-integer context.
  node->numSolVars = node->evalWrapper ? node->evalWrapper->n : ctx->prob.n;
  node->numSolCons = node->evalWrapper ? node->evalWrapper->m : ctx->prob.m;
  const int n = node->numSolVars, m = node->numSolCons;
  // Arrays from an earlier call are reused without a size check, so n and m must stay the same
  // until the record is recycled.
  if (!node->relaxationSol && n > 0) vpr_malloc_double(ctx, &node->relaxationSol, (uint64_t)n);
  if (!node->relaxationVarStatus && n > 0)
    vpr_malloc_int(ctx, &node->relaxationVarStatus, (uint64_t)n);
  if (!node->relaxationConStatus && m > 0)
    vpr_malloc_int(ctx, &node->relaxationConStatus, (uint64_t)m);
  if (n > 0) memcpy(node->relaxationSol, x, (size_t)n * sizeof(double));
  VPR_context *sub = node->subContext;
  for (int i = 0; i < n; i++) node->relaxationVarStatus[i] = sub ? VPR_getVarStatus(sub, i) : 0;
  for (int j = 0; j < m; j++) node->relaxationConStatus[j] = sub ? VPR_getConStatus(sub, j) : 0;
}

// Returns 0 and leaves xOut untouched if no solution is stored. xOut needs room for the n that was
// in force when the solution was saved.
int NODEgetRelaxationSol(const NODErecord *node, double *xOut) {
  if (!node->hasRelaxationSol) return 0;
  if (node->numSolVars > 0)
    memcpy(xOut, node->relaxationSol, (size_t)node->numSolVars * sizeof(double));
  return 1;
}

double NODEgetRelaxationBound(const NODErecord *node) {
  return node->hasRelaxationBound ? node->relaxationBound : noInformationBound(node->objGoal);
}

void NODEsetRelaxationBound(NODErecord *node, double value) {
  node->relaxationBound = value;
  node->hasRelaxationBound = 1;
}

// For a subtree that cannot contain a solution. The parent takes the weaker of its two child
// bounds, so this value drops out: when minimizing, DBL_MAX against a sibling bound of 7 leaves 7.
void NODEsetRelaxationBoundImpossible(NODErecord *node) {
  NODEsetRelaxationBound(node, impossibleBound(node->objGoal));
}

static double childBound(const NODErecord *p, const NODErecord *child, int status, double bound) {
  // A live child speaks for itself. A closed one has been recycled, so the copy made by
  // NODEsetTreeStatus is used, and a child that was not created yet gives no information.
  if (child) return NODEgetRelaxationBound(child);
  if (status != 0) return bound;
  return noInformationBound(p->objGoal);
}

// Lifts bounds towards the root. A parent can be no better than the better of its two children, so
// its bound becomes the smaller child bound when minimizing. With parent 5 and children 8 and 6 it
// rises to 6. Call it before NODEsetTreeStatus closes the node, since a recycled record has no
// parent and the loop would do nothing.
void NODEpropagateBoundUpTheTree(NODErecord *node) {
  for (NODErecord *cur = node; cur->parent;) {
    NODErecord *p = cur->parent;
    const double pb = NODEgetRelaxationBound(p);
    const double b1 = childBound(p, p->child1, p->child1Status, p->child1Bound);
    const double b2 = childBound(p, p->child2, p->child2Status, p->child2Bound);
    double nb;
    if (p->objGoal == VPR_OBJGOAL_MINIMIZE) {
      nb = b1 < b2 ? b1 : b2;
      // No improvement here means the ancestors would not change either. An unexplored sibling
      // contributes -DBL_MAX and stops the climb at this point; a NaN stops it as well.
      if (!(nb > pb)) return;
    } else if (p->objGoal == VPR_OBJGOAL_MAXIMIZE) {
      nb = b1 > b2 ? b1 : b2;
      if (!(nb < pb)) return;
    } else {
      return;
    }
    NODEsetRelaxationBound(p, nb);
    cur = p;
  }
}

// ---------------------------------------------------------------------------------------------
// HQG re-solve marks and warm start
// ---------------------------------------------------------------------------------------------

void NODEsetIsResolvingHQG(const double *x, VPR_context *ctx, NODErecord *node) {
  const int n = ctx->prob.n;
  node->isResolvingHQG = 1;
  if (!node->resolvingHQGx && n > 0) vpr_malloc_double(ctx, &node->resolvingHQGx, (uint64_t)n);
  if (n > 0) memcpy(node->resolvingHQGx, x, (size_t)n * sizeof(double));
}

int NODEisResolvingSameHQG(const double *x, VPR_context *ctx, const NODErecord *node) {
  if (!node->isResolvingHQG) return 0;
  const ProblemData &p = ctx->prob;
  for (int i = 0; i < p.n; i++) {
    // Only variables of type 1 and 2 are compared, and exactly, without a tolerance. If x differs
    // from the stored point just in variables of other types, the two still count as the same, and
    // a problem with no type 1 or 2 variables matches every time once the mark is set.
    if (p.xTypes[i] != 1 && p.xTypes[i] != 2) continue;
    if (!(x[i] == node->resolvingHQGx[i])) return 0;  // a NaN never matches
  }
  return 1;
}

// Hands the node a ready sub-context with its work arrays. The pointers themselves are stored and
// are later freed by NODEfreeVC, so the caller gives them up. Whatever the node held before is
// overwritten without being freed and must have been released or moved elsewhere first.
void NODEinitForWarmStart(VPR_context *subContext, EvalWrapper *evalWrapper, double *subX,
                          double *subLambda, double *subC, double *subObjGrad, double *subJac,
                          double *subHess, double *subHessVector, double *appClbkX,
                          double *appClbkY, NODErecord *node) {
  node->subContext = subContext;
  node->evalWrapper = evalWrapper;
  node->subX = subX;
  node->subLambda = subLambda;
  node->subC = subC;
  node->subObjGrad = subObjGrad;
  node->subJac = subJac;
  node->subHess = subHess;
  node->subHessVector = subHessVector;
  node->appClbkX = appClbkX;
  node->appClbkY = appClbkY;
  node->warmStarted = 1;
}

// Reads out the same set of pointers that NODEinitForWarmStart stores. The node keeps them, so
// after passing them to another node exactly one of the two may free them.
VPR_context *NODEgetVC(NODErecord *node, EvalWrapper **evalWrapper, double **subX,
                       double **subLambda, double **subC, double **subObjGrad, double **subJac,
                       double **subHess, double **subHessVector, double **appClbkX,
                       double **appClbkY) {
  *evalWrapper = node->evalWrapper;
  *subX = node->subX;
  *subLambda = node->subLambda;
  *subC = node->subC;
  *subObjGrad = node->subObjGrad;
  *subJac = node->subJac;
  *subHess = node->subHess;
  *subHessVector = node->subHessVector;
  *appClbkX = node->appClbkX;
  *appClbkY = node->appClbkY;
  return node->subContext;
}

// ---------------------------------------------------------------------------------------------
// Nested solve
// ---------------------------------------------------------------------------------------------

static const char *kStars =
    "*******************************************************************************\n";

int NODEsolveRelaxation(NODErecord *node, double *x, double *lambda, int evalStatus, double *obj,
                        double *c, void *userParams, int *lpIters, double *absFeasErr,
                        double *relFeasErr, double *absOptErr, double *relOptErr,
                        float *evalTime) {
  VPR_context *sub = node->subContext;
  EvalWrapper *w = node->evalWrapper;
  const bool root = NODEisRoot(node);
  if (root) {
    vpr_printf(sub, "\n");
    vpr_printf(sub, "%s", kStars);
  }
  // Set before the solve, because the wrapper is what the solve receives in place of the
  // application's own parameter.
  if (w) w->userParams = userParams;
  int rc;
  if (sub->isModelApi) {
    // VX_solve takes no parameter argument, so the wrapper travels in the context. It returns no
    // solution either, which is why the result is fetched separately afterwards.
    sub->userParams = w;
    rc = VX_solve(sub);
    int status = 0;
    VX_get_solution(sub, &status, obj, node->subX, node->subLambda);
  } else {
    rc = VPR_solve(sub, node->subX, node->subLambda, evalStatus, obj, node->subC, node->subObjGrad,
                   node->subJac, node->subHess, node->subHessVector, w);
  }
  *absFeasErr = VPR_get_abs_feas_error(sub);
  *absOptErr = VPR_get_abs_opt_error(sub);
  *relFeasErr = VPR_get_rel_feas_error(sub);
  *relOptErr = VPR_get_rel_opt_error(sub);
  *evalTime = sub->timers->wallTotal[TIMER_EVAL_ALL];
  // The sub-solves of this build (interior-point methods) make no LP iterations.
  *lpIters = 0;
  const ProblemData &app = node->ctx->prob;
  // Sizes of the application's problem. The sub-problem may have additional rows for branching,
  // and the copies below leave those out.
  const int n = w ? w->n : app.n, m = w ? w->m : app.m;
  if (n > 0) memcpy(x, node->subX, (size_t)n * sizeof(double));
  if (lambda && node->isNLP == 1) {
    // Variable multipliers follow the constraint multipliers, so their offset differs between the
    // two problems. With m = 3, subM = 5 and n = 4, subLambda[5..8] goes to lambda[3..6], and the
    // multipliers of the two extra rows are dropped.
    const int subM = sub->prob.m;
    for (int j = 0; j < m; j++) lambda[j] = node->subLambda[j];
    for (int i = 0; i < n; i++) lambda[m + i] = node->subLambda[subM + i];
  }
  // For other sub-problems neither c nor lambda is written, so the caller must not read them then.
  if (node->isNLP == 1) {
    VPR_get_constraint_values(sub, node->subC);
    for (int j = 0; j < m; j++) c[j] = node->subC[j];
  }
  // This code has no way to continue after a new-point request, so it is reported as an evaluation
  // failure. The outputs above have been filled by then.
  if (rc == VPR_NEWPOINT) {
    vpr_printf(sub, "*** Newpoint is not allowed in MINLP subproblems.\n");
    rc = VPR_RC_EVALUATION_FAILURE;
  }
  if (root) {
    vpr_printf(sub, "Vorpex finished solve of root node relaxation\n");
  } else {
    vpr_printf(sub, "%s", kStars);
    vpr_printf(sub, "**  Ended solve of a continuous subproblem\n");
  }
  vpr_printf(sub, "%s", kStars);
  vpr_printf(sub, "\n");
  return rc;
}

// ---------------------------------------------------------------------------------------------
// User node routine
// ---------------------------------------------------------------------------------------------

int NODEcallback(VPR_context *ctx, NODErecord *node, void *userParams) {
  auto *vxRoutine = reinterpret_cast<VX_user_callback *>(ctx->vxMipNodeCallback);
  auto *routine = reinterpret_cast<VPR_callback *>(ctx->mip_node_callback);
  auto *routine64 = reinterpret_cast<VPR_callback64 *>(ctx->mip_node_callback64);
  if (ctx->isModelApi ? !vxRoutine : (!routine && !routine64)) return 0;
  double obj = 0.0;
  // Refreshes the node's arrays so the routine sees the latest sub-problem result. Without a
  // sub-context the objective passed on is 0.
  if (node->subContext) {
    int status = 0;
    VPR_get_solution(node->subContext, &status, &obj, node->subX, node->subLambda);
    VPR_get_constraint_values(node->subContext, node->subC);
  }
  const ProblemData &p = ctx->prob;
  int rc;
  // The model interface uses the parameter stored with its callback; userParams reaches the other
  // two routines. If both of those are set, the one with int counts is called and the 64-bit one
  // is not.
  if (ctx->isModelApi) {
    rc = vxRoutine(node->subContext, node->subX, node->subLambda, ctx->vxMipNodeUserParams);
  } else if (routine) {
    rc = routine(10, p.n, p.m, (int)p.nnzJ, (int)p.nnzH, node->subX, node->subLambda, &obj,
                 node->subC, nullptr, nullptr, nullptr, nullptr, userParams);
  } else {
    rc = routine64(10, p.n, p.m, p.nnzJ, p.nnzH, node->subX, node->subLambda, &obj, node->subC,
                   nullptr, nullptr, nullptr, nullptr, userParams);
  }
  // Zero and positive codes both mean continue.
  if (rc >= 0) return 0;
  ctx->ps.solveState = SOLVE_STATE_FINISHED;
  // A user stop is kept as such. Any other negative code becomes VPR_RC_CALLBACK_FAILURE, and the
  // original value survives just in the message.
  if (rc == VPR_RC_USER_STOP) {
    vpr_printf(ctx, "\nEXIT: User routine for node_callback returned %d.\n", rc);
    ctx->ps.returnCode = VPR_RC_USER_STOP;
    return VPR_RC_USER_STOP;
  }
  vpr_printf(ctx, "\nERROR: User routine for node_callback returned %d.\n", rc);
  vpr_printf(ctx, "       User's node operation apparently failed.\n");
  ctx->ps.returnCode = VPR_RC_CALLBACK_FAILURE;
  return VPR_RC_CALLBACK_FAILURE;
}

// ---------------------------------------------------------------------------------------------
// Debug output
// ---------------------------------------------------------------------------------------------

void NODEprintVorpexResults(const NODErecord *node, FILE *file) {
  // The figures are read from the sub-context, so print them before it is freed or used for
  // another node.
  VPR_context *sub = node->subContext;
  fprintf(file, "  Final abs feas error = %10.5e\n", VPR_get_abs_feas_error(sub));
  fprintf(file, "  Final abs opt error  = %10.5e\n", VPR_get_abs_opt_error(sub));
  fprintf(file, "  # of iterations      = %8d\n", VPR_get_number_major_iters(sub));
  fprintf(file, "  # of function evals  = %8d\n", VPR_get_number_FC_evals(sub));
  fprintf(file, "  # of gradient evals  = %8d\n", VPR_get_number_GA_evals(sub));
  fprintf(file, "  # of Hessian evals   = %8d\n", VPR_get_number_H_evals(sub));
  fprintf(file, "  # of Hessian-vector  = %8d\n", VPR_get_number_HV_evals(sub));
}

// Prints the status kept in the parent for a child whose link is null. The numbers follow
// NodeTreeStatus and must be kept in step with it, as must the switch in NODEdump.
static void printChildStatus(FILE *file, int status) {
  switch (status) {
    case 0: fprintf(file, " NONE (not defined yet)\n"); break;
    case 1: fprintf(file, " BRANCHED\n"); break;
    case 2: fprintf(file, " INTEGER FEASIBLE\n"); break;
    case 3: fprintf(file, " RELAXATION BOUND NOT GOOD ENOUGH\n"); break;
    case 4: fprintf(file, " INFEASIBLE\n"); break;
    case 5: fprintf(file, " VORPEX ERROR ON SUBPROBLEM\n"); break;
    default: fprintf(file, " *** unknown value %d\n", status); break;
  }
}

// Writes the record as readable text without changing it. It copes with a null or empty title,
// missing relatives and unused records, so it can be called at any stage of a node's life.
void NODEdump(FILE *file, const NODErecord *node, const char *title) {
  fprintf(file, "--- BEGIN DUMP of MINLP node -------------------------\n");
  if (title && title[0]) fprintf(file, "%s\n", title);
  fprintf(file, "  Node address = %p.\n", (const void *)node);
  fprintf(file, "  Node is unused = %d.\n", node->isUnused);
  if (node->parent)
    fprintf(file, "  Parent node address = %p.\n", (const void *)node->parent);
  else
    fprintf(file, "  Parent node is NULL (must be root node).\n");
  if (node->child1) {
    fprintf(file, "    Child 1 address = %p.\n", (const void *)node->child1);
  } else {
    fprintf(file, "    Child 1 is NULL, status = ");
    printChildStatus(file, node->child1Status);
  }
  if (node->child2) {
    fprintf(file, "    Child 2 address = %p.\n", (const void *)node->child2);
  } else {
    fprintf(file, "    Child 2 is NULL, status = ");
    printChildStatus(file, node->child2Status);
  }
  switch (node->treeStatus) {
    case 0: fprintf(file, "  Node status = NONE (not finished yet)\n"); break;
    case 1: fprintf(file, "  Node status = BRANCHED\n"); break;
    case 2: fprintf(file, "  Node status = INTEGER FEASIBLE\n"); break;
    case 3: fprintf(file, "  Node status = RELAXATION BOUND NOT GOOD ENOUGH\n"); break;
    case 4: fprintf(file, "  Node status = INFEASIBLE\n"); break;
    case 5: fprintf(file, "  Node status = VORPEX ERROR ON SUBPROBLEM\n"); break;
    default: fprintf(file, "  *** Node status = unknown value %d\n", node->treeStatus); break;
  }
  fprintf(file, "  Node level = %d\n", node->treeLevel);
  if (node->objGoal == VPR_OBJGOAL_MINIMIZE)
    fprintf(file, "  Objective: MINIMIZE.\n");
  else if (node->objGoal == VPR_OBJGOAL_MAXIMIZE)
    fprintf(file, "  Objective: MAXIMIZE.\n");
  else
    fprintf(file, "  Objective: UNKNOWN! (%d)\n", node->objGoal);
  fprintf(file, "  Is current subproblem NLP (vs HQG LP) = %d.", node->isNLP);
  if (node->isNLP == 1) fprintf(file, "  NLP-F = %d.", node->isNLPF);
  fprintf(file, "\n");
  if (node->hasRelaxationSol)
    fprintf(file, "  Relaxed subproblem solution is stored, obj = %24.16e.\n", node->relaxationObj);
  else
    fprintf(file, "  Relaxed subproblem solution not found yet.\n");
  if (node->hasRelaxationBound) {
    fprintf(file, "  Relaxation bound = %24.16e.\n", node->relaxationBound);
  } else {
    // The parent's bound is shown as a stand-by, since it also holds for the child. If the parent
    // has none either, the printed value is plus or minus DBL_MAX.
    fprintf(file, "  No relaxation bound yet");
    if (node->parent)
      fprintf(file, ", parent bound = %24.16e\n", NODEgetRelaxationBound(node->parent));
    else
      fprintf(file, ".\n");
  }
  switch (node->nBranchDecType) {
    case 0: fprintf(file, "  No branching decision defined.\n"); break;
    case 1:
      fprintf(file, "  Branching on var %6.1f <= x[%d] <= %6.1f\n", node->branchLoBnd,
              node->branchVar, node->branchUpBnd);
      break;
    case 2:
      fprintf(file, "  Branching on GUB %d (constraint %d)\n", node->gubNumber, node->gubConNumber);
      fprintf(file, "    Vars that sum to zero: ");
      for (int k = 0; k < node->numGubVarsZero; k++) fprintf(file, " %2d", node->gubVarsZero[k]);
      fprintf(file, "\n");
      fprintf(file, "    Vars that sum to one:  ");
      for (int k = 0; k < node->numGubVarsOne; k++) fprintf(file, " %2d", node->gubVarsOne[k]);
      fprintf(file, "\n");
      break;
    default: fprintf(file, "  *** Unknown value nBranchDecType = %d\n", node->nBranchDecType); break;
  }
  // The lists are shown under the same condition under which the bound queries take them into
  // account.
  if (node->nBranchDecType != 0) {
    if (node->numFixedVars > 0) {
      fprintf(file, "  Additional fixed variables: (allocated space for %d)\n", node->fixedVarsAlloc);
      for (long long k = 0; k < node->numFixedVars; k++)
        fprintf(file, "    %8lld.  x[%d] = %6.1f\n", k, node->fixedVarIndex[k], node->fixedVarValue[k]);
    }
    if (node->numVarBounds > 0) {
      fprintf(file, "  Additional variable bounds: (allocated space for %d)\n", node->varBoundsAlloc);
      for (long long k = 0; k < node->numVarBounds; k++) {
        if (node->varBoundType[k] == 1)
          fprintf(file, "    %8lld.  xLoBnd[%d] = %6.1f\n", k, node->varBoundIndex[k], node->varBoundValue[k]);
        else if (node->varBoundType[k] == 2)
          fprintf(file, "    %8lld.  xUpBnd[%d] = %6.1f\n", k, node->varBoundIndex[k], node->varBoundValue[k]);
      }
    }
  }
  fprintf(file, "---   END DUMP of MINLP node -------------------------\n");
  // Flushed so that the dump reaches the file even if the program ends abnormally soon afterwards.
  fflush(file);
}
