// Internal state of the MA57 numerical factorization, shared by the driver (ma57_factor.cpp),
// the pivot selection (ma57_pivot.cpp) and the space management and restart record
// (ma57_space.cpp). Positions are 1-based, as in the argument arrays; the front itself is
// addressed 0-based through W(i, j).
#pragma once

#include <utility>
#include <vector>

#include "factor/hslint.h"

struct VPR_context;

// Positions inside the restart record R(i) = KEEP(N+2+i).
enum Ma57RestartKind : hslint {
  MA57_RESTART_NONE = 0,
  MA57_RESTART_FRONT = 1,   // real space ran out placing a front
  MA57_RESTART_INDEX = 2,   // integer space ran out storing a node's index data
  MA57_RESTART_FINAL = 3,   // space ran out in the final stage
};

// Outcome of one step of the node loop.
enum Ma57Step { MA57_GO_ON, MA57_RETURN, MA57_STOP };

struct Ma57Fact {
  // Arguments.
  hslint n = 0, ne = 0, lfact = 0, lifact = 0, lkeep = 0;
  const double *a = nullptr;
  double *fact = nullptr;
  hslint *ifact = nullptr, *keep = nullptr, *iwork = nullptr, *icntl = nullptr, *info = nullptr;
  double *cntl = nullptr, *rinfo = nullptr;
  VPR_context *ctx = nullptr;

  // Fixed for the call.
  hslint L = 0;        // length of the permuted structure
  hslint LL = 0;       // usable length of FACT
  hslint T = 0;        // reserved real space
  hslint kind = 1;     // ICNTL(7)
  hslint nb0 = 16;     // ICNTL(11)
  bool scaling = false;
  double u0 = 0, tol = 0, staticValue = 0, thresholdFloor = 0;
  bool staticActive = false;

  // Running state (saved in the restart record).
  hslint nblk = 0, n2x2 = 0, ndelay = 0, neg = 0, maxFront = 0;
  hslint ife = 6;      // integer factor end: where the next record's indices start
  hslint aFront = 1;   // front position
  hslint fe = 1;       // factor end: next free position of the block data
  hslint riS = 0, rrp = 0, rss = 0;  // real input start, read position, stack start
  hslint iiS = 0, irp = 0, iss = 0;  // integer input start, read position, stack start
  hslint needIc = 0, needRc = 0, needInc = 0, needRnc = 0;
  hslint npiv = 0, ownSoFar = 0, ownCur = 0, f = 0, s = 0, nElems = 0, node = 0, p = 0;
  hslint signRef = 0, phase = 1, zPiv = 0, zOff = 0, zRows = 0, nStatic = 0;
  hslint ncmpR = 0, ncmpI = 0;
  double opsAssembly = 0, opsElim = 0, opsBlas = 0;

  // Per front.
  double u = 0;
  hslint zAside = 0;   // rows set aside (zero-row option)
  bool negStop = false;     // the count of negative pivots exceeded the caller's limit
  bool noNegLimit = false;  // a subtree on a thread of its own: its caller checks the count
  // A subtree on a thread of its own also tracks its real needs for each place its block data
  // may take on a 64-byte line of the call's FACT, (start - 1) mod 8, known only when it is laid
  // in: a front starts on a line, so the rounding up to it depends on that place.
  bool phasedNeeds = false;
  hslint needRcAt[8] = {}, needRncAt[8] = {};

  double &F(hslint i) { return fact[i - 1]; }
  hslint &I(hslint i) { return ifact[i - 1]; }
  hslint &K(hslint i) { return keep[i - 1]; }
  hslint &R(hslint i) { return keep[n + 1 + i]; }
  double *front() { return fact + (aFront - 1); }
  double &W(hslint i, hslint j) { return fact[aFront - 1 + i + j * f]; }
  hslint *list() { return ifact + (ife - 1); }
  bool counting() const { return info[0] == -3; }
  hslint realStack() const { return riS - 1 - rss; }
  hslint intStack() const { return iiS - 1 - iss; }
  hslint realUnread() const { return LL - rrp + 1; }
  hslint intUnread() const { return lifact - irp + 1; }
  // Kind 4: modification parameters and per-variable estimates.
  double &mod(hslint i) { return fact[LL + i - 1]; }
};

// A front starts at the first position from POS on that lies a whole number of 64-byte lines
// (eight entries) above FACT(1): the dense kernels then see the same alignment of every column
// wherever the block data below it ends, so a front factored in another buffer that starts on
// the same line of memory gets the same bits.
inline hslint ma57FrontStart(hslint pos) { return pos + (8 - (pos - 1) % 8) % 8; }

// Pivot selection (ma57_pivot.cpp).
void ma57KindFourSetup(Ma57Fact &st);
// Pivots the fully summed columns of the current front; MA57_STOP on a negative-pivot stop or a
// pivot failure (-5, -6).
Ma57Step ma57PivotFront(Ma57Fact &st);
void ma57StaticTrigger(Ma57Fact &st);
void ma57SetZeroRowsAside(Ma57Fact &st);

// Elimination kernels (ma57_factor.cpp).
void ma57Interchange(Ma57Fact &st, hslint x, hslint y);
// Eliminates the 1x1 pivot at front position k (= st.p) within the block ending at e.
// Returns false when the negative-pivot limit was exceeded.
bool ma57Eliminate1(Ma57Fact &st, hslint e, bool lastBlock);
bool ma57Eliminate2(Ma57Fact &st, hslint e, bool lastBlock);
void ma57BlockUpdate(Ma57Fact &st, hslint firstPivot, hslint blockEnd, hslint nb);

// Space, compression and restart (ma57_space.cpp).
bool ma57CheckFrontSpace(Ma57Fact &st);
bool ma57CheckIndexSpace(Ma57Fact &st);
bool ma57CheckFinalSpace(Ma57Fact &st);
void ma57SaveRestart(Ma57Fact &st, hslint kind);
void ma57LoadRestart(Ma57Fact &st);
void ma57TrackRealNeed(Ma57Fact &st);
void ma57TrackIntNeed(Ma57Fact &st);

// Block move inside FACT (real != 0) or IFACT: entries J1+1..J2-1 moved so that the last one
// lands at ITOP-1; then J2 = ITOP and J1 is the position just below the moved block.
int ma57pd_(double *fact, hslint *ifact, hslint *j1, hslint *j2, hslint *itop, int *real);
// Machine constants: 1 the relative precision, 2 a tiny positive number, 3 the largest double.
double fd15ad_(int code);

// Static split of the assembly tree for factoring independent subtrees on several threads:
// PARENT(t) the parent of node t (0 for a root; entry 0 unused), RANGES the subtrees in
// postorder, each as its first and last (root) node. The nodes outside every range form the
// top of the tree. With fewer than two threads RANGES is empty. Call it with KEEP as the
// analysis left it (KEEP(1..N) the pivot positions).
struct Ma57Subtrees {
  std::vector<hslint> parent;
  std::vector<std::pair<hslint, hslint>> ranges;
};
Ma57Subtrees ma57SplitTree(hslint n, const hslint *keep, int threads);
// Test hook: when set, a factorization that laid in subtrees factored on other threads reports
// how many.
extern void (*ma57SubtreeRangesHook)(int ranges);
// Test hook: when set and answering true, a subtree's private buffers are refused as if the
// memory were not there.
extern bool (*ma57SubtreeBufferFailHook)();
// Test hook: when set, called at every allocation of the buffers the subtree path keeps between
// calls (from the calling thread or a member of its team).
extern void (*ma57SubtreeAllocHook)();
// Input entries from which a factorization on several threads factors independent subtrees
// apart (0 restores the default; tests lower it for small matrices).
void ma57SetSubtreeMinEntries(hslint entries);
