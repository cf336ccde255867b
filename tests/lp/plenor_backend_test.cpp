// The Plenor back end against a fake library built by the tests: binding (24 names into 23
// slots, -501 with the loader's text for a missing library or symbol, the context usable
// afterwards), every control, status and basis path of plenordriver, and failing calls.
#include <dlfcn.h>

#include <string>

#include "layout_scene.h"
#include "lp/lp_solve.h"
#include "lp/plenor_backend.h"
#include "plnr_fake.h"

using namespace lp_test;

namespace {

int capture(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return 0;
}

struct PlnrScene {
  VPR_context *ctx;
  std::string out;
  PlnrScene() : ctx(VPR_new()) {
    ctx->putsCallback = capture;
    ctx->userParams = &out;
    ctx->opt.outlev = 1;
  }
  ~PlnrScene() {
    plenorUnbind(ctx);
    VPR_free(&ctx);
  }
  void useLibrary(const char *path) { vpr_strdup(ctx, &ctx->opt.plenorlibname, path); }
  int bind() {
    return vpr_guard(ctx, [&] {
      plenor_bind_check(ctx);
      return 0;
    });
  }
};

// The fake's state (the library is already loaded by the binding: same object).
FakePlnrState *fake() {
  void *h = dlopen(VPR_PLNRFAKE_PATH, RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_NE(h, nullptr);
  auto fn = reinterpret_cast<FakePlnrState *(*)()>(dlsym(h, "fakeplnr_state"));
  FakePlnrState *s = fn();
  dlclose(h);
  return s;
}

void resetFake(FakePlnrState *s) {
  *s = FakePlnrState{};
  s->failName = -1;
}

}  // namespace

TEST(PlenorBinding, MissingLibraryEndsWith501AndTheText) {
  PlnrScene sc;
  ASSERT_EQ(sc.bind(), VPR_RC_LP_SOLVER_FAILURE);
  dlerror();
  dlopen(plnrDefaultLibrary, RTLD_LAZY);
  const std::string err = dlerror();
  EXPECT_EQ(sc.out, "\nERROR: Failed to load PLENOR library, error '" + err +
                        "'.\n       Tried libplnr.so\n");
  EXPECT_EQ(sc.ctx->ps.returnCode, VPR_RC_LP_SOLVER_FAILURE);

  sc.out.clear();
  sc.useLibrary("/nonexistent/libplnr_missing.so");
  ASSERT_EQ(sc.bind(), VPR_RC_LP_SOLVER_FAILURE);
  EXPECT_EQ(sc.out.rfind("\nERROR: Failed to load PLENOR library /nonexistent/libplnr_missing.so, "
                         "error '/nonexistent/libplnr_missing.so: cannot open shared object file",
                         0),
            0u)
      << sc.out;
  EXPECT_EQ(sc.ctx->plnrFns[PLNR_init], nullptr);

  // The context stays usable: the next binding with a library present succeeds.
  sc.useLibrary(VPR_PLNRFAKE_PATH);
  EXPECT_EQ(sc.bind(), 0);
  EXPECT_NE(sc.ctx->plnrFns[PLNR_init], nullptr);
}

TEST(PlenorBinding, MissingSymbolEndsWith501AndLeavesNoPartialBinding) {
  PlnrScene sc;
  sc.useLibrary(VPR_PLNRFAKE_NOBASIS_PATH);
  ASSERT_EQ(sc.bind(), VPR_RC_LP_SOLVER_FAILURE);
  EXPECT_EQ(sc.out, std::string(VPR_PLNRFAKE_NOBASIS_PATH) + ": undefined symbol: PLNRgetbasis\n");
  // PLNRinit (looked up before PLNRgetbasis) must not mark the binding complete.
  for (void *slot : sc.ctx->plnrFns) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(sc.ctx->plnrLibHandle, nullptr);
  sc.useLibrary(VPR_PLNRFAKE_PATH);
  EXPECT_EQ(sc.bind(), 0);
}

TEST(PlenorBinding, TwentyFourNamesIntoTwentyThreeSlots) {
  PlnrScene sc;
  sc.useLibrary(VPR_PLNRFAKE_PATH);
  ASSERT_EQ(sc.bind(), 0);
  void *h = dlopen(VPR_PLNRFAKE_PATH, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  for (const PlnrName &e : plnrNames) {
    if (std::string(e.name) == "PLNRchgmcoef64") continue;  // overwritten by the plain name
    EXPECT_EQ(sc.ctx->plnrFns[e.slot], dlsym(h, e.name)) << e.name;
  }
  EXPECT_EQ(sc.ctx->plnrFns[PLNR_chgmcoef], dlsym(h, "PLNRchgmcoef"));
  for (void *slot : sc.ctx->plnrFns) EXPECT_NE(slot, nullptr);
  // Bound once: a second check changes nothing.
  void *handle = sc.ctx->plnrLibHandle;
  sc.useLibrary("/nonexistent/other.so");
  EXPECT_EQ(sc.bind(), 0);
  EXPECT_EQ(sc.ctx->plnrLibHandle, handle);
  dlclose(h);
}

TEST(PlenorBinding, CplexAlwaysEndsWith501) {
  for (const char *name : {static_cast<const char *>(nullptr), VPR_PLNRFAKE_PATH}) {
    PlnrScene sc;
    if (name) vpr_strdup(sc.ctx, &sc.ctx->opt.cplexlibname, name);
    EXPECT_EQ(vpr_guard(sc.ctx, [&]() -> int { cplex_bind_check(sc.ctx); }),
              VPR_RC_LP_SOLVER_FAILURE);
  }
}

TEST(PlenorDriver, TimeLimitControl) {
  EXPECT_EQ(plenorTimeLimitControl(12.4), -12);
  EXPECT_EQ(plenorTimeLimitControl(12.5), -13);
  EXPECT_EQ(plenorTimeLimitControl(0.0), -1);
  EXPECT_EQ(plenorTimeLimitControl(-3.0), -1);
  EXPECT_EQ(plenorTimeLimitControl(0.4), -1);
}

namespace {

struct DriverScene : PlnrScene {
  Lp lp = Lp({{1, 2, 0}, {-3, 1, 1}}, {1, 2, 3}, {-1, -2, 0}, {1, 2, 1e20}, {0.5, -0.25}, 1);
  Result r;
  void *prob = nullptr;
  FakePlnrState *s = nullptr;
  std::vector<int32_t> counts, cols;
  DriverScene() {
    useLibrary(VPR_PLNRFAKE_PATH);
    EXPECT_EQ(bind(), 0);
    s = fake();
    resetFake(s);
    plnrFn<PlnrCreateProb>(ctx, PLNR_createprob)(&prob);
    ctx->ps.as.slqpNumRows = lp.rows;
    for (int j = 0; j < lp.cols; j++) {
      counts.push_back(static_cast<int32_t>(lp.start[j + 1] - lp.start[j]));
      for (long long k = lp.start[j]; k < lp.start[j + 1]; k++) cols.push_back(j);
    }
  }
  void solve(int mode, int n = 3) {
    r.x.assign(lp.cols + lp.rows + 1, 9.0);
    r.duals.assign(lp.rows + 1, 0.0);
    r.reduced.assign(lp.cols + 1, 0.0);
    r.basis.assign(lp.cols + lp.rows, -1);
    std::vector<double> slacks(lp.rows + 1);
    plenordriver(ctx, prob, lp.cols, lp.rows, lp.numEq, &r.status, &r.objective, r.x.data(),
                 r.duals.data(), r.reduced.data(), mode, lp.rowLo.data(), lp.obj.data(),
                 lp.start.data(), counts.data(), lp.index.data(), lp.values.data(),
                 lp.colLo.data(), lp.colUp.data(), static_cast<long long>(lp.values.size()),
                 r.basis.data(), &r.iterations, cols.data(), n, slacks.data());
  }
};

}  // namespace

TEST(PlenorDriver, FullLoadSetsEveryControl) {
  struct Case {
    int presolve, maxit, cols, mipNode;
    double feastol;
    long long expect8011, expect8007;
    double expect7003;
  } cases[] = {
      {1, 0, 3, 0, 1e-8, 1, 1000, 1e-8},
      {0, 0, 3, 1, 1e-8, 0, 1000, 1e-10},
      {0, 25, 3, 0, 1e-6, 0, 25, 1e-6},
  };
  for (const Case &c : cases) {
    DriverScene d;
    d.ctx->opt.act_lppresolve = c.presolve;
    d.ctx->opt.simplex_maxit = c.maxit;
    d.ctx->isMipNodeSub = c.mipNode;
    d.ctx->opt.act_lpfeastol = c.feastol;
    d.ctx->opt.maxtime_real = 12.4;
    startTimer(d.ctx->timers, TIMER_SOLVE);
    d.ctx->ps.as.lpReloadNeeded = 1;
    d.s->checkedMode = 1;
    d.s->status = 1;
    d.solve(0);
    EXPECT_EQ(d.s->checkedMode, 0);
    EXPECT_EQ(d.s->ctl8035, 0);
    EXPECT_EQ(d.s->ctl8011, c.expect8011);
    EXPECT_EQ(d.s->ctl8023, 2);
    EXPECT_EQ(d.s->ctl8007, c.expect8007);
    EXPECT_EQ(d.s->ctl7003, c.expect7003);
    EXPECT_EQ(d.s->ctl7006, 1e-8);
    EXPECT_EQ(d.s->ctl8020, -12);  // 12.4 seconds left
    EXPECT_EQ(std::string(d.s->rowType, 2), "EG");
    EXPECT_EQ(d.s->ncols, 3);
    EXPECT_EQ(d.s->start[3], 6);
    EXPECT_EQ(d.s->calls[0], 1);  // PLNRloadlp64
    EXPECT_EQ(d.ctx->ps.as.lpReloadNeeded, 0);
    EXPECT_EQ(d.r.status, 0);
  }
}

TEST(PlenorDriver, StatusAndBasisTranslation) {
  struct Case {
    long long plnr;
    int isLP, expect, unbounded;
  } cases[] = {{1, 0, 0, 0}, {2, 0, 4, 0}, {4, 0, 2, 0}, {5, 0, 5, 0},
               {5, 1, 5, 1}, {3, 0, 3, 0}, {0, 0, 3, 0}, {6, 1, 3, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plnr);
    DriverScene d;
    d.ctx->tr.isLP = c.isLP;
    d.s->status = c.plnr;
    d.s->iterations = 17;
    d.s->objective = -4.5;
    d.s->x[0] = 0.25, d.s->x[1] = -1.5, d.s->x[2] = 1.0;
    d.s->dual[0] = 2.0, d.s->dual[1] = -3.0;
    d.s->dj[2] = 0.5;
    d.s->colStat[0] = 0, d.s->colStat[1] = 1, d.s->colStat[2] = 2;
    d.s->rowStat[0] = 3, d.s->rowStat[1] = 2;
    d.solve(0);
    EXPECT_EQ(d.r.status, c.expect);
    EXPECT_EQ(d.ctx->ps.as.lpUnboundedLP, c.unbounded);
    EXPECT_EQ(d.r.iterations, 17);
    EXPECT_EQ(d.r.objective, -4.5);
    EXPECT_EQ(d.r.x[1], -1.5);
    EXPECT_EQ(d.r.duals[1], -3.0);
    EXPECT_EQ(d.r.reduced[2], 0.5);
    EXPECT_EQ(d.r.basis, (std::vector<int32_t>{0, 3, 1, 3, 0}));
  }
  DriverScene d;  // column status 3 (superbasic) and row status 1 (basic)
  d.s->status = 1;
  d.s->colStat[0] = 3;
  d.s->rowStat[0] = 1;
  d.s->rowStat[1] = 0;
  d.solve(0);
  EXPECT_EQ(d.r.basis, (std::vector<int32_t>{2, 0, 0, 3, 0}));
}

TEST(PlenorDriver, UpdateModesAndAlgorithmFlags) {
  // Calls by mode: loadlp, chgobj, chgmcoef (plain name), chgrhs, chgbounds.
  struct Case {
    int mode, alg;
    int load, obj, coef, rhs, bounds;
    const char *flags;
  } cases[] = {
      {0, 0, 1, 0, 0, 0, 0, "d"}, {1, 0, 0, 1, 0, 0, 2, "d"}, {2, 0, 0, 1, 0, 0, 0, "p"},
      {3, 0, 0, 1, 1, 1, 2, "d"}, {2, 2, 0, 1, 0, 0, 0, "d"}, {0, 1, 1, 0, 0, 0, 0, "p"},
      {3, 3, 0, 1, 1, 1, 2, "b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " alg " << c.alg);
    DriverScene d;
    d.ctx->opt.act_lpalg = c.alg;
    d.s->status = 1;
    d.lp.obj = {4, 5, 6};
    d.lp.colLo = {-0.5, -0.25, 0};
    d.lp.colUp = {0.5, 0.25, 1e20};
    d.lp.rowLo = {1.5, 2.5};
    d.solve(c.mode, 2);
    EXPECT_EQ(d.s->calls[0], c.load);
    EXPECT_EQ(d.s->calls[18], c.obj);
    EXPECT_EQ(d.s->calls[21], c.coef);
    EXPECT_EQ(d.s->calls[2], 0);  // the 64-bit coefficient name is never the slot used
    EXPECT_EQ(d.s->calls[20], c.rhs);
    EXPECT_EQ(d.s->calls[19], c.bounds);
    EXPECT_EQ(std::string(d.s->flags), c.flags);
    if (c.obj) {
      EXPECT_EQ(d.s->chgObj[2], 6.0);
    }
    if (c.rhs) {
      EXPECT_EQ(d.s->chgRhs[1], 2.5);
    }
    if (c.coef) {
      EXPECT_EQ(d.s->chgCoefCount, 6);
    }
    if (c.bounds) {
      EXPECT_EQ(d.s->chgBoundsCount, 2);  // the n step columns only
      EXPECT_EQ(d.s->chgLoType, 'L');
      EXPECT_EQ(d.s->chgUpType, 'U');
      EXPECT_EQ(d.s->chgLo[1], -0.25);
      EXPECT_EQ(d.s->chgUp[0], 0.5);
    }
  }
}

// A failing call between the load and the solution read never leaves a stale solution as the
// step: status 3, zero step, full load at the next LP.
TEST(PlenorDriver, FailedCallGivesStatus3ZeroStepAndReload) {
  struct Case {
    int failName, mode;
  } cases[] = {{0, 0}, {18, 2}, {21, 3}, {20, 3}, {19, 1}, {10, 0}, {4, 0}, {11, 0}, {12, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(plnrNames[c.failName].name);
    DriverScene d;
    d.ctx->ps.as.lpReloadNeeded = 0;
    d.s->status = 1;
    d.s->objective = 3.0;
    d.s->x[0] = 5.0;
    d.s->failName = c.failName;
    d.solve(c.mode);
    EXPECT_EQ(d.r.status, 3);
    EXPECT_EQ(d.r.iterations, 0);
    EXPECT_EQ(d.r.objective, 0.0);
    for (int k = 0; k < d.lp.rows + 1 + d.lp.cols; k++) EXPECT_EQ(d.r.x[k], 0.0);
    EXPECT_EQ(d.ctx->ps.as.lpReloadNeeded, 1);
  }
  // Control failures are reported (debug) and the solve goes on.
  DriverScene d;
  d.s->status = 1;
  d.s->failName = 3;  // PLNRsetintcontrol64
  d.solve(0);
  EXPECT_EQ(d.r.status, 0);
}

// Start of a solve with Plenor: bind, initialise, two problem objects; release destroys both
// and frees the library. A library that fails its initialisation or creation fails the start.
TEST(PlenorInit, CreatesAndReleasesTwoProblems) {
  PlnrScene sc;
  sc.useLibrary(VPR_PLNRFAKE_PATH);
  ASSERT_EQ(sc.bind(), 0);
  FakePlnrState *s = fake();
  resetFake(s);
  bool ok = false;
  ASSERT_EQ(vpr_guard(sc.ctx, [&] {
              ok = lpPlenorInit(sc.ctx);
              return 0;
            }),
            0);
  EXPECT_TRUE(ok);
  EXPECT_NE(sc.ctx->ps.as.plnrProb, nullptr);
  EXPECT_NE(sc.ctx->ps.as.plnrProb2, nullptr);
  EXPECT_EQ(s->probsAlive, 2);
  EXPECT_EQ(s->calls[8], 1);  // PLNRinit
  lpReleaseModels(sc.ctx);
  EXPECT_EQ(s->probsAlive, 0);
  EXPECT_EQ(s->calls[9], 1);  // PLNRfree
  EXPECT_EQ(sc.ctx->ps.as.plnrProb, nullptr);

  for (int failing : {8, 6}) {  // PLNRinit, PLNRcreateprob
    resetFake(s);
    s->failName = failing;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lpPlenorInit(sc.ctx));
    const std::string err = testing::internal::GetCapturedStderr();
    if (failing == 8) {
      EXPECT_NE(err.find("fake library message"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "Failed to create PLENOR model.\n");
    }
    EXPECT_EQ(s->probsAlive, 0);
    EXPECT_EQ(sc.ctx->ps.as.plnrProb, nullptr);
  }
}

// The switch to nonlinear-only penalties deletes from the loaded Plenor problem exactly the
// slack columns of the linear rows that were built: p and q of the linear equality row 0, t of
// both rows of the linear ranged constraint (four columns, not 2*1 + 1).
TEST(PlenorSwitch, DeletesTheLinearRowsSlackColumns) {
  LayoutScene sc(3);
  sc.ctx->putsCallback = capture;
  std::string out;
  sc.ctx->userParams = &out;
  sc.ctx->opt.outlev = 1;
  vpr_strdup(sc.ctx, &sc.ctx->opt.plenorlibname, VPR_PLNRFAKE_PATH);
  bool ok = false;
  ASSERT_EQ(vpr_guard(sc.ctx, [&] {
              plenor_bind_check(sc.ctx);
              ok = lpPlenorInit(sc.ctx);
              return 0;
            }),
            0);
  ASSERT_TRUE(ok);
  FakePlnrState *s = fake();
  sc.build(1, 10.0);
  sc.as.lpReloadNeeded = 0;
  EXPECT_EQ(LPnoLinPenaltyInit(sc.ctx), 0);
  EXPECT_EQ(out, "Switch to no longer penalize linear constraints!\n");
  ASSERT_EQ(s->delCount, 4);
  EXPECT_EQ(std::vector<int>(s->delIndex, s->delIndex + 4), (std::vector<int>{2, 3, 5, 6}));
  EXPECT_EQ(sc.as.lpPenaltyMode, 2);
  EXPECT_EQ(sc.as.lpNumCols, 4);
  // A failing deletion ends the solve with -501.
  LayoutScene sc2(3);
  sc2.ctx->opt.outlev = 0;
  sc2.ctx->plnrFns[PLNR_delcols] = sc.ctx->plnrFns[PLNR_delcols];
  sc2.as.plnrProb = sc.as.plnrProb;
  sc2.build(1, 10.0);
  s->failName = 23;
  EXPECT_EQ(LPnoLinPenaltyInit(sc2.ctx), -1);
  EXPECT_EQ(sc2.ctx->ps.returnCode, VPR_RC_LP_SOLVER_FAILURE);
  sc2.as.plnrProb = nullptr;
  s->failName = -1;
  lpReleaseModels(sc.ctx);
  plenorUnbind(sc.ctx);
}

TEST(ClpSwitch, ReplacesTheModelAndReloads) {
  LayoutScene sc;
  sc.build(1, 10.0);
  sc.as.clpModel = lpClpNewModel();
  sc.as.lpReloadNeeded = 0;
  const long live = lpLiveModelCount();
  EXPECT_EQ(LPnoLinPenaltyInit(sc.ctx), 0);
  EXPECT_EQ(sc.as.lpReloadNeeded, 1);
  EXPECT_EQ(lpLiveModelCount(), live);
  EXPECT_NE(sc.as.clpModel, nullptr);
  EXPECT_EQ(sc.as.lpNumCols, 4);
  EXPECT_EQ(sc.as.lpNnz, 7);
  lpReleaseModels(sc.ctx);
}

// The multiplier LP on the Plenor back end (problem object plnrProb2): the controls, "lp2" with n
// equality rows whose right-hand sides are the gradient, an empty flags string; an optimal
// answer gives the multipliers (with the clipping rules), anything else keeps the previous ones.
namespace {

struct MultiplierScene : LayoutScene {
  std::string out;
  FakePlnrState *s = nullptr;
  MultiplierScene() : LayoutScene(3) {
    ctx->putsCallback = capture;
    ctx->userParams = &out;
    ctx->opt.outlev = 1;
    vpr_strdup(ctx, &ctx->opt.plenorlibname, VPR_PLNRFAKE_PATH);
    bool ok = false;
    EXPECT_EQ(vpr_guard(ctx, [&] {
                plenor_bind_check(ctx);
                ok = lpPlenorInit(ctx);
                return 0;
              }),
              0);
    EXPECT_TRUE(ok);
    s = fake();
    resetFake(s);
    s->status = 1;
    // Multipliers of rows 0..4, bound multipliers of both variables, then the elastic columns.
    const double x[11] = {0.5, -1e-3, 0.25, 0.0, 7.0, 0.125, -0.5, 0, 0, 0, 0};
    std::copy(x, x + 11, s->x);
    std::fill(as.slqpLambda, as.slqpLambda + 7, 9.0);
  }
  ~MultiplierScene() {
    lpReleaseModels(ctx);
    plenorUnbind(ctx);
  }
  std::vector<double> lambda() const { return {as.slqpLambda, as.slqpLambda + 7}; }
};

}  // namespace

TEST(PlenorMultiplierLp, ControlsLoadAndMultipliers) {
  struct Case {
    const char *what;
    int maxit, kind1;
    long long expect8007;
    std::vector<double> lambda;
  } cases[] = {
      // Row 1 (an inequality) below -opttol and the bound multiplier of variable 1 are clipped.
      {"default limit", 0, 3, 100, {0.5, 0, 0.25, 0, 7.0, 0.125, 0}},
      {"simplex_maxit", 37, 3, 37, {0.5, 0, 0.25, 0, 7.0, 0.125, 0}},
      // A fixed variable keeps a negative bound multiplier.
      {"fixed variable", 0, 4, 100, {0.5, 0, 0.25, 0, 7.0, 0.125, -0.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MultiplierScene sc;
    sc.ctx->opt.simplex_maxit = c.maxit;
    sc.ctx->tr.xBndTypeInternal[1] = c.kind1;
    if (c.kind1 == 4) sc.ctx->tr.xLoInternal[1] = sc.ctx->tr.xUpInternal[1] = 0.0;
    sc.s->checkedMode = 1;
    ASSERT_EQ(vpr_guard(sc.ctx, [&] {
                LPsolveForMultipliers2(sc.ctx, nullptr);
                return 0;
              }),
              0);
    const FakePlnrState &f = *sc.s;
    EXPECT_EQ(f.checkedMode, 0);
    EXPECT_EQ(f.ctl8035, 0);
    EXPECT_EQ(f.ctl8023, 2);
    EXPECT_EQ(f.ctl8007, c.expect8007);  // max(100, 2 max(n, 11)) without simplex_maxit
    EXPECT_EQ(f.ctl7003, 1e-10);
    EXPECT_EQ(f.ctl7006, 1e-10);
    EXPECT_EQ(f.loadProb, sc.as.plnrProb2);
    EXPECT_EQ(f.optimizeProb, sc.as.plnrProb2);
    EXPECT_EQ(std::string(f.loadName), "lp2");
    EXPECT_EQ(std::string(f.flags), "");
    ASSERT_EQ(f.ncols, 11);
    ASSERT_EQ(f.nrows, 2);
    EXPECT_EQ(std::string(f.rowType, 2), "EE");
    EXPECT_EQ(f.rhs[0], 1.0);
    EXPECT_EQ(f.rhs[1], 1.0);
    // Row multipliers carry the A entries of their row; bound and elastic columns one entry.
    EXPECT_EQ(std::vector<int>(f.count, f.count + 11),
              (std::vector<int>{2, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(f.start[11], 11);
    // Costs: r_i on inequality rows with r_i > 0, the distance to the nearer bound, 1 on the
    // elastic columns; bounds with Plenor's infinity 1e20.
    EXPECT_EQ(std::vector<double>(f.obj, f.obj + 5), (std::vector<double>{0, 0, 2, 3, 0}));
    EXPECT_EQ(f.obj[5], 10.0);
    EXPECT_EQ(f.obj[6], c.kind1 == 4 ? 0.0 : 10.0);
    EXPECT_EQ(f.obj[7], 1.0);
    EXPECT_EQ(f.lb[0], -1e20);
    EXPECT_EQ(f.lb[1], 0.0);
    EXPECT_EQ(f.ub[4], 1e20);
    EXPECT_EQ(f.lb[6], c.kind1 == 4 ? -1e20 : 0.0);
    EXPECT_EQ(sc.lambda(), c.lambda);
    EXPECT_EQ(sc.as.wsVarStatus[1], c.kind1 == 4 ? -2 : -1);
  }
}

TEST(PlenorMultiplierLp, NotOptimalOrFailingCallKeepsThePreviousMultipliers) {
  struct Case {
    const char *what;
    long long status;
    int failName;
  } cases[] = {
      {"infeasible", 2, -1},          {"stopped", 4, -1},
      {"unbounded", 5, -1},           {"load fails", 1, 0},
      {"solve fails", 1, 10},         {"status read fails", 1, 4},
      {"solution read fails", 1, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MultiplierScene sc;
    sc.s->status = c.status;
    sc.s->failName = c.failName;
    ASSERT_EQ(vpr_guard(sc.ctx, [&] {
                LPsolveForMultipliers2(sc.ctx, nullptr);
                return 0;
              }),
              0);
    EXPECT_EQ(sc.lambda(), std::vector<double>(7, 9.0));
    sc.s->failName = -1;
  }
  // A failing call is reported on standard error with debug output on.
  MultiplierScene sc;
  sc.ctx->opt.debug = 1;
  sc.s->failName = 0;
  testing::internal::CaptureStderr();
  LPsolveForMultipliers2(sc.ctx, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to copy problem. 7\n");
  sc.s->failName = -1;
}

// The library stays loaded for the life of the context that bound it and is closed when the
// context is freed.
TEST(PlenorBinding, LibraryClosedWithTheContext) {
  // Every other user of the fake in this process has released it.
  ASSERT_EQ(dlopen(VPR_PLNRFAKE_PATH, RTLD_LAZY | RTLD_NOLOAD), nullptr);
  VPR_context *ctx = VPR_new();
  ctx->opt.outlev = 0;
  vpr_strdup(ctx, &ctx->opt.plenorlibname, VPR_PLNRFAKE_PATH);
  ASSERT_EQ(vpr_guard(ctx, [&] {
              plenor_bind_check(ctx);
              return 0;
            }),
            0);
  void *h = dlopen(VPR_PLNRFAKE_PATH, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  dlclose(h);
  ASSERT_EQ(VPR_free(&ctx), 0);
  EXPECT_EQ(dlopen(VPR_PLNRFAKE_PATH, RTLD_LAZY | RTLD_NOLOAD), nullptr);
}
