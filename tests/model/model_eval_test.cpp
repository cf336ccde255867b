// Evaluation of a model-building problem: callback structures with folding of their outcomes,
// linear and quadratic structure, the dispatch over them, finite differences per structure,
// the sub-context tests of the parallel drivers and the node objective.
#include <atomic>

#include "eval/eval_fixture.h"
#include "mip/mip.h"
#include "parallel/parallel.h"

namespace {

// A converted model set up directly: n = 3, m = 2, merged Jacobian pattern
//   0 (0,0)  1 (0,1)  2 (0,2)  3 (1,0)  4 (1,2)  5 (1,1)
// Structure S1 (exact): f1 = x0 x1, c0 += x0^2 + x1; gradient vars {0,1}; positions {0, 1}.
// Structure S2 (forward differences): f2 = exp(x2), c0 += sin(x2), c1 += x0 x2; gradient var {2};
// positions {2, 3, 4}; it does not depend on x1.
// Linear: 2 x1 in the objective, 3 x1 in c1 (position 5). Quadratic: 0.5 x0^2 in the objective.
// Constants: objective 1.5, c = (0.25, -1).
// Totals: f = x0 x1 + exp(x2) + 2 x1 + 0.5 x0^2 + 1.5, c0 = x0^2 + x1 + sin(x2) + 0.25,
//         c1 = x0 x2 + 3 x1 - 1.
struct Model {
  // f1 and f2 write their answers before returning these codes, so a test can pair valid numbers
  // with an error and see what the folding keeps.
  int code1 = 0, code2 = 0;         // returned by the function routines
  std::atomic<int> seenCode{0};     // last request code seen by S1
  // build() lends the data() pointers of these vectors to the linear and quadratic records, so
  // they must not be resized afterwards, and the Model must outlive the evaluations.
  std::vector<double> linCoefs{3.0}, quadValues{1.0};
  std::vector<int32_t> linCons{1}, linVars{1}, quadRows{0}, quadCols{0}, quadOwners{-1};
  std::vector<int64_t> linPos{5}, quadPos{0};
  // Both stay null after build(f, false). Tests that change a routine or a gradopt do so through
  // these pointers after build().
  VXCB *s1 = nullptr, *s2 = nullptr;

  // Results are indexed locally: c[0] is the first constraint listed in the structure's indexCons,
  // not constraint 0 of the model as such. The two coincide here because S1 lists {0}.
  static int f1(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *user) {
    Model *md = static_cast<Model *>(user);
    const double *x = req->x;
    md->seenCode.store(req->requestCode);
    *res->obj = x[0] * x[1];
    res->c[0] = x[0] * x[0] + x[1];
    // A combined request expects the derivatives in the same call. g1 ignores its context and
    // structure arguments, so nulls are enough.
    if (req->requestCode == EVALFCGA) g1(nullptr, nullptr, req, res, user);
    return md->code1;
  }
  // objGrad follows the order of gradVars {0,1} and jac the order of positions {0,1}, so jac[0]
  // lands in merged entry (0,0) and jac[1] in (0,1).
  static int g1(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
    const double *x = req->x;
    res->objGrad[0] = x[1];
    res->objGrad[1] = x[0];
    res->jac[0] = 2 * x[0];
    res->jac[1] = 1.0;
    return 0;
  }
  // S2 gets no gradient routine in build(), so its derivatives come from calling this function at
  // shifted points. c[1] uses x0, which therefore has to be shifted as well as x2.
  static int f2(VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *user) {
    const double *x = req->x;
    *res->obj = std::exp(x[2]);
    res->c[0] = std::sin(x[2]);
    res->c[1] = x[0] * x[2];
    return static_cast<Model *>(user)->code2;
  }

  // The closed form the tests compare with, written out independently of the structures. At the
  // start point (0.4, -0.7, 0.3), c1 = 0.12 - 2.1 - 1 = -2.98. Any change to f1, f2 or the terms
  // set in build() has to be repeated here.
  static void truth(const double *x, double *f, double *c, double *g, double *jac) {
    *f = x[0] * x[1] + std::exp(x[2]) + 2 * x[1] + 0.5 * x[0] * x[0] + 1.5;
    c[0] = x[0] * x[0] + x[1] + std::sin(x[2]) + 0.25;
    c[1] = x[0] * x[2] + 3 * x[1] - 1;
    // x1 comes from S1's product and x0 from the quadratic term 0.5 x0^2.
    g[0] = x[1] + x[0];
    g[1] = x[0] + 2;
    g[2] = std::exp(x[2]);
    // The order is that of the merged pattern, where row 1 is not sorted by column: entry 4 is
    // (1,2) and entry 5 is (1,1), the linear coefficient 3.
    const double j[6] = {2 * x[0], 1.0, std::cos(x[2]), x[2], x[0], 3.0};
    for (int k = 0; k < 6; k++) jac[k] = j[k];
  }

  // Must return void, since ASSERT_NE leaves the function with a plain return. Without structures
  // the model keeps its constants and its linear and quadratic terms.
  void build(EvalFixture &f, bool withStructures = true) {
    VPR_context *ctx = f.ctx;
    ctx->isModelApi = 1;
    ASSERT_NE(VXMODconstruct(ctx), nullptr);
    // Row indices, column indices and start point. The order of these pairs defines the position
    // numbers used by the structures and by the linear terms.
    f.define(3, 2, {0, 0, 0, 1, 1, 1}, {0, 1, 2, 0, 2, 1}, {0.4, -0.7, 0.3});
    VXMOD *model = ctx->modelRecord;
    *model->objConstant = 1.5;
    fillSlot(ctx, &ctx->prob.cConstants, std::vector<double>{0.25, -1.0});
    VXLIN *lin = model->lin;
    fillSlot(ctx, &lin->objLinCoefs, std::vector<double>{2.0});
    fillSlot(ctx, &lin->objLinVars, std::vector<int32_t>{1});
    lin->nnzObjLin = 1;
    lin->nnzConLin = 1;
    lin->conLinCoefs = linCoefs.data();
    lin->conLinCons = linCons.data();
    lin->conLinVars = linVars.data();
    // Position 5 is the pattern entry (1,1), so the coefficient 3 of x1 in c1 is added there.
    lin->conLinPositions = linPos.data();
    VXQUAD *q = model->quad;
    // The one stored value is a Hessian entry, not a polynomial coefficient: 1.0 on the diagonal
    // of x0 means 0.5 x0^2.
    q->nnzQuad = q->nnzObjQuad = 1;
    q->quadValues = quadValues.data();
    q->quadRows = quadRows.data();
    q->quadCols = quadCols.data();
    q->quadOwners = quadOwners.data();
    q->quadPositions = quadPos.data();
    // Half-open range of the objective's terms, here [0,1). The constraint starts that follow are
    // all 1, which gives both constraints an empty range behind it.
    q->objQuadRange[0] = 0;
    q->objQuadRange[1] = 1;
    fillSlot(ctx, &q->conQuadStarts, std::vector<int64_t>{1, 1, 1});
    fillSlot(ctx, &q->quadJacStarts, std::vector<int64_t>{0, 0, 0});
    model->userDerivs = 1;
    if (!withStructures) return;
    s1 = addStructure(ctx, 1, {0}, {0, 1}, {0, 1}, f1, 1);
    s1->gradCallback = g1;
    s2 = addStructure(ctx, 1, {0, 1}, {2}, {2, 3, 4}, f2, 2);
    // A mask over the model's variables: S2 depends on x0 and x2. Skipping x1 saves one function
    // call per forward-difference gradient.
    fillSlot(ctx, &s2->varMask, std::vector<int32_t>{1, 0, 1});
    // Goes with gradopt 2 of S2. The tests that use central differences set gradopt 3 and fdKinds
    // 2 together.
    model->fdKinds = 1;
  }

  // The counts are taken from the vector sizes, so they cannot disagree with the index lists. Each
  // position says where the structure's local Jacobian value goes in the merged Jacobian.
  VXCB *addStructure(VPR_context *ctx, int evalObj, std::vector<int32_t> cons, std::vector<int32_t> gradVars,
                     std::vector<int64_t> positions, VXCB_eval_fn *fn, int gradopt) {
    VXCB *cb = vx_add_eval_callback(ctx);
    cb->evalObj = evalObj;
    cb->nC = (int32_t)cons.size();
    fillSlot(ctx, &cb->indexCons, cons);
    cb->nnzObjGrad = (int64_t)gradVars.size();
    fillSlot(ctx, &cb->objGradIndexVars, gradVars);
    cb->nnzJac = (int64_t)positions.size();
    fillSlot(ctx, &cb->jacPositions, positions);
    cb->funcCallback = fn;
    cb->gradopt = gradopt;
    // The routines get the Model back through their user argument, which is how f1 and f2 find
    // code1 and code2.
    cb->userParams = this;
    return cb;
  }
};

}  // namespace

TEST(ModelEval, DispatchAddsStructuresConstantsLinearAndQuadraticTerms) {
  EvalFixture f;
  Model md;
  md.build(f);
  ProblemData &p = f.ctx->prob;
  // Layout: f at 0, c at 1 and 2, the gradient at 3 to 5, the Jacobian at 6 to 11.
  double want[2 + 3 + 6 + 1];
  Model::truth(p.x, &want[0], &want[1], &want[3], &want[6]);
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(closeRel(p.obj, want[0], 1e-15));
  EXPECT_TRUE(closeRel(p.c[0], want[1], 1e-15));
  EXPECT_TRUE(closeRel(p.c[1], want[2], 1e-15));
  // Two structures were called, yet the whole pass counts as one evaluation.
  EXPECT_EQ(f.ctx->counters[SC_numFCevals], 1);
  EXPECT_EQ(md.seenCode.load(), EVALFC);
}

TEST(ModelEval, ModelWithoutStructuresStillEvaluates) {
  EvalFixture f;
  Model md;
  md.build(f, false);
  ProblemData &p = f.ctx->prob;
  // A start value that must be overwritten: with x1 = -0.7 and x0 = 0.4 the result is 1.5 - 1.4 +
  // 0.08 = 0.18, with no trace of -9.
  double obj = -9;
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  const double x0 = p.x[0], x1 = p.x[1], x2 = p.x[2];
  EXPECT_TRUE(closeRel(obj, 1.5 + 2 * x1 + 0.5 * x0 * x0, 1e-15));
  EXPECT_TRUE(closeRel(p.c[0], 0.25, 1e-15));
  EXPECT_TRUE(closeRel(p.c[1], 3 * x1 - 1, 1e-15));
  (void)x2;
  // No user routine ran, so nothing is counted, although the values are complete.
  EXPECT_EQ(f.ctx->counters[SC_numFCevals], 0);
  // The return value 1 is the success outcome of this call, unlike the 0 of callbackForFC. The
  // gradient consists of the linear and quadratic parts alone.
  ASSERT_EQ(callbackForGA(f.ctx, p.x, nullptr, &obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(p.objGrad[0], x0);
  EXPECT_EQ(p.objGrad[1], 2.0);
  EXPECT_EQ(p.jac[5], 3.0);
}

// Pins the precedence of the folded codes: a stop (-504) wins over the errors, a failure such as
// -7 together with -502 becomes -500, and -502 survives beside a success. The positive code 3
// counts as success.
TEST(ModelEval, FoldingOfMixedOutcomes) {
  struct Case {
    const char *name;
    int code1, code2;
    bool missing2;
    int fold;
    // What the dispatch must leave behind. An evaluation error (-502) keeps solveState and
    // returnCode at 0, while -500 and -504 set state 5 and store the code.
    int result, state, rc;
    const char *message;
  } cases[] = {
      {"both succeed", 0, 0, false, 0, 0, 0, 0, ""},
      {"evaluation error and success", -502, 3, false, -502, -502, 0, 0, ""},
      {"evaluation error then stop", -502, -504, false, -504, -504, 5, -504, ""},
      {"failure then stop", -7, -504, false, -504, -504, 5, -504, ""},
      {"failure and evaluation error", -502, -7, false, -500, -500, 5, -500,
       "ERROR: User routine for func_callback returned -500.\n"
       "       Could not evaluate objective or constraints at the current point.\n"},
      {"missing routine", 0, 0, true, -500, -500, 5, -500,
       "ERROR: User routine for funcCallback undefined.\n"
       "ERROR: User routine for func_callback returned -500.\n"
       "       Could not evaluate objective or constraints at the current point.\n"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    {
      // The evaluator alone: both answers are added whatever the codes.
      EvalFixture f;
      Model md;
      md.build(f);
      md.code1 = tc.code1;
      md.code2 = tc.code2;
      if (tc.missing2) md.s2->funcCallback = nullptr;
      ProblemData &p = f.ctx->prob;
      // The evaluator adds to these, so zeros make the sums those of the structures alone:
      // constants, linear and quadratic terms are absent from the expected values below.
      double obj = 0, c[2] = {0, 0};
      EXPECT_EQ(VXCBevalFC(f.ctx, f.ctx->modelRecord, p.x, &obj, c, nullptr, nullptr), tc.fold);
      const double x0 = p.x[0], x1 = p.x[1], x2 = p.x[2];
      // With its routine missing S2 contributes nothing, but S1's part is still added.
      EXPECT_TRUE(closeRel(c[0], x0 * x0 + x1 + (tc.missing2 ? 0 : std::sin(x2)), 1e-15));
      EXPECT_TRUE(closeRel(obj, x0 * x1 + (tc.missing2 ? 0 : std::exp(x2)), 1e-15));
    }
    {
      // Through the dispatch: the folded code becomes the outcome.
      EvalFixture f;
      Model md;
      md.build(f);
      md.code1 = tc.code1;
      md.code2 = tc.code2;
      if (tc.missing2) md.s2->funcCallback = nullptr;
      ProblemData &p = f.ctx->prob;
      EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr),
                tc.result);
      EXPECT_EQ(f.ctx->ps.solveState, tc.state);
      EXPECT_EQ(f.ctx->ps.returnCode, tc.rc);
      // evalOk drops to 0 for an evaluation error alone; a failure or a stop leaves it at 1.
      EXPECT_EQ(f.ctx->ps.evalOk, tc.result == -502 ? 0 : 1);
      // An exact match, so a stop must print nothing and a missing routine must print its own line
      // ahead of the general one.
      EXPECT_EQ(f.out, tc.message);
    }
  }
}

// f2 returns 0 here, so the -502 has to come from a check of the computed values, not from a user
// code.
TEST(ModelEval, NonFiniteStructureValueIsAnEvaluationError) {
  EvalFixture f;
  Model md;
  md.build(f);
  ProblemData &p = f.ctx->prob;
  p.x[2] = 1000.0;  // exp overflows to infinity in S2
  EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), -502);
  EXPECT_EQ(f.ctx->ps.evalOk, 0);
  EXPECT_EQ(f.ctx->ps.returnCode, 0);
}

TEST(ModelEval, CombinedEvaluationAsksOnlyExactStructures) {
  EvalFixture f;
  Model md;
  md.build(f);
  // Makes the dispatch turn an EVALFC request into EVALFCGA for a structure with exact
  // derivatives, so S1 fills in its gradient along with its values.
  f.ctx->opt.eval_fcga = 1;
  ProblemData &p = f.ctx->prob;
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(md.seenCode.load(), EVALFCGA);
  // Already counted by the combined call, before callbackForGA is asked for anything.
  EXPECT_EQ(f.ctx->counters[SC_numGAevals], 1);
  // The derivatives of the combined evaluation (S1 only) come back through callbackForGA.
  ASSERT_EQ(callbackForGA(f.ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr), 1);
  const double x0 = p.x[0], x1 = p.x[1];
  EXPECT_TRUE(closeRel(p.objGrad[0], x1 + x0, 1e-15));  // S1 plus the quadratic term
  EXPECT_TRUE(closeRel(p.objGrad[1], x0 + 2, 1e-15));   // S1 plus the linear term
  EXPECT_EQ(p.jac[0], 2 * x0);
  EXPECT_EQ(p.jac[2], 0.0);  // S2 is differenced, not asked
}

// Unconstrained model (no Jacobian entries at all) whose one structure returns its gradient with
// the values: the gradient must come back through callbackForGA, not be dropped.
TEST(ModelEval, CombinedEvaluationWithoutConstraintsKeepsTheGradient) {
  EvalFixture f;
  VPR_context *ctx = f.ctx;
  ctx->isModelApi = 1;
  ASSERT_NE(VXMODconstruct(ctx), nullptr);
  // With m = 0 and an empty pattern, any shortcut keyed on the number of Jacobian entries would
  // skip the objective gradient too.
  f.define(2, 0, {}, {}, {0.5, -2.0});
  ctx->modelRecord->userDerivs = 1;
  ctx->opt.eval_fcga = 1;
  VXCB *cb = vx_add_eval_callback(ctx);
  cb->evalObj = 1;
  cb->gradopt = 1;
  cb->nnzObjGrad = 2;
  fillSlot(ctx, &cb->objGradIndexVars, std::vector<int32_t>{0, 1});
  cb->funcCallback = [](VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
    const double *x = req->x;
    *res->obj = x[0] * x[0] + 3 * x[0] * x[1];
    // No separate gradCallback is set, so this branch is the sole source of the gradient.
    if (req->requestCode == EVALFCGA) {
      res->objGrad[0] = 2 * x[0] + 3 * x[1];
      res->objGrad[1] = 3 * x[0];
    }
    return 0;
  };
  ProblemData &p = ctx->prob;
  ASSERT_EQ(callbackForFC(ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_DOUBLE_EQ(p.obj, 0.25 - 3.0);
  ASSERT_EQ(callbackForGA(ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr), 1);
  // 2 * 0.5 + 3 * (-2) = -5, and the next entry is 3 * 0.5 = 1.5.
  EXPECT_DOUBLE_EQ(p.objGrad[0], 1.0 - 6.0);
  EXPECT_DOUBLE_EQ(p.objGrad[1], 1.5);
}

TEST(ModelEval, GradientWithOneExactAndOneDifferencedStructure) {
  EvalFixture f;
  Model md;
  md.build(f);
  ProblemData &p = f.ctx->prob;
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The differencing below also raises this counter, so the check needs the value from before it.
  const int before = f.ctx->counters[SC_numFCevals];
  // Unlike callbackForGA, this entry point also differences S2, so all nine derivatives can be
  // compared with the truth.
  ASSERT_EQ(evaluateGA(f.ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr),
            0);
  double fv, c[2], g[3], jac[6];
  Model::truth(p.x, &fv, c, g, jac);
  // The loose tolerance allows for the truncation error of forward differences, which is
  // proportional to the step. S1's exact entries pass it easily.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(closeRel(p.objGrad[i], g[i], 2e-6)) << i;
  for (int k = 0; k < 6; k++) EXPECT_TRUE(closeRel(p.jac[k], jac[k], 2e-6)) << k;
  // S2: one base evaluation and one per variable of its mask (x0, x2), counted as half each.
  EXPECT_EQ(f.ctx->counters[SC_numFCevals], before + 3 / 2);
  // The function calls spent on differencing S2 do not add to the gradient count.
  EXPECT_EQ(f.ctx->counters[SC_numGAevals], 1);
}

TEST(ModelEval, CentralDifferencesOfAStructureWithUserSteps) {
  EvalFixture f;
  Model md;
  md.build(f);
  md.s2->gradopt = 3;
  f.ctx->modelRecord->fdKinds = 2;
  fillSlot(f.ctx, &md.s2->relStepSizes, std::vector<double>{1e-4, 0.0, 0.0});
  ProblemData &p = f.ctx->prob;
  // x0 is 0.4, yet the step is 1e-4 itself and not 0.4e-4, so a small variable does not shrink the
  // relative step.
  EXPECT_EQ(getFinDiffDelta(f.ctx, md.s2, 0, p.x, 1, 0), 1e-4);
  ASSERT_EQ(evaluateGA(f.ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr),
            0);
  double fv, c[2], g[3], jac[6];
  Model::truth(p.x, &fv, c, g, jac);
  EXPECT_TRUE(closeRel(p.jac[4], jac[4], 1e-12));  // c1 = x0 x2 is linear in x2: exact
  EXPECT_TRUE(closeRel(p.jac[3], jac[3], 1e-10));
  // exp is not linear, so the central formula leaves a relative error of about h^2/6, hence a
  // wider tolerance than for the entries of c1.
  EXPECT_TRUE(closeRel(p.objGrad[2], g[2], 1e-9));
}

TEST(ModelEval, QuadraticStructureTerms) {
  // Objective terms (2,2,3.0) and (4,1,2.0); constraint 0 with terms (0,1,1.0) and (1,2,1.0).
  EvalFixture f;
  f.define(5, 1, {0, 0, 0}, {0, 1, 2}, {1.0, 3.0, 2.0, 0.0, 5.0});
  f.ctx->isModelApi = 1;
  ASSERT_NE(VXMODconstruct(f.ctx), nullptr);
  VXQUAD *q = f.ctx->modelRecord->quad;
  // Hessian entries of the upper triangle: the square 3 x2^2 is stored doubled as 6, while the
  // product 2 x4 x1 keeps its 2 and is stored as row 1, column 4.
  std::vector<double> values{6.0, 2.0, 1.0, 1.0};
  std::vector<int32_t> rows{2, 1, 0, 1}, cols{2, 4, 1, 2}, jacVars{0, 1, 2};
  std::vector<int64_t> hpos{0, 1, 2, 3}, jpos{0, 1, 2};
  q->nnzQuad = 4;
  q->nnzObjQuad = 2;
  q->nnzConQuad = 2;
  q->quadValues = values.data();
  q->quadRows = rows.data();
  q->quadCols = cols.data();
  q->quadPositions = hpos.data();
  // Terms [0,2) belong to the objective and, by the starts below, [2,4) to constraint 0.
  q->objQuadRange[1] = 2;
  fillSlot(f.ctx, &q->conQuadStarts, std::vector<int64_t>{2, 4});
  // Three Jacobian entries for two terms with four factors: x1 occurs in both products but has one
  // entry, which must collect x0 + x2.
  fillSlot(f.ctx, &q->quadJacStarts, std::vector<int64_t>{0, 3});
  q->nnzQuadJac = 3;
  q->quadJacVars = jacVars.data();
  q->quadJacPositions = jpos.data();
  const double x[5] = {1.0, 3.0, 2.0, 0.0, 5.0};
  double obj = 0, c[1] = {0}, g[5] = {0}, jac[3] = {0};
  VXQUADevalFC(q, x, &obj, c);
  // 3 * 2^2 = 12 and 2 * 5 * 3 = 30.
  EXPECT_EQ(obj, 12.0 + 30.0);
  EXPECT_EQ(c[0], 1.0 * 3.0 + 3.0 * 2.0);
  VXQUADevalGA(q, x, g, jac);
  EXPECT_EQ(g[2], 12.0);
  EXPECT_EQ(g[1], 10.0);
  EXPECT_EQ(g[4], 6.0);
  EXPECT_EQ(jac[0], 3.0);  // d/dx0 (x0 x1 + x1 x2) = x1
  EXPECT_EQ(jac[1], 3.0);  // x0 + x2
  EXPECT_EQ(jac[2], 3.0);  // x1
  // The constraint multiplier comes first, followed by one zero for each of the five variables.
  const double lambda[1 + 5] = {-2.0};
  double sigma = 1;
  double h[4] = {0, 0, 0, 0};
  VXQUADevalH(q, EVALH, x, lambda, &sigma, nullptr, h, nullptr);
  EXPECT_EQ(h[0], 6.0);
  EXPECT_EQ(h[1], 2.0);
  // The constraint's entry 1.0 times its multiplier -2. The objective entries above are scaled by
  // sigma = 1.
  EXPECT_EQ(h[2], -2.0);
  double h8[4] = {0, 0, 0, 0};
  // sigma is still 1, so the zero in h8[0] shows that the request code itself leaves the objective
  // out.
  VXQUADevalH(q, EVALH_NO_F, x, lambda, &sigma, nullptr, h8, nullptr);
  EXPECT_EQ(h8[0], 0.0);
  EXPECT_EQ(h8[3], -2.0);
  // Products against the dense Hessian of the objective and of the constraint.
  const double v[5] = {0.5, -1.0, 2.0, 3.0, 1.5};
  double hv[5] = {0}, hv9[5] = {0};
  VXQUADevalH(q, EVALHV, x, lambda, &sigma, v, nullptr, hv);
  VXQUADevalH(q, EVALHV_NO_F, x, lambda, &sigma, v, nullptr, hv9);
  // Full symmetric matrices, because each stored off-diagonal entry has to act on both of its
  // variables. For i = 1 the objective gives 2 * 1.5 = 3 and the constraint 0.5 + 2 = 2.5, so
  // hv[1] = 3 - 2 * 2.5 = -2.
  double Hobj[5][5] = {}, Hc[5][5] = {};
  Hobj[2][2] = 6.0;
  Hobj[1][4] = Hobj[4][1] = 2.0;
  Hc[0][1] = Hc[1][0] = 1.0;
  Hc[1][2] = Hc[2][1] = 1.0;
  for (int i = 0; i < 5; i++) {
    double a = 0, b = 0;
    for (int j = 0; j < 5; j++) {
      a += Hobj[i][j] * v[j];
      b += Hc[i][j] * v[j];
    }
    EXPECT_TRUE(closeRel(hv[i], a + lambda[0] * b, 1e-15)) << i;
    EXPECT_TRUE(closeRel(hv9[i], lambda[0] * b, 1e-15)) << i;
  }
}

TEST(ModelEval, HessianEvaluatorRequestsAndMissingRoutine) {
  EvalFixture f;
  Model md;
  md.build(f);
  // Static because a lambda used as a plain function pointer cannot capture a local. It is reset
  // by hand since it keeps its value if the test is repeated in one process.
  static int hessCalls;
  hessCalls = 0;
  md.s1->hessCallback = [](VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
    hessCalls++;
    // A request without the objective must reach the routine with sigma 0, although the caller's
    // sigma is 1.
    EXPECT_EQ(*req->sigma, req->requestCode == EVALHV_NO_F ? 0.0 : 1.0);
    if (res->hessVector)
      for (int i = 0; i < 3; i++) res->hessVector[i] = req->vec[i];
    return 0;
  };
  ProblemData &p = f.ctx->prob;
  double sigma = 1, vec[3] = {1, 2, 3}, out[3] = {0, 0, 0};
  // EVALGA is not a Hessian request: it is refused before any routine is called and without a
  // message.
  EXPECT_EQ(VXCBevalH(f.ctx, f.ctx->modelRecord, EVALGA, p.x, p.lambda, &sigma, vec, nullptr, out), -500);
  EXPECT_EQ(hessCalls, 0);
  EXPECT_EQ(f.out, "");
  // S1 has its routine and runs; S2 has none, which causes the message and the -500. S1's answer
  // still arrives in out.
  EXPECT_EQ(VXCBevalH(f.ctx, f.ctx->modelRecord, EVALHV, p.x, p.lambda, &sigma, vec, nullptr, out), -500);
  EXPECT_EQ(hessCalls, 1);
  EXPECT_EQ(f.out, "ERROR: User routine for hess_callback undefined.\n");
  EXPECT_EQ(out[2], 3.0);
  // Through the dispatch the vector is copied aside and the output cleared first.
  md.s2->hessCallback = md.s1->hessCallback;
  f.out.clear();
  double hv[3] = {1, 2, 3};
  // hv carries the vector in and the product out. Both structures return v, so hv[0] is 1 + 1 = 2;
  // the quadratic objective entry would have made it 3.
  ASSERT_EQ(callbackForH(f.ctx, EVALHV_NO_F, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, nullptr, hv, nullptr), 1);
  EXPECT_EQ(hv[0], 2.0);  // both structures return v; the quadratic objective part is left out
  EXPECT_EQ(hv[2], 6.0);
  EXPECT_EQ(f.ctx->counters[SC_numHVevals], 1);
}

TEST(ModelEval, LinearStructureEvaluators) {
  EvalFixture f;
  f.define(2, 2, {}, {}, {2.0, -1.0});
  f.ctx->isModelApi = 1;
  ASSERT_NE(VXMODconstruct(f.ctx), nullptr);
  VXLIN *lin = f.ctx->modelRecord->lin;
  fillSlot(f.ctx, &lin->objLinCoefs, std::vector<double>{1.0, 4.0, 0.5});
  // Variable 0 appears twice, so its coefficients must add up: 1.0 + 0.5 gives the 1.5 expected in
  // g[0].
  fillSlot(f.ctx, &lin->objLinVars, std::vector<int32_t>{0, 1, 0});
  lin->nnzObjLin = 3;
  std::vector<double> cc{2.0, -3.0}, rc{7.0};
  std::vector<int32_t> ccons{1, 1}, cvars{0, 1}, rr{0}, rv{1};
  // Positions out of order on purpose of the check: the values must go to jac[4] and jac[2], not
  // to consecutive slots.
  std::vector<int64_t> cpos{4, 2}, rpos{1};
  lin->nnzConLin = 2;
  lin->conLinCoefs = cc.data();
  lin->conLinCons = ccons.data();
  lin->conLinVars = cvars.data();
  lin->conLinPositions = cpos.data();
  lin->nnzRsdLin = 1;
  lin->rsdLinCoefs = rc.data();
  lin->rsdLinRsds = rr.data();
  lin->rsdLinVars = rv.data();
  lin->rsdLinPositions = rpos.data();
  const double x[2] = {2.0, -1.0};
  // Nonzero starts for obj and c show that the evaluator adds to what is there. c[1] becomes 0.5 +
  // 2 * 2 + 3 = 7.5, and c[0], which has no linear term, keeps 0.5.
  double obj = 1.0, c[2] = {0.5, 0.5}, g[2] = {0, 0}, jac[5] = {0, 0, 0, 0, 0}, r[1] = {0}, rj[2] = {0, 0};
  VXLINevalFC(lin, x, &obj, c);
  EXPECT_EQ(obj, 1.0 + 2.0 - 4.0 + 1.0);
  EXPECT_EQ(c[0], 0.5);
  EXPECT_EQ(c[1], 0.5 + 4.0 + 3.0);
  VXLINevalGA(lin, x, g, jac);
  EXPECT_EQ(g[0], 1.5);
  EXPECT_EQ(g[1], 4.0);
  EXPECT_EQ(jac[4], 2.0);
  EXPECT_EQ(jac[2], -3.0);
  VXLINevalR(lin, x, r);
  EXPECT_EQ(r[0], -7.0);
  VXLINevalRJ(lin, x, rj);
  EXPECT_EQ(rj[1], 7.0);
}

TEST(ModelEval, LeastSquaresModel) {
  EvalFixture f;
  // Residual r0 = x0 x1 from one structure, r1 = 2 x0 + 1 (linear term and constant).
  f.defineLsq(2, 2, {0, 0, 1}, {0, 1, 0}, {1.5, -0.5});
  f.ctx->isModelApi = 1;
  ASSERT_NE(VXMODconstruct(f.ctx), nullptr);
  fillSlot(f.ctx, &f.ctx->prob.rsdConstants, std::vector<double>{0.0, 1.0});
  VXLIN *lin = f.ctx->modelRecord->lin;
  std::vector<double> rc{2.0};
  std::vector<int32_t> rr{1}, rv{0};
  // Entry 2 of the residual pattern is (1,0), the derivative of r1 by x0. The structure below owns
  // entries 0 and 1.
  std::vector<int64_t> rpos{2};
  lin->nnzRsdLin = 1;
  lin->rsdLinCoefs = rc.data();
  lin->rsdLinRsds = rr.data();
  lin->rsdLinVars = rv.data();
  lin->rsdLinPositions = rpos.data();
  VXCB *cb = vx_add_eval_callback(f.ctx);
  cb->nR = 1;
  fillSlot(f.ctx, &cb->indexRsds, std::vector<int32_t>{0});
  cb->nnzRsdJac = 2;
  fillSlot(f.ctx, &cb->rsdJacPositions, std::vector<int64_t>{0, 1});
  cb->gradopt = 3;
  cb->rsdCallback = [](VPR_context *, VXCB *, const evalRequest *req, evalResult *res, void *) {
    // The dispatch is asked for EVALFC or for derivatives, but a residual routine sees EVALR in
    // either case.
    EXPECT_EQ(req->requestCode, EVALR);
    res->rsd[0] = req->x[0] * req->x[1];
    return 0;
  };
  f.ctx->modelRecord->fdKinds = 2;
  ProblemData &p = f.ctx->prob;
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.rsd, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // r0 = -0.75 and r1 = 4, so the objective is 0.5 * (0.5625 + 16) = 8.28125.
  const double r0 = 1.5 * -0.5, r1 = 2 * 1.5 + 1;
  EXPECT_TRUE(closeRel(p.obj, 0.5 * (r0 * r0 + r1 * r1), 1e-15));
  ASSERT_EQ(evaluateGA(f.ctx, p.x, nullptr, &p.obj, p.rsd, p.objGrad, p.rsdJac, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr),
            0);
  EXPECT_TRUE(closeRel(p.rsdJac[0], -0.5, 1e-9));
  EXPECT_TRUE(closeRel(p.rsdJac[1], 1.5, 1e-9));
  EXPECT_EQ(p.rsdJac[2], 2.0);
  // The gradient is the transposed residual Jacobian times r: -0.5 * -0.75 + 2 * 4 = 8.375, which
  // mixes a differenced entry with the linear one.
  EXPECT_TRUE(closeRel(p.objGrad[0], -0.5 * r0 + 2 * r1, 1e-9));
  EXPECT_TRUE(closeRel(p.objGrad[1], 1.5 * r0, 1e-9));
}

// A multistart subproblem checks its parent before evaluating. The cases cover a missing parent, a
// stop request and an expired time limit, whose code depends on whether a feasible point is known.
TEST(ModelEval, DriverSubcontextTests) {
  struct Case {
    const char *name;
    bool nullUser;
    int stop;
    // A limit of -1 has passed as soon as the timer runs, so the timeout cases need no waiting.
    double wallLimit;
    int feasible;
    int result, state, rc;
  } cases[] = {
      {"lost parent", true, 0, 1e8, 0, -500, 5, -500},
      {"parent asked to stop", false, 1, 1e8, 0, -504, 5, -504},
      {"time limit, nothing feasible", false, 0, -1.0, 0, -411, 0, -411},
      {"time limit, feasible found", false, 0, -1.0, 1, -401, 0, -401},
      {"within limits", false, 0, 1e8, 0, 0, 0, 0},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    EvalFixture parent, f;
    parent.ctx->opt.ms_maxtime_real = tc.wallLimit;
    parent.ctx->ps.stopSubsolves = tc.stop;
    parent.ctx->par.msFeasibleFound = tc.feasible;
    // The limit is measured on the parent's multistart timers, so they have to be running before
    // the subproblem evaluates.
    startTimer(parent.ctx->timers, TIMER_MULTISTART);
    startTimerCPU(parent.ctx->timers, CPU_TIMER_MULTISTART);
    SubsolveOutput so{};
    so.parentCtx = parent.ctx;
    Model md;
    md.build(f);
    f.ctx->isMultistartSub = 1;
    // The context's userParams leads to the parent. The structures have a userParams of their own,
    // so f1 and f2 still receive the Model.
    f.ctx->userParams = tc.nullUser ? nullptr : &so;
    f.ctx->putsCallback = nullptr;
    ProblemData &p = f.ctx->prob;
    EXPECT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr),
              tc.result);
    EXPECT_EQ(f.ctx->ps.solveState, tc.state);
    EXPECT_EQ(f.ctx->ps.returnCode, tc.rc);
    // A stopped subproblem ends before its evaluation is counted.
    EXPECT_EQ(f.ctx->counters[SC_numFCevals], tc.result == 0 ? 1 : 0);
    if (tc.wallLimit < 0) {
      // The subproblem that notices the timeout raises the parent's stop flag, the same flag that
      // ends a subproblem in the second case.
      EXPECT_EQ(parent.ctx->ps.stopSubsolves, 1);
    }
  }
}

TEST(ModelEval, NodeObjectiveOfAnNlpfNode) {
  EvalFixture f;
  Model md;
  md.build(f);
  // Node problem: the user's 2 variables and one slack variable (index 2).
  EvalWrapper w{};
  w.isNLPF = 1;
  w.n = 2;
  w.m = 2;
  w.subN = 3;
  f.ctx->isMipNodeSub = 1;
  f.ctx->userParams = &w;
  f.ctx->putsCallback = nullptr;
  ProblemData &p = f.ctx->prob;
  ASSERT_EQ(callbackForFC(f.ctx, EVALFC, p.x, nullptr, &p.obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The slack variable replaces the whole user objective, so the comparison is exact and the
  // gradient below is the unit vector (0, 0, 1).
  EXPECT_EQ(p.obj, p.x[2]);
  // S2 becomes an exact structure with a routine that writes nothing, so no differencing is
  // involved; the checks look at the objective gradient alone.
  md.s2->gradopt = 1;
  md.s2->gradCallback = [](VPR_context *, VXCB *, const evalRequest *, evalResult *, void *) { return 0; };
  ASSERT_EQ(callbackForGA(f.ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(p.objGrad[0], 0.0);
  EXPECT_EQ(p.objGrad[1], 0.0);
  EXPECT_EQ(p.objGrad[2], 1.0);
}

TEST(ModelEval, AllocationFailureAnywhereInAGradientEndsWithMemoryExhausted) {
  bool completed = false;
  // Fails the first allocation, then the second, and so on, until the gradient gets through before
  // the k-th is reached. The final check fails if 40 rounds are not enough.
  for (int k = 1; k <= 40 && !completed; k++) {
    SCOPED_TRACE(k);
    EvalFixture f;
    Model md;
    md.build(f);
    ProblemData &p = f.ctx->prob;
    // Armed after build(), so the count covers the gradient's own allocations and not the setup.
    vpr_test_fail_allocation(f.ctx, k);
    int rc = vpr_guard(f.ctx, [&] {
      return evaluateGA(f.ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
    });
    // Disarmed before the repeat below, which has to run with working allocations.
    vpr_test_fail_allocation(f.ctx, 0);
    if (rc == 0) {
      completed = true;
      continue;
    }
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(f.ctx->ps.returnCode, -503);
    // A second gradient after the failure works with whatever was left built.
    ASSERT_EQ(evaluateGA(f.ctx, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    // The derivative of c1 by x2 comes from differencing S2, so it shows that the difference work
    // space is usable again after the failure.
    EXPECT_TRUE(closeRel(p.jac[4], p.x[0], 2e-6));
  }
  EXPECT_TRUE(completed);
}
