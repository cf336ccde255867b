// The integer-variable model transformation (see transform.h).
#include "mip/transform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/classic_api.h"
#include "context/scoped_slot.h"
#include "eval/evaluation.h"
#include "model/vx_api.h"
#include "options/options_snapshot.h"

namespace {

bool isIntegerType(int t) { return t == VPR_VARTYPE_INTEGER || t == VPR_VARTYPE_BINARY; }

// Strategy of variable i: its own when given (not negative), else the option's.
int strategyOf(const VPR_context *ctx, int i) {
  const ProblemData &p = ctx->prob;
  if (p.xStrategies && p.xStrategies[i] >= 0) return p.xStrategies[i];
  return ctx->opt.mip_intvar_strategy;
}

// Variable kinds; returns p, the number of transformed binaries.
int classify(const VPR_context *ctx, int32_t *varKind) {
  const ProblemData &p = ctx->prob;
  int count = 0;
  for (int i = 0; i < p.n; i++) {
    const int type = p.xTypes ? p.xTypes[i] : VPR_VARTYPE_CONTINUOUS;
    const int s = strategyOf(ctx, i);
    varKind[i] = MODEL_VAR_UNCHANGED;
    // Strategy 2 applies to binaries only: a general integer variable with strategy 2 fails both
    // tests and stays unchanged. Strategy 1 relaxes binaries and general integers alike.
    if (type == VPR_VARTYPE_BINARY && s == 2) {
      varKind[i] = MODEL_VAR_TRANSFORMED;
      count++;
    } else if (isIntegerType(type) && s == 1) {
      varKind[i] = MODEL_VAR_RELAXED;
    }
  }
  return count;
}

// The transformed binaries in increasing variable index: pairVar[k] = i of y_k.
std::vector<int> pairVars(const ModelEvalWrapper *w) {
  // The order must match Transformed::pairVar, which is built by the same scan. Were the two to
  // differ, modelCallbackFC would add x_i to the wrong y_k.
  std::vector<int> v;
  for (int i = 0; i < w->n; i++)
    if (w->varKind[i] == MODEL_VAR_TRANSFORMED) v.push_back(i);
  return v;
}

// Per-call mapping of the transformed point and multipliers to the caller's problem: x is the
// first n values, the multipliers the m constraint ones and the n bound multipliers of the
// untransformed variables (zeros without lambda).
struct Mapped {
  // Each call owns its copies, so concurrent evaluations share no buffer. The model orders its
  // multipliers as m rows, p added rows, n variables, p added variables. With n = 3, m = 2 and p =
  // 1 the input has 7 entries: 0 and 1 go to 0 and 1, entries 3 to 5 go to 2 to 4, and entries 2
  // and 6 are dropped.
  std::vector<double> x, lambda;
  Mapped(const ModelEvalWrapper *w, int nModel, const double *xIn, const double *lambdaIn)
      : x(xIn, xIn + w->n), lambda((size_t)w->m + (size_t)w->n, 0.0) {
    if (!lambdaIn) return;
    const int p = nModel - w->n;
    std::copy(lambdaIn, lambdaIn + w->m, lambda.begin());
    std::copy(lambdaIn + w->m + p, lambdaIn + w->m + p + w->n, lambda.begin() + w->m);
  }
};

// Runs f in the named critical section "evalsminlpmod" when serialize is set. Nothing thrown
// leaves the section or the routine: a failure becomes -500.
template <class F>
int inModelSection(bool serialize, F &&f) {
  int rc = VPR_RC_CALLBACK_FAILURE;
  auto body = [&] {
    // The catch has to sit inside the critical block, because OpenMP does not allow an exception
    // to leave the region it was thrown in. A critical name is global to the program, so the
    // forwarders that serialize exclude one another, and an f that entered this section again on
    // the same thread would wait for itself.
    try {
      rc = f();
    } catch (...) {
      rc = VPR_RC_CALLBACK_FAILURE;
    }
  };
  if (serialize) {
#pragma omp critical(evalsminlpmod)
    body();
  } else {
    body();
  }
  return rc;
}

// The caller's setting is read from the parent, not from the model context: 0 means that its
// callbacks may run only one at a time.
bool serialized(const ModelEvalWrapper *w) { return w->parent->opt.par_concurrent_evals == 0; }

// 0 when the definition call succeeded; else -503 passed through, any other failure -600.
int definitionCode(int rc) {
  if (rc == 0) return 0;
  return rc == VPR_RC_MEMORY_EXHAUSTED ? VPR_RC_MEMORY_EXHAUSTED : VPR_RC_INTERNAL_FAILURE;
}

// ---------------------------------------------------------------------------------------------
// The transformed problem's arrays (step 8 of the initialisation).
// ---------------------------------------------------------------------------------------------
struct Transformed {
  // The model has n + p variables, the caller's first and then y_0 to y_(p-1), and m + p rows, the
  // caller's first and then one row x_i + y_k = 1 for each transformed binary. Keeping the
  // caller's items in front lets the forwarders pass indices and arrays through without
  // renumbering.
  int n = 0, m = 0, p = 0;
  long long nnzJ = 0;
  std::vector<int> pairVar;  // x_i of y_k
  std::vector<int> xTypes, cTypes, cFnTypes, jacVars, jacCons;
  std::vector<double> xLo, xUp, cLo, cUp, x0, lambda0;
  bool hasX0 = false, hasLambda0 = false;

  Transformed(const VPR_context *ctx, const int32_t *varKind) {
    const ProblemData &s = ctx->prob;
    n = s.n;
    m = s.m;
    for (int i = 0; i < n; i++)
      if (varKind[i] == MODEL_VAR_TRANSFORMED) pairVar.push_back(i);
    p = (int)pairVar.size();
    nnzJ = s.nnzJ;
    // The fill values describe the added variables, continuous on [0, 1]; the loop then overwrites
    // the first n entries with the caller's data.
    xTypes.assign(n + p, VPR_VARTYPE_CONTINUOUS);
    xLo.assign(n + p, 0.0);
    xUp.assign(n + p, 1.0);
    for (int i = 0; i < n; i++) {
      // Only an unchanged variable keeps its type. Relaxed and transformed ones become continuous
      // but keep their bounds.
      xTypes[i] = varKind[i] == MODEL_VAR_UNCHANGED && s.xTypes ? s.xTypes[i] : VPR_VARTYPE_CONTINUOUS;
      xLo[i] = s.xLoBnds[i];
      xUp[i] = s.xUpBnds[i];
    }
    hasX0 = !ctx->noInitialX && s.x;
    if (hasX0) {
      x0.assign(s.x, s.x + n);
      // Starting y_k at 1 - x_i makes the added row hold at the initial point: x_i = 0.3 gives y_k
      // = 0.7.
      for (int k = 0; k < p; k++) x0.push_back(1.0 - s.x[pairVar[k]]);
    }
    hasLambda0 = !ctx->noInitialLambda && s.lambda;
    if (hasLambda0) {
      // The four steps build the model's multiplier order: m row values, p zeros, n variable
      // values, p zeros. Mapped and copySolution undo this layout, so the three must change
      // together.
      lambda0.assign(s.lambda, s.lambda + m);
      lambda0.insert(lambda0.end(), (size_t)p, 0.0);
      lambda0.insert(lambda0.end(), s.lambda + m, s.lambda + m + n);
      lambda0.insert(lambda0.end(), (size_t)p, 0.0);
    }
    // As with the variables, the fill values describe the added rows: linear, with both bounds at
    // 1, hence equalities. The caller's m rows are written over the front.
    cTypes.assign(m + p, VPR_CONTYPE_LINEAR);
    cFnTypes.assign(m + p, 1);
    cLo.assign(m + p, 1.0);
    cUp.assign(m + p, 1.0);
    for (int i = 0; i < m; i++) {
      cTypes[i] = s.cTypes ? s.cTypes[i] : VPR_CONTYPE_GENERAL;
      cFnTypes[i] = s.cFnTypes ? s.cFnTypes[i] : 0;
      cLo[i] = s.cLoBnds[i];
      cUp[i] = s.cUpBnds[i];
    }
    // The added entries follow all of the caller's, two per row, x_i before y_k. modelCallbackGA
    // counts on this: the entries of added row k sit at nnzJ + 2k and nnzJ + 2k + 1.
    jacVars.assign(s.jacIndexVars, s.jacIndexVars + (nnzJ > 0 ? nnzJ : 0));
    jacCons.assign(s.jacIndexCons, s.jacIndexCons + (nnzJ > 0 ? nnzJ : 0));
    for (int k = 0; k < p; k++) {
      jacCons.push_back(m + k);
      jacVars.push_back(pairVar[k]);
      jacCons.push_back(m + k);
      jacVars.push_back(n + k);
    }
  }
};

// Step 4: the model context never transforms again and runs within the mixed-integer limits.
void modelOptions(VPR_context *ctx, VPR_context *mc) {
  // The copies have to come first, since the assignments below override some of what they bring
  // over.
  copyNondefaultOptions(ctx, mc);
  copyNondefaultParallelOptions(ctx, mc);
  mc->opt.mip_intvar_strategy = 0;
  ProblemData &mp = mc->prob;
  mp.numIntvarRelax = mp.numIntvarMpec = 0;
  // The per-variable strategies must go as well as the option, because strategyOf lets a
  // variable's own value win over it.
  vpr_free_int(&mp.xStrategies);
  mc->opt.datacheck = 0;
  const OptionValues &o = ctx->opt;
  // Each limit becomes the smaller of the general and the mixed-integer one: with maxtimecpu 100
  // and mip_maxtimecpu 60 the model context gets 60.
  mc->opt.maxtimecpu = std::min(o.maxtimecpu, o.mip_maxtimecpu);
  mc->opt.ms_maxtime_cpu = std::min(o.ms_maxtime_cpu, o.mip_maxtimecpu);
  mc->opt.maxtime_real = std::min(o.maxtime_real, o.mip_maxtimereal);
  mc->opt.ms_maxtime_real = std::min(o.ms_maxtime_real, o.mip_maxtimereal);
}

// Step 5: forwarding routines for what the caller has.
int registerForwarders(VPR_context *ctx, VPR_context *mc) {
  // A caller's routine of either index width gets the same 64-bit forwarder. The return codes are
  // only or-ed together, so the result tells that some registration failed, not which one.
  int rc = 0;
  if (ctx->func_callback || ctx->func_callback64) rc |= VPR_set_func_callback64(mc, modelCallbackFC);
  if (ctx->grad_callback || ctx->grad_callback64) rc |= VPR_set_grad_callback64(mc, modelCallbackGA);
  if (ctx->hess_callback || ctx->hess_callback64) rc |= VPR_set_hess_callback64(mc, modelCallbackH);
  if (ctx->opt.newpoint == 3 && (ctx->newpt_callback || ctx->newpt_callback64 || ctx->newpoint_callback))
    rc |= VPR_set_newpt_callback64(mc, modelCallbackNP);
  if (ctx->mip_node_callback || ctx->mip_node_callback64)
    rc |= VPR_set_mip_node_callback64(mc, modelCallbackMipNode);
  return rc ? VPR_RC_INTERNAL_FAILURE : 0;
}

// Step 7: the announcement in the caller's log.
void announce(VPR_context *ctx, const int32_t *varKind, int p) {
  int relaxed = 0;
  for (int i = 0; i < ctx->prob.n; i++) relaxed += varKind[i] == MODEL_VAR_RELAXED ? 1 : 0;
  // When no variable was relaxed or transformed, the log stays silent.
  if (relaxed + p == 0) return;
  vpr_printf(ctx, "\nModel with integer variables has been modified.\n");
  if (ctx->opt.mip_intvar_strategy == 1) vpr_printf(ctx, "Option 'mip_intvar_strategy' is set to 'relax'.\n");
  if (ctx->opt.mip_intvar_strategy == 2) vpr_printf(ctx, "Option 'mip_intvar_strategy' is set to 'mpec'.\n");
  if (relaxed == 1) vpr_printf(ctx, "Relaxing %d integer variable.\n", relaxed);
  if (relaxed > 1) vpr_printf(ctx, "Relaxing %d integer variables.\n", relaxed);
  if (p == 1) vpr_printf(ctx, "Transforming %d binary variable to a complementarity constraint.\n", p);
  if (p > 1) vpr_printf(ctx, "Transforming %d binary variables to complementarity constraints.\n", p);
}

// Step 9, classic model context.
int defineClassic(VPR_context *ctx, VPR_context *mc, const Transformed &t) {
  const ProblemData &s = ctx->prob;
  // The Jacobian count grows by two entries per added row, while the Hessian structure is passed
  // on unchanged: the added rows are linear and contribute no second derivatives.
  const int rc = VPR_mip_init_problem64(
      mc, t.n + t.p, s.objGoal, s.objType, s.objFnType, t.xTypes.data(), t.xLo.data(), t.xUp.data(),
      t.m + t.p, t.cTypes.data(), t.cFnTypes.data(), t.cLo.data(), t.cUp.data(),
      t.nnzJ + 2LL * t.p, t.jacVars.data(), t.jacCons.data(), s.nnzH, s.hessIndexRows,
      s.hessIndexCols, t.hasX0 ? t.x0.data() : nullptr, t.hasLambda0 ? t.lambda0.data() : nullptr);
  return definitionCode(rc);
}

// Step 9, model-building model context (it already holds the copied problem).
int defineModel(VPR_context *mc, const Transformed &t) {
  const int n = t.n, m = t.m, p = t.p;
  // The variables have to be added before the calls below, whose arrays have n + p entries and
  // whose rows refer to index n + k.
  if (p > 0 && VX_add_vars(mc, p, nullptr)) return VPR_RC_INTERNAL_FAILURE;
  if (VX_set_var_lobnds_all(mc, t.xLo.data()) || VX_set_var_upbnds_all(mc, t.xUp.data()) ||
      VX_set_var_types_all(mc, t.xTypes.data()))
    return VPR_RC_INTERNAL_FAILURE;
  if (p > 0) {
    std::vector<int> rows(p), entryRows, entryVars;
    std::vector<double> ones(p, 1.0), coefs(2 * (size_t)p, 1.0);
    // Row m + k receives two coefficients of 1, on x_i and on y_k, and the value 1 for both
    // bounds. With n = 5, m = 3 and pairVar[0] = 2, row 3 reads x_2 + x_5 = 1.
    for (int k = 0; k < p; k++) {
      rows[k] = m + k;
      entryRows.insert(entryRows.end(), {m + k, m + k});
      entryVars.insert(entryVars.end(), {t.pairVar[k], n + k});
    }
    if (VX_add_cons(mc, p, nullptr) || VX_set_con_lobnds(mc, p, rows.data(), ones.data()) ||
        VX_set_con_upbnds(mc, p, rows.data(), ones.data()) ||
        VX_add_con_linear_struct(mc, 2LL * p, entryRows.data(), entryVars.data(), coefs.data()))
      return VPR_RC_INTERNAL_FAILURE;
  }
  if (t.hasX0 && VX_set_var_primal_init_values_all(mc, t.x0.data())) return VPR_RC_INTERNAL_FAILURE;
  // The row multipliers are the first m + p values of lambda0, so those of the variables start at
  // m + p.
  if (t.hasLambda0 && (VX_set_con_dual_init_values_all(mc, t.lambda0.data()) ||
                       VX_set_var_dual_init_values_all(mc, t.lambda0.data() + m + p)))
    return VPR_RC_INTERNAL_FAILURE;
  return 0;
}

// Step 10: the caller's pairs (classic model context only) and (x_i, y_k).
int definePairs(VPR_context *ctx, VPR_context *mc, const Transformed &t, bool classic) {
  const ProblemData &s = ctx->prob;
  std::vector<int> first, second;
  if (classic && s.numCompCons > 0) {
    first.assign(s.ccIndexList1, s.ccIndexList1 + s.numCompCons);
    second.assign(s.ccIndexList2, s.ccIndexList2 + s.numCompCons);
  }
  // Complementarity lets at most one of x_i and y_k be nonzero, and the added row makes them sum
  // to 1, so x_i can only be 0 or 1. The new pairs go after the caller's, an order copySettings
  // relies on when it extends the per-pair arrays.
  for (int k = 0; k < t.p; k++) {
    first.push_back(t.pairVar[k]);
    second.push_back(t.n + k);
  }
  if (first.empty()) return 0;
  return definitionCode(VPR_addcompcons(mc, (int)first.size(), first.data(), second.data()));
}

// Step 11 (classic model context): the caller's per-item settings, extended to the added items.
int copySettings(VPR_context *ctx, VPR_context *mc, const Transformed &t) {
  const ProblemData &s = ctx->prob;
  const int n = t.n, m = t.m, p = t.p, cc = s.numCompCons;
  // Returns the caller's count values followed by added copies of fill, which fits the model's
  // layout because added items come last everywhere.
  auto extended = [](const double *v, int count, int added, double fill) {
    std::vector<double> out(v, v + count);
    out.insert(out.end(), (size_t)added, fill);
    return out;
  };
  if (s.findiffRelStep) {
    const std::vector<double> steps = extended(s.findiffRelStep, n, p, 0.0);
    const int rc = VPR_set_findiff_relstepsizes(mc, steps.data());
    if (rc) return definitionCode(rc);
  }
  if (s.feasTolsSet) {
    std::vector<double> cTol, xTol, ccTol;
    // An array the caller did not give stays empty here and is passed on as null, so the setter
    // can tell it from one that was given.
    if (s.cFeasTols) cTol = extended(s.cFeasTols, m, p, -1.0);
    if (s.xFeasTols) xTol = extended(s.xFeasTols, n, p, -1.0);
    if (s.ccFeasTols) ccTol = extended(s.ccFeasTols, cc, p, -1.0);
    if (VPR_set_feastols(mc, s.cFeasTols ? cTol.data() : nullptr, s.xFeasTols ? xTol.data() : nullptr,
                         s.ccFeasTols ? ccTol.data() : nullptr))
      return VPR_RC_INTERNAL_FAILURE;
  }
  bool yScaled = false;
  std::vector<double> xFactors;
  if (s.varScalingsSet) {
    std::vector<double> centers;
    if (s.xScaleFactors) {
      xFactors = extended(s.xScaleFactors, n, p, -1.0);
      // y_k equals 1 - x_i on the added row and so varies by the same amounts, which is why it
      // takes over the scale factor of its partner.
      for (int k = 0; k < p; k++) xFactors[n + k] = s.xScaleFactors[t.pairVar[k]];
      yScaled = p > 0;
    }
    if (s.xScaleCenters) centers = extended(s.xScaleCenters, n, p, 0.0);
    if (VPR_set_var_scalings(mc, s.xScaleFactors ? xFactors.data() : nullptr,
                             s.xScaleCenters ? centers.data() : nullptr))
      return VPR_RC_INTERNAL_FAILURE;
  }
  // Scaling the added variables is reason enough to set constraint scalings, even when the caller
  // set none; the caller's rows then keep the fill value -1.
  if (s.conScalingsSet || yScaled) {
    std::vector<double> cFactors((size_t)m + p, -1.0), ccFactors;
    if (s.cScaleFactors) std::copy(s.cScaleFactors, s.cScaleFactors + m, cFactors.begin());
    for (int k = 0; k < p; k++) {
      const double f = s.xScaleFactors ? s.xScaleFactors[t.pairVar[k]] : 0.0;
      // The added row gets the reciprocal of its variables' factor: a factor of 4 gives 0.25. A
      // factor that is zero or negative, or not given at all, leaves the fill value and avoids a
      // division by zero.
      if (f > 0) cFactors[m + k] = 1.0 / f;
    }
    if (s.ccScaleFactors) ccFactors = extended(s.ccScaleFactors, cc, p, -1.0);
    if (VPR_set_con_scalings(mc, cFactors.data(), s.ccScaleFactors ? ccFactors.data() : nullptr))
      return VPR_RC_INTERNAL_FAILURE;
  }
  if (s.objScaleSet && VPR_set_obj_scaling(mc, s.objScaleFactor)) return VPR_RC_INTERNAL_FAILURE;
  if (s.namesSet) {
    // One static buffer serves as the name of each added item. It is writable, as the char
    // pointers require, and it outlives this call.
    static char empty[1] = "";
    std::vector<char *> xNames, cNames;
    if (s.xNames) {
      xNames.assign(s.xNames, s.xNames + n);
      xNames.insert(xNames.end(), (size_t)p, empty);
    }
    if (s.cNames) {
      cNames.assign(s.cNames, s.cNames + m);
      cNames.insert(cNames.end(), (size_t)p, empty);
    }
    if (VPR_set_names(mc, s.objName, s.xNames ? xNames.data() : nullptr,
                      s.cNames ? cNames.data() : nullptr))
      return VPR_RC_INTERNAL_FAILURE;
  }
  return 0;
}

// Step 12: linear-variable flags, the added variables linear.
int copyLinearVars(VPR_context *ctx, VPR_context *mc, const Transformed &t) {
  const ProblemData &s = ctx->prob;
  // Three cases are kept apart: flags never set, flags set to null, which is passed on as null,
  // and a real array. The added variables may be flagged linear because they occur only in the
  // linear rows and in the complementarity pairs.
  if (!s.linearVarsSet) return 0;
  if (!s.linearVars) return VPR_set_linearvars(mc, nullptr) ? VPR_RC_INTERNAL_FAILURE : 0;
  std::vector<int> flags(s.linearVars, s.linearVars + t.n);
  flags.insert(flags.end(), (size_t)t.p, 1);
  return VPR_set_linearvars(mc, flags.data()) ? VPR_RC_INTERNAL_FAILURE : 0;
}

// Everything allocated here is stored in the record as soon as it exists. An early return or a
// throw therefore leaves nothing behind that MODELfree cannot reach, and no step needs a cleanup
// of its own.
int initBody(VPR_context *ctx, MODELrecord *record) {
  ProblemData &s = ctx->prob;
  const bool classic = !ctx->isModelApi;
  // 1.
  vpr_malloc_int(ctx, &record->varKind, (uint64_t)std::max(s.n, 1));
  const int p = classify(ctx, record->varKind);
  // 2.
  ModelEvalWrapper *w = nullptr;
  vpr_malloc_typed(ctx, &w, 1);
  record->wrapper = w;
  w->n = s.n;
  w->m = s.m;
  w->nnzJ = s.nnzJ;
  w->nnzH = s.nnzH;
  w->parent = ctx;
  w->userParams = ctx->userParams;
  // 3.
  VPR_context *mc = classic ? VPR_new_puts_subproblem(modelPuts, w, SUBCTX_MINLP_MODEL)
                            : vx_new_puts_subproblem(modelPuts, w, SUBCTX_MINLP_MODEL);
  if (!mc) return VPR_RC_INTERNAL_FAILURE;
  // Stored before the next step can fail, so that the new context is released with the record. The
  // wrapper needs the pointer too: modelCallbackMipNode reads the current results through it.
  record->modelCtx = w->modelCtx = mc;
  if (!classic && vx_copy_problem(ctx, mc, 1) != 0) return VPR_RC_INTERNAL_FAILURE;
  // 4.
  modelOptions(ctx, mc);
  // 5.
  if (classic) {
    const int rc = registerForwarders(ctx, mc);
    if (rc) return rc;
  }
  // 6.
  vpr_malloc_double(ctx, &record->xModel, (uint64_t)s.n + (uint64_t)p);
  // One multiplier per row and per variable of the model: (m + p) + (n + p). With n = 3, m = 2 and
  // p = 1 that makes 7.
  vpr_malloc_double(ctx, &record->lambdaModel, 2ULL * (uint64_t)p + (uint64_t)s.m + (uint64_t)s.n);
  // 7.
  announce(ctx, record->varKind, p);
  // 8.
  const Transformed t(ctx, record->varKind);
  // 9, 10.
  int rc = classic ? defineClassic(ctx, mc, t) : defineModel(mc, t);
  // The pairs name variables n + k, which exist only once the problem has been defined; the
  // settings in turn need the number of pairs to be final.
  if (!rc) rc = definePairs(ctx, mc, t, classic);
  // 11, 12.
  if (!rc && classic) rc = copySettings(ctx, mc, t);
  if (!rc) rc = copyLinearVars(ctx, mc, t);
  if (rc) return rc;
  // 13.
  rc = vpr_guard(mc, [&] {
    for (int k = 0; k < p; k++) VPR_set_mpecslackvar(mc, t.n + k, 1);
    return 0;
  });
  if (rc) return definitionCode(rc);
  // 14.
  w->varKind = record->varKind;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------------

MODELrecord *MODELconstruct(VPR_context *ctx) {
  MODELrecord *record = nullptr;
  vpr_malloc_typed(ctx, &record, 1);
  record->ctx = ctx;
  return record;
}

// Releases what the record holds but not the record itself, and copes with one that MODELinit
// filled only in part. The model context goes first, since its output and callbacks refer to the
// wrapper.
void MODELfree(MODELrecord *record) {
  if (!record) return;
  if (record->modelCtx) {
    if (record->modelCtx->isModelApi)
      VX_free(&record->modelCtx);
    else
      VPR_free(&record->modelCtx);
  }
  vpr_free_typed(&record->wrapper);
  vpr_free_double(&record->xModel);
  vpr_free_double(&record->lambdaModel);
  vpr_free_int(&record->varKind);
}

// Frees the record alone. MODELfree has to run before it, or the model context and the arrays are
// lost.
void MODELdestruct(MODELrecord *record) {
  if (!record) return;
  vpr_free_typed(&record);
}

// Callers see just three outcomes: success, exhausted memory, or an internal failure that stands
// for every other code.
int MODELinit(VPR_context *ctx, MODELrecord *record) {
  const int rc = vpr_guard(ctx, [&] { return initBody(ctx, record); });
  if (rc == 0 || rc == VPR_RC_MEMORY_EXHAUSTED) return rc;
  return VPR_RC_INTERNAL_FAILURE;
}

// ---------------------------------------------------------------------------------------------
// Solve and copy-back
// ---------------------------------------------------------------------------------------------

void copySolution(VPR_context *dst, VPR_context *src) {
  ProblemData &d = dst->prob;
  const ProblemData &s = src->prob;
  // The number of added variables follows from the two sizes, so no wrapper is needed. It is also
  // the number of added rows, which the source's multipliers have between the m row values and the
  // variable values: with m = 2 and p = 1 the latter start at 3 in the source and at 2 in the
  // destination.
  const int n = d.n, m = d.m, p = s.n - d.n;
  // 1. Return code, objective, x and the multipliers without the added rows and variables.
  dst->ps.returnCode = src->ps.returnCode;
  d.obj = s.obj;
  if (d.x && s.x && n > 0) memcpy(d.x, s.x, sizeof(double) * (size_t)n);
  if (d.lambda && s.lambda) {
    if (m > 0) memcpy(d.lambda, s.lambda, sizeof(double) * (size_t)m);
    if (n > 0) memcpy(d.lambda + m, s.lambda + m + p, sizeof(double) * (size_t)n);
  }
  // 2.
  if (d.c && s.c && m > 0) memcpy(d.c, s.c, sizeof(double) * (size_t)m);
  // 3. Counters and statistics.
  for (int k : {SC_numFCevals, SC_numGAevals, SC_numHevals, SC_numHVevals, SC_mipNodeCount,
                SC_mipSubsolveCount, SC_numMajorIters, SC_numMinorIters, SC_numCGiters})
    dst->counters[k] = src->counters[k];
  d.mipAbsGap = s.mipAbsGap;
  d.mipRelGap = s.mipRelGap;
  dst->mip.incumbentObj = src->mip.incumbentObj;
  dst->mip.relaxationBnd = src->mip.relaxationBnd;
  // The incumbent flag is set only when the destination has an array that received the point, so a
  // set flag comes with values to read. Without an incumbent in the source, a flag left from
  // earlier is cleared.
  if (s.mipHasIncumbent && s.mipIncumbentX) {
    if (d.mipIncumbentX && n > 0) memcpy(d.mipIncumbentX, s.mipIncumbentX, sizeof(double) * (size_t)n);
    d.mipHasIncumbent = d.mipIncumbentX ? 1 : 0;
  } else {
    d.mipHasIncumbent = 0;
  }
  dst->ps.absFeasError = src->ps.absFeasError;
  dst->ps.absOptError = src->ps.absOptError;
  dst->ps.feasScale = src->ps.feasScale;
  dst->ps.optScale = src->ps.optScale;
}

int MODELsolve(MODELrecord *record, double *x, double *lambda, double *objOut, void *userParams) {
  VPR_context *ctx = record->ctx, *mc = record->modelCtx;
  ModelEvalWrapper *w = record->wrapper;
  // This has to happen before the solve: the model's callbacks receive the wrapper as their user
  // pointer and hand this value on to the caller's routines.
  w->userParams = userParams;
  double objLocal = 0.0;
  double *obj = objOut ? objOut : &objLocal;
  int status;
  if (mc->isModelApi) {
    mc->userParams = w;
    status = VX_solve(mc);
  } else {
    status = VPR_mip_solve(mc, record->xModel, record->lambdaModel, 0, obj, nullptr, nullptr,
                           nullptr, nullptr, nullptr, w);
  }
  copySolution(ctx, mc);
  // The caller's solution into its arrays (the model-building solve passes the context's own).
  const ProblemData &p = ctx->prob;
  *obj = p.obj;
  // The pointer comparison skips the copy when the caller passed the context's own array, as
  // memcpy must not be given overlapping ranges.
  if (x && x != p.x && p.x && p.n > 0) memcpy(x, p.x, sizeof(double) * (size_t)p.n);
  if (lambda && lambda != p.lambda && p.lambda && p.m + p.n > 0)
    memcpy(lambda, p.lambda, sizeof(double) * ((size_t)p.m + (size_t)p.n));
  return status;
}

int MODELtransformAndSolve(VPR_context *ctx, double *x, double *lambda, double *obj,
                           void *userParams) {
  MODELrecord *record = nullptr;
  int rc = vpr_guard(ctx, [&] {
    record = MODELconstruct(ctx);
    return 0;
  });
  if (rc) return rc;
  // The record can be reached from the context only while it is alive: the pointer is cleared
  // before MODELdestruct frees it. MODELfree runs whether or not the initialisation or the solve
  // succeeded.
  ctx->mip.modelTransformRecord = record;
  rc = MODELinit(ctx, record);
  if (rc == 0) rc = MODELsolve(record, x, lambda, obj, userParams);
  MODELfree(record);
  ctx->mip.modelTransformRecord = nullptr;
  MODELdestruct(record);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Forwarding routines
// ---------------------------------------------------------------------------------------------

int modelCallbackFC(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                    const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams) {
  (void)evalRequestCode, (void)m, (void)nnzJ, (void)nnzH, (void)hess, (void)hessVector;
  auto *w = static_cast<ModelEvalWrapper *>(userParams);
  if (!w) return VPR_RC_CALLBACK_FAILURE;
  VPR_context *parent = w->parent;
  const bool serialize = serialized(w);
  int rc = inModelSection(serialize, [&] {
    // The mapping allocates, so it is built inside the section body, where a failed allocation
    // becomes a return code instead of an exception crossing the solver.
    Mapped mapped(w, n, x, lambda);
    int code;
    if (serialize) {
      parent->ps.evalOk = 1;
      code = callbackForFC(parent, EVALFC, mapped.x.data(), mapped.lambda.data(), obj, c, objGrad,
                           jac, nullptr, nullptr, w->userParams);
    } else {
      // Concurrent evaluations leave the caller's solve state alone: the quiet evaluation counts
      // and checks without writing it; only a failure takes the full outcome.
      code = evalValuesQuiet(parent, nullptr, mapped.x.data(), obj, c, nullptr, w->userParams);
      if (code < 0 && code != VPR_RC_EVALUATION_FAILURE) applyFCOutcome(parent, code, false, true);
    }
    return code;
  });
  // An evaluation failure keeps its own code, so the model's solver can tell a point that could
  // not be evaluated from a callback that broke down; other negative codes become a callback
  // failure.
  if (rc < 0 && rc != VPR_RC_EVALUATION_FAILURE) return VPR_RC_CALLBACK_FAILURE;
  const std::vector<int> pv = pairVars(w);
  // Fills the added rows behind the caller's m values: x_i = 0.3 and y_k = 0.6 give 0.9, to be
  // compared with the row's bounds of 1.
  for (size_t k = 0; k < pv.size(); k++) c[w->m + k] = x[pv[k]] + x[w->n + k];
  return rc < 0 ? rc : 0;
}

int modelCallbackGA(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                    const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams) {
  (void)evalRequestCode, (void)m, (void)nnzJ, (void)nnzH, (void)hess, (void)hessVector;
  auto *w = static_cast<ModelEvalWrapper *>(userParams);
  if (!w) return VPR_RC_CALLBACK_FAILURE;
  const int ok = inModelSection(serialized(w), [&] {
    Mapped mapped(w, n, x, lambda);
    return callbackForGA(w->parent, mapped.x.data(), mapped.lambda.data(), obj, c, objGrad, jac,
                         nullptr, nullptr, w->userParams);
  });
  // Only 1 counts as success here, so the negative code of a caught exception is rejected as well.
  if (ok != 1) return VPR_RC_CALLBACK_FAILURE;
  const long long p = n - w->n;
  // The derivatives of x_i + y_k are constant, yet they are written on each call because the array
  // belongs to the solver. With nnzJ = 10, added row 1 fills entries 12 and 13.
  for (long long k = 0; k < p; k++) jac[w->nnzJ + 2 * k] = jac[w->nnzJ + 2 * k + 1] = 1.0;
  return 0;
}

int modelCallbackH(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                   const double *x, const double *lambda, double *obj, double *c,
                   double *objGrad, double *jac, double *hess, double *hessVector,
                   void *userParams) {
  (void)m, (void)nnzJ, (void)nnzH;
  auto *w = static_cast<ModelEvalWrapper *>(userParams);
  if (!w) return VPR_RC_CALLBACK_FAILURE;
  const int ok = inModelSection(serialized(w), [&] {
    Mapped mapped(w, n, x, lambda);
    // hess and hessVector go through unmapped: the caller's variables keep their indices, and the
    // added ones come after them.
    return callbackForH(w->parent, evalRequestCode, mapped.x.data(), mapped.lambda.data(), obj, c,
                        objGrad, jac, hess, hessVector, w->userParams);
  });
  if (ok == 0 || ok < 0) return VPR_RC_CALLBACK_FAILURE;
  // The added variables have no Hessian entry: their part of a product is zero.
  if ((evalRequestCode == EVALHV || evalRequestCode == EVALHV_NO_F) && hessVector)
    for (int j = w->n; j < n; j++) hessVector[j] = 0.0;
  return 0;
}

int modelCallbackNP(VPR_context *modelCtx, int n, int m, long long nnzJ, const double *x,
                    const double *lambda, double obj, const double *c, const double *objGrad,
                    const double *jac, void *userParams) {
  (void)n, (void)m, (void)nnzJ;
  auto *w = static_cast<ModelEvalWrapper *>(userParams);
  if (!w) return VPR_RC_CALLBACK_FAILURE;
  VPR_context *parent = w->parent;
  if (parent->ps.stopSubsolves) return VPR_RC_USER_STOP;
  // The caller's routine runs on the parent context, which is in the middle of its own solve. Its
  // code and state are saved here and put back below, so that a new-point call leaves no trace in
  // them.
  const int32_t savedCode = parent->ps.returnCode, savedState = parent->ps.solveState;
  int ok = 0;
  try {
    ok = callbackForNewPoint(parent, modelCtx, x, const_cast<double *>(lambda),
                             const_cast<double *>(c), const_cast<double *>(objGrad), obj,
                             const_cast<double *>(jac), w->userParams);
  } catch (...) {
    ok = 0;
  }
  // Read before the restore, since this code is what tells a stop requested by the user from an
  // ordinary failure.
  const int32_t code = parent->ps.returnCode;
  parent->ps.returnCode = savedCode;
  parent->ps.solveState = savedState;
  if (!ok && code == VPR_RC_USER_STOP) return VPR_RC_USER_STOP;
  return ok ? 0 : VPR_RC_CALLBACK_FAILURE;
}

int modelCallbackMipNode(int evalRequestCode, int n, int m, long long nnzJ, long long nnzH,
                         const double *x, const double *lambda, double *obj, double *c,
                         double *objGrad, double *jac, double *hess, double *hessVector,
                         void *userParams) {
  (void)evalRequestCode, (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)x, (void)lambda;
  (void)obj, (void)c, (void)objGrad, (void)jac, (void)hess, (void)hessVector;
  auto *w = static_cast<ModelEvalWrapper *>(userParams);
  if (!w) return VPR_RC_CALLBACK_FAILURE;
  VPR_context *parent = w->parent;
  // The caller's routine is given the parent's arrays and sizes, so the model's current results
  // are copied there first; it sees n variables and m rows and none of the added ones.
  copySolution(parent, w->modelCtx);
  ProblemData &p = parent->prob;
  // The 32-bit routine takes precedence when both are registered, and its result goes back to the
  // solver unchanged.
  if (parent->mip_node_callback) {
    auto *fn = reinterpret_cast<VPR_callback *>(parent->mip_node_callback);
    return fn(10, p.n, p.m, (int)p.nnzJ, (int)p.nnzH, p.x, p.lambda, &p.obj, p.c, nullptr, nullptr,
              nullptr, nullptr, w->userParams);
  }
  if (parent->mip_node_callback64) {
    auto *fn = reinterpret_cast<VPR_callback64 *>(parent->mip_node_callback64);
    return fn(10, p.n, p.m, p.nnzJ, p.nnzH, p.x, p.lambda, &p.obj, p.c, nullptr, nullptr, nullptr,
              nullptr, w->userParams);
  }
  return 0;
}

int modelPuts(const char *text, void *wrapper) {
  auto *w = static_cast<ModelEvalWrapper *>(wrapper);
  // The text is passed as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  if (w && text) vpr_printf(w->parent, "%s", text);
  return 0;
}
