// Identification of second-order cones in model-building problems after the presolve, their
// installation (cone map, constants, freed head bounds, scaling) and the undo, the message and
// the hint of the exit report.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "context/context.h"
#include "interior/barrier.h"
#include "interior/cone/cone_identify.h"
#include "model/model.h"
#include "vorpex.h"

namespace {

int collect(const char *s, void *u) {
  static_cast<std::string *>(u)->append(s);
  return 0;
}

constexpr double INF = VPR_INFBOUND;

// A model with variables x0, x1, x2 (x2 the head candidate), one constraint and options; the
// presolve is off so that internal and application numbering agree.
struct Model {
  VPR_context *ctx = nullptr;
  std::string out;
  explicit Model(int n = 3) {
    VX_new(&ctx);
    VX_set_puts_callback(ctx, collect, &out);
    VX_add_vars(ctx, n, nullptr);
    int c;
    VX_add_con(ctx, &c);
    VX_set_int_param_by_name(ctx, "presolve", 0);
    VX_set_int_param_by_name(ctx, "outlev", 1);
    VX_set_int_param_by_name(ctx, "maxit", 1);
    VX_set_int_param_by_name(ctx, "algorithm", 1);
    VX_set_char_param_by_name(ctx, "linsolver", "mklpardiso");
    VX_set_int_param_by_name(ctx, "par_numthreads", 1);
    const int j = n - 1;
    VX_add_obj_linear_struct(ctx, 1, &j, std::vector<double>{1.0}.data());
  }
  ~Model() { VX_free(&ctx); }
  void quad(const std::vector<int> &a, const std::vector<int> &b, const std::vector<double> &v) {
    VX_add_con_quadratic_struct_one(ctx, (long long)v.size(), 0, a.data(), b.data(), v.data());
  }
  void lin(const std::vector<int> &a, const std::vector<double> &v) {
    VX_add_con_linear_struct_one(ctx, (long long)v.size(), 0, a.data(), v.data());
  }
  // Runs the solve (one iteration) so that the internal problem exists, then identifies again
  // directly with the given cone switch, leaving the cones installed.
  int identify(int conicEnable) {
    VX_solve(ctx);
    ctx->opt.bar_conic_enable = conicEnable;
    identifySOConeCons(ctx);
    return ctx->ps.bar.numConesIdentified;
  }
  BarrierData &bar() { return ctx->ps.bar; }
};

struct Entry {
  int var, row;
  double val;
};
std::vector<Entry> coneMap(const BarrierData &b) {
  std::vector<Entry> e;
  for (long long k = 0; k < b.coneJacNnz; k++)
    e.push_back({b.coneJacVar[k], b.coneJacRow[k], b.coneJacVal[k]});
  return e;
}
void expectMap(const std::vector<Entry> &got, const std::vector<Entry> &want, const char *name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t k = 0; k < got.size(); k++) {
    EXPECT_EQ(got[k].var, want[k].var) << name << " entry " << k;
    EXPECT_EQ(got[k].row, want[k].row) << name << " entry " << k;
    EXPECT_NEAR(got[k].val, want[k].val, 1e-15) << name << " entry " << k;
  }
}

TEST(ConeIdentify, StandardConeFromSquaresIsInstalledAndUndone) {
  Model m;
  m.quad({0, 1, 2}, {0, 1, 2}, {1, 1, -1});  // x0^2 + x1^2 - x2^2 <= 0
  VX_set_con_upbnd(m.ctx, 0, 0.0);
  VX_set_var_lobnd(m.ctx, 2, 0.0);
  ASSERT_EQ(m.identify(1), 1);
  EXPECT_NE(m.out.find("\nVorpex identified 1 second order cone constraint (after the presolve).\n"),
            std::string::npos);
  const BarrierData &b = m.bar();
  ASSERT_EQ(b.numCones, 1);
  EXPECT_EQ(b.coneKind[0], 0);
  EXPECT_EQ(b.coneSize[0], 3);
  EXPECT_EQ(b.coneDimTotal, 3);
  expectMap(coneMap(b), {{2, 0, 1.0}, {0, 1, 1.0}, {1, 2, 1.0}}, "standard cone");
  for (int k = 0; k < 3; k++) EXPECT_EQ(b.coneConst[k], 0.0);
  TransformData &t = m.ctx->tr;
  EXPECT_EQ(t.cBndTypeInternal[0], 5);
  EXPECT_EQ(t.cTypeInternal[0], 3);
  EXPECT_EQ(b.coneOfCon[0], 0);
  // The head's zero lower bound is lifted for the run.
  EXPECT_EQ(t.xLoInternal[2], -DBL_MAX);
  SOConeP2Nnz(m.ctx);
  EXPECT_EQ(b.coneP2Nnz, 6);
  freeSOConeConsStuff(m.ctx);
  EXPECT_EQ(t.xLoInternal[2], 0.0);
  EXPECT_EQ(t.cBndTypeInternal[0], 2);
  EXPECT_EQ(t.cTypeInternal[0], VPR_CONTYPE_QUADRATIC);
  EXPECT_EQ(b.numCones, 0);
  EXPECT_EQ(b.coneJacNnz, 0);
}

TEST(ConeIdentify, WeightedAndRotatedCones) {
  {
    Model m;
    m.quad({0, 1, 2}, {0, 1, 2}, {4, 1, -9});  // (2 x0)^2 + x1^2 <= (3 x2)^2
    VX_set_con_upbnd(m.ctx, 0, 0.0);
    VX_set_var_lobnd(m.ctx, 2, 1.0);  // a head bound other than 0 stays
    ASSERT_EQ(m.identify(1), 1);
    EXPECT_EQ(m.bar().coneKind[0], 1);
    expectMap(coneMap(m.bar()), {{2, 0, 3.0}, {0, 1, 2.0}, {1, 2, 1.0}}, "weighted");
    EXPECT_EQ(m.ctx->tr.xLoInternal[2], 1.0);
    freeSOConeConsStuff(m.ctx);
  }
  {
    Model m(4);
    m.quad({0, 1}, {0, 2}, {1, -2});  // x0^2 <= 2 x1 x2 with x1, x2 >= 0
    VX_set_con_upbnd(m.ctx, 0, 0.0);
    VX_set_var_lobnd(m.ctx, 1, 0.0);
    VX_set_var_lobnd(m.ctx, 2, 0.0);
    ASSERT_EQ(m.identify(1), 1);
    const BarrierData &b = m.bar();
    EXPECT_EQ(b.coneKind[0], 2);
    EXPECT_EQ(b.coneSize[0], 3);
    // c = sqrt(2): head (c/2)(x1 + x2), tail ((c/2)(x1 - x2), x0).
    const double h = 0.5 * std::sqrt(2.0);
    expectMap(coneMap(b), {{1, 0, h}, {2, 0, h}, {1, 1, h}, {2, 1, -h}, {0, 2, 1.0}}, "rotated");
    // On a point the cone map reproduces the quadratic: head^2 - |tail|^2 = 2 x1 x2 - x0^2.
    const double x[3] = {0.7, 1.3, 0.4};
    double head = 0, tail1 = 0, tail2 = 0;
    for (const Entry &e : coneMap(b)) {
      double &r = e.row == 0 ? head : (e.row == 1 ? tail1 : tail2);
      r += e.val * x[e.var];
    }
    EXPECT_NEAR(head * head - tail1 * tail1 - tail2 * tail2, 2 * x[1] * x[2] - x[0] * x[0], 1e-14);
    EXPECT_EQ(m.ctx->tr.xLoInternal[1], -DBL_MAX);
    EXPECT_EQ(m.ctx->tr.xLoInternal[2], -DBL_MAX);
    freeSOConeConsStuff(m.ctx);
    EXPECT_EQ(m.ctx->tr.xLoInternal[1], 0.0);
    EXPECT_EQ(m.ctx->tr.xLoInternal[2], 0.0);
  }
}

// Quadratic constraints that look like cones but are not.
TEST(ConeIdentify, NearMissesAreLeftAsGeneralConstraints) {
  struct Case {
    const char *name;
    std::vector<int> a, b;
    std::vector<double> v;
    double headLo, up, constant;
    bool linear;
  };
  const Case cases[] = {
      {"negative head bound", {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, -1.0, 0.0, 0.0, false},
      {"linear term", {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 0.0, 0.0, 0.0, true},
      {"constant", {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 0.0, 0.0, 0.5, false},
      {"upper bound 1", {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, 0.0, 1.0, 0.0, false},
      {"positive product", {0, 0, 1, 2}, {0, 1, 1, 2}, {1, 1, 1, -1}, 0.0, 0.0, 0.0, false},
      {"two negative terms", {0, 1, 2}, {0, 1, 2}, {1, -1, -1}, 0.0, 0.0, 0.0, false},
      {"no positive square", {2}, {2}, {-1}, 0.0, 0.0, 0.0, false},
  };
  for (const Case &c : cases) {
    Model m;
    m.quad(c.a, c.b, c.v);
    VX_set_con_upbnd(m.ctx, 0, c.up);
    VX_set_var_lobnd(m.ctx, 1, 0.0);
    VX_set_var_lobnd(m.ctx, 2, c.headLo);
    if (c.linear) m.lin({0}, {1.0});
    if (c.constant != 0) VX_add_con_constant(m.ctx, 0, c.constant);
    EXPECT_EQ(m.identify(1), 0) << c.name;
    EXPECT_EQ(m.bar().numCones, 0) << c.name;
    EXPECT_EQ(m.out.find("second order cone"), std::string::npos) << c.name;
    EXPECT_NE(m.ctx->tr.cBndTypeInternal[0], 5) << c.name;
  }
}

// Appends an L2-norm record ||A x + b|| on constraint con to the model directly (a model with
// such records is not solved yet, so the internal problem is built from the model without it).
void appendNormRecord(VPR_context *ctx, int con, int nCoords, const std::vector<int> &coords,
                      const std::vector<int> &vars, const std::vector<double> &coefs,
                      const std::vector<double> &consts) {
  VXMOD *md = ctx->modelRecord;
  void *grown = realloc(md->conicList, sizeof(VXCONIC *) * (size_t)(md->numConics + 1));
  ASSERT_NE(grown, nullptr);
  md->conicList = static_cast<VXCONIC **>(grown);
  VXCONIC *rec = VXCONICconstruct(ctx, md, nCoords, (int64_t)coefs.size());
  ASSERT_NE(rec, nullptr);
  rec->indexCon = con;
  rec->nCoords = nCoords;
  rec->nnzL2 = (int64_t)coefs.size();
  for (size_t k = 0; k < coefs.size(); k++) {
    rec->indexCoords[k] = coords[k];
    rec->indexVars[k] = vars[k];
    rec->coefs[k] = coefs[k];
  }
  for (int k = 0; k < nCoords; k++) rec->constants[k] = consts[k];
  md->conicList[md->numConics++] = rec;
}

TEST(ConeIdentify, L2NormConeTakesHeadFromLinearTerms) {
  // ||(x0 - 1, 2 x1 + 3)|| - x2 + 0.5 <= 4  gives the cone (3.5 + x2; x0 - 1, 2 x1 + 3).
  Model m;
  m.lin({2}, {-1.0});
  VX_add_con_constant(m.ctx, 0, 0.5);
  VX_set_con_upbnd(m.ctx, 0, 4.0);
  VX_solve(m.ctx);
  appendNormRecord(m.ctx, 0, 2, {0, 1}, {0, 1}, {1.0, 2.0}, {-1.0, 3.0});
  m.ctx->opt.bar_conic_enable = 1;
  const int typeBefore = m.ctx->tr.cTypeInternal[0];
  identifySOConeCons(m.ctx);
  const BarrierData &b = m.bar();
  ASSERT_EQ(b.numCones, 1);
  EXPECT_EQ(m.ctx->tr.cTypeInternal[0], 3);
  EXPECT_EQ(b.coneKind[0], 3);
  EXPECT_EQ(b.coneSize[0], 3);
  expectMap(coneMap(b), {{2, 0, 1.0}, {0, 1, 1.0}, {1, 2, 2.0}}, "L2 cone");
  EXPECT_DOUBLE_EQ(b.coneConst[0], 3.5);
  EXPECT_DOUBLE_EQ(b.coneConst[1], -1.0);
  EXPECT_DOUBLE_EQ(b.coneConst[2], 3.0);
  // The constraint keeps its own type after the run; no head bound was touched.
  freeSOConeConsStuff(m.ctx);
  EXPECT_EQ(m.ctx->tr.cTypeInternal[0], typeBefore);
  EXPECT_EQ(m.ctx->tr.cBndTypeInternal[0], 2);
  // A second norm term on the same constraint: no cone.
  appendNormRecord(m.ctx, 0, 2, {0, 1}, {0, 1}, {1.0, 2.0}, {-1.0, 3.0});
  identifySOConeCons(m.ctx);
  EXPECT_EQ(b.numCones, 0);
}

TEST(ConeIdentify, L2NormWithoutLinearTermOrWithLowerBoundIsNoCone) {
  for (int variant = 0; variant < 2; variant++) {
    Model m;
    if (variant == 1) {
      m.lin({2}, {-1.0});
      VX_set_con_lobnd(m.ctx, 0, -10.0);
    } else {
      VX_add_con_constant(m.ctx, 0, 0.5);
    }
    VX_set_con_upbnd(m.ctx, 0, 4.0);
    VX_solve(m.ctx);
    appendNormRecord(m.ctx, 0, 1, {0}, {0}, {1.0}, {0.0});
    m.ctx->opt.bar_conic_enable = 1;
    identifySOConeCons(m.ctx);
    EXPECT_EQ(m.bar().numCones, 0) << "variant " << variant;
    EXPECT_EQ(m.bar().numConesIdentified, 0) << "variant " << variant;
  }
}

TEST(ConeIdentify, ConesWithoutTheSwitchRunAsConstraintsAndHint) {
  Model m;
  m.quad({0, 1, 2}, {0, 1, 2}, {1, 1, -1});
  VX_set_con_upbnd(m.ctx, 0, 0.0);
  VX_set_var_lobnd(m.ctx, 2, 0.0);
  VX_set_int_param_by_name(m.ctx, "outlev", 1);
  VX_solve(m.ctx);
  EXPECT_NE(m.out.find("\nVorpex identified 1 second order cone constraint (after the presolve).\n"),
            std::string::npos);
  EXPECT_NE(m.out.find("\nHINT: Cone constraints were identified, but option conic_enable=no.\n"
                       "      Setting conic_enable=yes may improve performance.\n"),
            std::string::npos);
  // Nothing was installed: the constraint is an ordinary quadratic one.
  EXPECT_EQ(m.bar().numCones, 0);
  EXPECT_EQ(m.ctx->tr.cBndTypeInternal[0], 2);
  EXPECT_EQ(m.ctx->tr.xLoInternal[2], 0.0);
  // Without hints nothing is said.
  m.out.clear();
  VX_set_int_param_by_name(m.ctx, "out_hints", 0);
  VX_solve(m.ctx);
  EXPECT_EQ(m.out.find("HINT"), std::string::npos);
}

TEST(ConeIdentify, OptionsTheConeRunCannotUse) {
  Model m;
  m.ctx->opt.bar_directinterval = 10;
  m.ctx->opt.soc = 1;
  m.ctx->barSwitchruleInUse = 3;
  adjustOptionsSOConeCons(m.ctx);
  EXPECT_EQ(m.ctx->opt.bar_directinterval, 0);
  EXPECT_EQ(m.ctx->opt.soc, 0);
  EXPECT_EQ(m.ctx->barSwitchruleInUse, 2);
  m.ctx->opt.bar_directinterval = 5;
  m.ctx->barSwitchruleInUse = 1;
  adjustOptionsSOConeCons(m.ctx);
  EXPECT_EQ(m.ctx->opt.bar_directinterval, 5);
  EXPECT_EQ(m.ctx->barSwitchruleInUse, 1);
}

// A CG step in a run with cones ends the run with a restart request and no further cones in
// this solve; without cones nothing happens.
TEST(ConeIdentify, CgStepWithConesAsksForARunWithoutThem) {
  Model m;
  EXPECT_FALSE(SOConeRestartForCG(m.ctx));
  EXPECT_EQ(m.ctx->ps.barrierRestart, 0);
  EXPECT_TRUE(m.out.empty());
  m.bar().numCones = 1;
  EXPECT_TRUE(SOConeRestartForCG(m.ctx));
  m.bar().numCones = 0;
  EXPECT_EQ(m.ctx->ps.barrierRestart, 1);
  EXPECT_EQ(m.bar().conesDisabled, 1);
  EXPECT_EQ(m.out, "WARNING: CG invoked when conic_enable=yes.\n"
                   "         Restarting (without cone identification).\n");
  m.ctx->ps.barrierRestart = 0;
}

}  // namespace
