// Linear and quadratic structure adders: what they store in the coordinate blocks and the
// linear record, the type changes, the refusals, and the values the stored entries give once
// the evaluators are pointed at them (checked against the terms computed by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/runtime.h"
#include "model/model.h"
#include "model/vx_fixture.h"

namespace {

// Stands for an undefined coefficient. The refusal tests place it at different terms to see which
// message comes back and how much of the call has already reached the blocks.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Vx = VxContext;

// Points the quadratic record's views at the Hessian block as a conversion would for a block
// already in owner order (objective first, then constraints in order) without duplicates: each
// entry keeps its own position.
void pointQuadViews(VPR_context *ctx) {
  // Call this only after the last quadratic term is added. The views point straight into the
  // Hessian block instead of copying it, and the position array and the ranges are sized from the
  // counts as they are now.
  VXMOD *md = ctx->modelRecord;
  VXQUAD *q = md->quad;
  q->quadValues = md->cooHessValues;
  q->quadRows = md->cooHessRows;
  q->quadCols = md->cooHessCols;
  q->quadOwners = md->cooHessOwner;
  vpr_malloc_long(ctx, &md->cooHessPos, (uint64_t)md->cooHessCount);
  for (int64_t e = 0; e < md->cooHessCount; e++) md->cooHessPos[e] = e;
  q->quadPositions = md->cooHessPos;
  // Ranges are half open, so the objective owns entries 0 up to but not including nnzObjQuad. That
  // holds only because its entries come first in the block.
  q->objQuadRange[0] = 0;
  q->objQuadRange[1] = q->nnzObjQuad;
  const int m = ctx->prob.m;
  // One walk over the owners cuts the block into constraint ranges. With no objective entries and
  // owners 0, 1, 1 for three constraints, the starts become 0, 1, 3, 3, and constraint 2 gets an
  // empty range. An owner out of order would stop the walk at that entry and leave the later
  // constraints without theirs. conQuadStarts is not allocated here, so it must already have room
  // for m + 1 values.
  int64_t e = q->nnzObjQuad;
  q->conQuadStarts[0] = e;
  for (int j = 0; j < m; j++) {
    while (e < md->cooHessCount && md->cooHessOwner[e] == j) e++;
    q->conQuadStarts[j + 1] = e;
  }
}

// After VXQUADprocessJac: views on the implied Jacobian entries (positions = block order).
void pointQuadJacViews(VPR_context *ctx, int64_t firstImplied) {
  // firstImplied is the block's entry count from just before VXQUADprocessJac, which appends its
  // entries behind those already there. Index 0 of every view then means the first implied entry.
  VXMOD *md = ctx->modelRecord;
  VXQUAD *q = md->quad;
  const int m = ctx->prob.m;
  q->quadJacCons = md->cooJacCons + firstImplied;
  q->quadJacVars = md->cooJacVars + firstImplied;
  // Positions are made for the whole block, not just the implied part. The view is shifted by
  // firstImplied, so implied entry k keeps the position firstImplied + k.
  vpr_malloc_long(ctx, &md->cooJacPos, (uint64_t)md->cooJacCount);
  for (int64_t e = 0; e < md->cooJacCount; e++) md->cooJacPos[e] = e;
  q->quadJacPositions = md->cooJacPos + firstImplied;
  vpr_malloc_long(ctx, &q->quadJacStarts, (uint64_t)m + 1);
  // k counts within the shifted view, not within the block. For implied constraints 0, 0, 1, 1, 1
  // and m = 3 the starts are 0, 2, 5, 5.
  int64_t k = 0;
  for (int j = 0; j < m; j++) {
    q->quadJacStarts[j] = k;
    while (k < q->nnzQuadJac && q->quadJacCons[k] == j) k++;
  }
  // The closing start lets row j be read as the range from start j to start j + 1 for the last
  // constraint too.
  q->quadJacStarts[m] = k;
}

// ---------------------------------------------------------------------------------------------
// Linear structure.
// ---------------------------------------------------------------------------------------------
TEST(VxLinear, ObjectiveTermsAddToTheGradientAtOnce) {
  Vx v(3, -1);
  // Variable 1 is listed twice on purpose. The term count keeps both entries (3), while the
  // gradient holds their sum, 2.0 + 0.5 = 2.5.
  const int vars[3] = {1, 2, 1};
  const double coefs[3] = {2.0, -1.0, 0.5};
  ASSERT_EQ(VX_add_obj_linear_struct(v.ctx, 3, vars, coefs), 0);
  EXPECT_EQ(v.md()->lin->nnzObjLin, 3);
  EXPECT_EQ(v.p().objGrad[0], 0.0);
  EXPECT_EQ(v.p().objGrad[1], 2.5);
  EXPECT_EQ(v.p().objGrad[2], -1.0);
  EXPECT_EQ(v.p().objType, 1);
  // The evaluator adds both terms of variable 1: 2*x1 - x2 + 0.5*x1 at x = (7, 3, 5).
  const double x[3] = {7, 3, 5};
  // The sum is 6 - 5 + 1.5 = 2.5. All of these numbers are exact in binary, so the test can
  // compare without a tolerance.
  double f = 0.0;
  VXLINevalFC(v.md()->lin, x, &f, nullptr);
  EXPECT_EQ(f, 2.0 * 3 - 5 + 0.5 * 3);
  // A count of zero succeeds even with null arrays, as there is nothing to read. With a positive
  // count, a null array is refused, as the Refusals test shows.
  EXPECT_EQ(VX_add_obj_linear_struct(v.ctx, 0, nullptr, nullptr), 0);
}

TEST(VxLinear, ConstraintTermsGoToTheJacobianBlockAndSetLinearType) {
  Vx v(3, 3);
  // The adder may turn only an untouched constraint (-1) into a linear one (1). Presetting 0 and 2
  // shows that a type already given is not lowered or overwritten.
  v.p().cTypes[1] = 0;  // as if a callback structure listed it
  v.p().cTypes[2] = 2;  // quadratic
  const int cons[4] = {0, 1, 2, 0}, vars[4] = {2, 0, 1, 2};
  const double coefs[4] = {1.5, -2, 3, 4};
  ASSERT_EQ(VX_add_con_linear_struct(v.ctx, 4, cons, vars, coefs), 0);
  VXMOD *md = v.md();
  // The pair (0, 2) occurs as the first and the last term, and both stay as separate entries.
  // Adding a structure does not merge duplicates.
  ASSERT_EQ(md->cooJacCount, 4);
  EXPECT_EQ(md->lin->nnzConLin, 4);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(md->cooJacCons[k], cons[k]);
    EXPECT_EQ(md->cooJacVars[k], vars[k]);
    EXPECT_EQ(md->cooJacValues[k], coefs[k]);
    EXPECT_EQ(md->cooJacSource[k], 1);
  }
  EXPECT_EQ(std::vector<int>(v.p().cTypes, v.p().cTypes + 3), (std::vector<int>{1, 0, 2}));
  // The marks are set for all three constraints, even where the type stays 0 or 2, so conHasLin
  // and not cTypes tells whether a constraint has linear terms.
  EXPECT_EQ(std::vector<int>(md->lin->conHasLin, md->lin->conHasLin + 3), (std::vector<int>{1, 1, 1}));
  const int one[3] = {0, 1, 2};
  const double c3[3] = {1, 1, 1};
  Vx w(3, 2);
  // Here the second number is the single constraint index, which is repeated for each stored term.
  // Constraint 0 gets no term and keeps type -1.
  ASSERT_EQ(VX_add_con_linear_struct_one(w.ctx, 3, 1, one, c3), 0);
  EXPECT_EQ(w.md()->cooJacCount, 3);
  EXPECT_EQ(std::vector<int>(w.md()->cooJacCons, w.md()->cooJacCons + 3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(w.p().cTypes[0], -1);
  EXPECT_EQ(w.p().cTypes[1], 1);
}

TEST(VxLinear, ResidualTermsSetTheirTypeAtOnce) {
  Vx v(2, -1, 3);
  // Residual 1 is left out, so its type must stay -1 while residuals 0 and 2 become linear.
  const int rsds[2] = {2, 0}, vars[2] = {1, 1};
  const double coefs[2] = {1, -1};
  ASSERT_EQ(VX_add_rsd_linear_struct(v.ctx, 2, rsds, vars, coefs), 0);
  EXPECT_EQ(v.md()->cooRsdJacCount, 2);
  EXPECT_EQ(std::vector<int>(v.p().rsdTypes, v.p().rsdTypes + 3), (std::vector<int>{1, -1, 1}));
  // This model has no residuals, so the call is refused as out of order, not with an index error
  // for residual 2.
  Vx w(2, -1);
  EXPECT_EQ(VX_add_rsd_linear_struct(w.ctx, 2, rsds, vars, coefs), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(w.take(), "ERROR: VX_add_rsd*() must be called before VX_add_rsd_linear_struct().\n");
}

TEST(VxLinear, Refusals) {
  // The lambdas below capture these arrays by reference and use them as valid arguments, so a case
  // fails only for what it changes.
  const int two[2] = {0, 1};
  const double good[2] = {1, 1};
  const struct {
    const char *what;
    std::function<int(VPR_context *)> call;
    int code;
    const char *text;
    int64_t blockAfter;  // entries written to the Jacobian block (counted or not)
  } cases[] = {
      {"negative count", [&](VPR_context *c) { return VX_add_obj_linear_struct(c, -1, two, good); },
       VPR_RC_COUNT_INVALID,
       "ERROR: The number of nonzero elements passed to VX_add_obj_linear_struct() must be non-negative.\n", 0},
      {"NULL coefs", [&](VPR_context *c) { return VX_add_obj_linear_struct(c, 2, two, nullptr); },
       VPR_RC_NULL_ARGUMENT, "ERROR: Parameter coefs passed to VX_add_obj_linear_struct() is NULL.\n", 0},
      {"NULL indexCons first", [&](VPR_context *c) { return VX_add_con_linear_struct(c, 2, nullptr, nullptr, nullptr); },
       VPR_RC_NULL_ARGUMENT, "ERROR: Parameter indexCons passed to VX_add_con_linear_struct() is NULL.\n", 0},
      {"objective NaN", [&](VPR_context *c) { const double b[2] = {1, kNaN}; return VX_add_obj_linear_struct(c, 2, two, b); },
       VPR_RC_OBJECTIVE_INVALID,
       "ERROR: Objective coefficient 1 corresponding to variable 1.\n       is undefined.\n", 0},
      {"variable and constraint both out of range reports the variable",
       [&](VPR_context *c) { const int cc[1] = {9}, vv[1] = {9}; return VX_add_con_linear_struct(c, 1, cc, vv, good); },
       VPR_RC_VARIABLE_INDEX_INVALID,
       "ERROR: Variable index 9 outside of range.\n       The index should be less than 3 and non-negative.\n", 0},
      {"constraint out of range",
       [&](VPR_context *c) { const int cc[1] = {2}, vv[1] = {0}; return VX_add_con_linear_struct(c, 1, cc, vv, good); },
       VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Constraint index 2 outside of range.\n       The index should be less than 2 and non-negative.\n", 0},
      {"NaN in the third term",
       [&](VPR_context *c) {
         // Two valid terms come before the undefined one, so the refusal comes in the middle of
         // the call. The message counts terms from zero and thus names coefficient 2.
         const int cc[3] = {0, 1, 1}, vv[3] = {0, 1, 2};
         const double b[3] = {1, 2, kNaN};
         return VX_add_con_linear_struct(c, 3, cc, vv, b);
       },
       VPR_RC_CONSTRAINTS_INVALID,
       "ERROR: Coefficient 2 corresponding to constraint 1 and variable 2.\n       is undefined.\n", 0},
      {"one form negative count", [&](VPR_context *c) { return VX_add_con_linear_struct_one(c, -2, 0, two, good); },
       VPR_RC_COUNT_INVALID,
       "ERROR: The number of nonzero elements passed to VX_add_con_linear_struct_one() must be non-negative.\n", 0},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    // Each case needs its own model, because a refusal leaves fatalError set on the context.
    Vx v(3, 2);
    EXPECT_EQ(cs.call(v.ctx), cs.code);
    EXPECT_EQ(v.take(), cs.text);
    // The count stays 0 after each refusal, even when earlier terms of the same call were already
    // written.
    EXPECT_EQ(v.md()->cooJacCount, cs.blockAfter);
    EXPECT_EQ(v.ctx->fatalError, 1);
  }
  // The first two terms of the NaN case lie in the block beyond its count, marks kept.
  Vx v(3, 2);
  const int cc[3] = {0, 1, 1}, vv[3] = {0, 1, 2};
  const double b[3] = {1, 2, kNaN};
  EXPECT_EQ(VX_add_con_linear_struct(v.ctx, 3, cc, vv, b), VPR_RC_CONSTRAINTS_INVALID);
  // This deliberately reads past the count of 0. A refused call does not undo its writes: the
  // second value and the mark of constraint 1 remain, and only the counts show that no term was
  // accepted.
  EXPECT_EQ(v.md()->cooJacValues[1], 2.0);
  EXPECT_EQ(v.md()->lin->conHasLin[1], 1);
  EXPECT_EQ(v.md()->lin->nnzConLin, 0);
}

// ---------------------------------------------------------------------------------------------
// Quadratic structure.
// ---------------------------------------------------------------------------------------------
TEST(VxQuadratic, ObjectiveTermsStoredAsHessianEntriesGiveTheRightValues) {
  Vx v(5, -1);
  // (2,2,3.0): value 6 on the diagonal; (4,1,2.0): row 1, column 4, value 2.
  const int i1[2] = {2, 4}, i2[2] = {2, 1};
  // The block stores second derivatives, not coefficients. 3 x2^2 has the second derivative 6, so
  // a diagonal coefficient is doubled. The mixed term 2 x4 x1 keeps its 2 and is stored once, with
  // the smaller index as the row.
  const double coefs[2] = {3.0, 2.0};
  ASSERT_EQ(VX_add_obj_quadratic_struct(v.ctx, 2, i1, i2, coefs), 0);
  VXMOD *md = v.md();
  ASSERT_EQ(md->cooHessCount, 2);
  EXPECT_EQ(md->cooHessRows[0], 2);
  EXPECT_EQ(md->cooHessCols[0], 2);
  EXPECT_EQ(md->cooHessValues[0], 6.0);
  EXPECT_EQ(md->cooHessRows[1], 1);
  EXPECT_EQ(md->cooHessCols[1], 4);
  EXPECT_EQ(md->cooHessValues[1], 2.0);
  EXPECT_EQ(md->cooHessOwner[0], -1);
  EXPECT_EQ(md->cooHessSource[1], 2);
  EXPECT_EQ(md->quad->nnzObjQuad, 2);
  EXPECT_EQ(v.p().objType, 2);

  // The evaluators read the quadratic record's views, so these must be set before the first
  // evaluation.
  pointQuadViews(v.ctx);
  // f = 3 x2^2 + 2 x1 x4 at x = (0, 3, 2, 0, 5): 12 + 30.
  const double x[5] = {0, 3, 2, 0, 5};
  double f = 0, g[5] = {0, 0, 0, 0, 0}, h[2] = {0, 0};
  VXQUADevalFC(md->quad, x, &f, nullptr);
  EXPECT_EQ(f, 42.0);
  VXQUADevalGA(md->quad, x, g, nullptr);
  // Entry by entry: 2 x4 = 10 for x1, 6 x2 = 12 for x2 and 2 x1 = 6 for x4. The single
  // off-diagonal entry must therefore feed both of its variables.
  EXPECT_EQ(std::vector<double>(g, g + 5), (std::vector<double>{0, 10, 12, 0, 6}));
  // No multipliers are passed, and the objective entries come out unscaled.
  VXQUADevalH(md->quad, EVALH, x, nullptr, nullptr, nullptr, h, nullptr);
  EXPECT_EQ(h[0], 6.0);
  EXPECT_EQ(h[1], 2.0);
}

TEST(VxQuadratic, NegativeSecondIndexIsALinearTerm) {
  Vx v(4, -1);
  // The term 5 x3 is written as a quadratic one with second index -1. It must end up wholly in the
  // linear record and leave no Hessian entry.
  const int i1[1] = {3}, i2[1] = {-1};
  const double coefs[1] = {5.0};
  ASSERT_EQ(VX_add_obj_quadratic_struct(v.ctx, 1, i1, i2, coefs), 0);
  EXPECT_EQ(v.md()->cooHessCount, 0);
  EXPECT_EQ(v.md()->quad->nnzQuad, 0);
  EXPECT_EQ(v.md()->lin->nnzObjLin, 1);
  EXPECT_EQ(v.p().objGrad[3], 5.0);
  EXPECT_EQ(v.p().objType, 1);  // set by the linear structure, not to 2
  // In a constraint the linear term goes to the Jacobian block; the type ends quadratic when the
  // same call also holds a quadratic term.
  Vx w(3, 2);
  // Both terms belong to constraint 1: 4 x0, marked linear by the -1, and x1 x2. One call
  // therefore fills both blocks, one entry each.
  const int cons[2] = {1, 1}, a[2] = {0, 1}, b[2] = {-1, 2};
  const double c2[2] = {4.0, 1.0};
  ASSERT_EQ(VX_add_con_quadratic_struct(w.ctx, 2, cons, a, b, c2), 0);
  EXPECT_EQ(w.md()->cooJacCount, 1);
  EXPECT_EQ(w.md()->cooJacValues[0], 4.0);
  EXPECT_EQ(w.md()->cooHessCount, 1);
  EXPECT_EQ(w.md()->cooHessOwner[0], 1);
  EXPECT_EQ(w.p().cTypes[1], 2);
  EXPECT_EQ(w.p().cTypes[0], -1);
}

TEST(VxQuadratic, ConstraintTypesAndImpliedJacobianEntries) {
  Vx v(3, 3);
  v.p().cTypes[0] = 0;  // a callback structure's constraint keeps its type
  // Constraint 0: x0 x2; constraint 1: x0 x1 + x1 x2 (the example), constraint 2: none.
  const int cons[3] = {0, 1, 1}, a[3] = {0, 0, 1}, b[3] = {2, 1, 2};
  const double coefs[3] = {1, 1, 1};
  ASSERT_EQ(VX_add_con_quadratic_struct(v.ctx, 3, cons, a, b, coefs), 0);
  EXPECT_EQ(std::vector<int>(v.p().cTypes, v.p().cTypes + 3), (std::vector<int>{0, 2, -1}));
  EXPECT_EQ(v.md()->quad->nnzConQuad, 3);
  pointQuadViews(v.ctx);
  // Remember where the implied entries will begin, since the checks and the views below index from
  // there.
  const int64_t before = v.md()->cooJacCount;
  ASSERT_EQ(vpr_guard(v.ctx, [&] {
              VXQUADprocessJac(v.md()->quad);
              return 0;
            }),
            0);
  VXMOD *md = v.md();
  // Three products name six variables, but x1 appears in both products of constraint 1 and gets
  // one entry there, which leaves five. Within a constraint the entries are ordered by variable.
  ASSERT_EQ(md->quad->nnzQuadJac, 5);
  const std::vector<int> wantCons{0, 0, 1, 1, 1}, wantVars{0, 2, 0, 1, 2};
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(md->cooJacCons[before + k], wantCons[(size_t)k]);
    EXPECT_EQ(md->cooJacVars[before + k], wantVars[(size_t)k]);
    EXPECT_EQ(md->cooJacSource[before + k], 2);
  }
  pointQuadJacViews(v.ctx, before);
  // At x = (1, 2, 3): c1 = x0 x1 + x1 x2 = 8 with gradient (2, 4, 2); c0 = 3, gradient (3, 0, 1).
  const double x[3] = {1, 2, 3};
  double c[3] = {0, 0, 0}, jac[5] = {0, 0, 0, 0, 0};
  VXQUADevalFC(md->quad, x, nullptr, c);
  EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{3, 8, 0}));
  VXQUADevalGA(md->quad, x, nullptr, jac);
  // Row 0 holds x2 = 3 and x0 = 1. Row 1 holds x1 = 2, x0 + x2 = 4 and x1 = 2, so the shared entry
  // for x1 must collect from both products.
  EXPECT_EQ(std::vector<double>(jac, jac + 5), (std::vector<double>{3, 1, 2, 4, 2}));
  // Hessian-vector product of the constraints only (request 9): lambda = (2, -1, 0),
  // H0 = e0 e2' + e2 e0', H1 = e0 e1' + e1 e0' + e1 e2' + e2 e1'; vec = (1, 1, 1).
  const double lambda[6] = {2, -1, 0, 0, 0, 0}, vec[3] = {1, 1, 1};
  double hv[3] = {0, 0, 0};
  VXQUADevalH(md->quad, EVALHV_NO_F, x, lambda, nullptr, vec, nullptr, hv);
  // H0 times vec is (1, 0, 1) and H1 times vec is (1, 2, 1). Weighted by 2 and -1 they add up to
  // (1, -2, 1), which comes out only if each stored entry also acts for its mirror image.
  EXPECT_EQ(std::vector<double>(hv, hv + 3), (std::vector<double>{2 - 1, -2, 2 - 1}));
}

TEST(VxQuadratic, Refusals) {
  // Index 0 is valid as a variable and as a constraint, so each case below breaks just one thing.
  // The messages for the second index give only an upper limit, because a negative value there
  // means a linear term. The last case sets modelLoaded by hand instead of running a solve.
  const int zero[1] = {0};
  const double one[1] = {1};
  const struct {
    const char *what;
    std::function<int(VPR_context *)> call;
    int code;
    const char *text;
  } cases[] = {
      {"first index", [&](VPR_context *c) { const int i[1] = {-1}; return VX_add_obj_quadratic_struct(c, 1, i, zero, one); },
       VPR_RC_VARIABLE_INDEX_INVALID,
       "ERROR: Variable index -1 in indexVars1[0] outside of range.\n"
       "       The index should be less than 3 and non-negative.\n"},
      {"second index n", [&](VPR_context *c) { const int j[1] = {3}; return VX_add_obj_quadratic_struct(c, 1, zero, j, one); },
       VPR_RC_VARIABLE_INDEX_INVALID,
       "ERROR: Variable index 3 in indexVars2[0] outside of range.\n       The index should be less than 3.\n"},
      {"constraint second index n",
       [&](VPR_context *c) { const int j[1] = {3}; return VX_add_con_quadratic_struct(c, 1, zero, zero, j, one); },
       VPR_RC_VARIABLE_INDEX_INVALID,
       "ERROR: Variable index 3 in indexVars2[i] outside of range.\n       The index should be less than 3.\n"},
      {"constraint index",
       [&](VPR_context *c) { const int k[1] = {2}; return VX_add_con_quadratic_struct(c, 1, k, zero, zero, one); },
       VPR_RC_CONSTRAINT_INDEX_INVALID,
       "ERROR: Constraint index 2 in indexCons[0] outside of range.\n"
       "       The index should be less than 2 and non-negative.\n"},
      {"objective NaN", [&](VPR_context *c) { const double b[1] = {kNaN}; return VX_add_obj_quadratic_struct(c, 1, zero, zero, b); },
       VPR_RC_OBJECTIVE_INVALID,
       "ERROR: Objective quadratic coefficient 0 corresponding to\n"
       "       variable1 index=0, variable2 index=0 is undefined.\n"},
      {"constraint NaN",
       [&](VPR_context *c) { const double b[1] = {kNaN}; return VX_add_con_quadratic_struct(c, 1, zero, zero, zero, b); },
       VPR_RC_CONSTRAINTS_INVALID,
       "ERROR: Constraint quadratic coefficient 0 corresponding to\n"
       "       constraint index=0, variable1 index=0, variable2 index=0 is undefined.\n"},
      {"NULL indexVars2", [&](VPR_context *c) { return VX_add_obj_quadratic_struct(c, 1, zero, nullptr, one); },
       VPR_RC_NULL_ARGUMENT, "ERROR: Parameter indexVars2 passed to VX_add_obj_quadratic_struct() is NULL.\n"},
      {"after a solve", [&](VPR_context *c) { c->modelLoaded = 1; return VX_add_obj_quadratic_struct(c, 1, zero, zero, one); },
       VPR_RC_CALL_NOT_ALLOWED,
       "ERROR: VX_add_obj_quadratic_struct() cannot be called to modify the existing problem\n"
       "       after a solve.\n"},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.what);
    // A fresh model keeps one case's fatalError or modelLoaded from deciding the result of the
    // next.
    Vx v(3, 2);
    EXPECT_EQ(cs.call(v.ctx), cs.code);
    EXPECT_EQ(v.take(), cs.text);
    EXPECT_EQ(v.ctx->fatalError, 1);
    // Each call holds at most one term, and that term is refused, so no entry may be counted.
    EXPECT_EQ(v.md()->cooHessCount, 0);
  }
}

}  // namespace
