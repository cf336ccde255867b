// Classic interface: registration of the caller's routines, the per-item problem setters with
// their common guard sequence, and the internal setters of the solve and the sub-context paths.
#include "api/classic_api.h"

#include <cmath>
#include <cstring>

#include "context/runtime.h"
#include "context/scoped_slot.h"

// ---------------------------------------------------------------------------------------------
// Callback registration: context test, then store. No lock and no state test, so a routine may
// be registered before the definition, between solves or from inside a user routine.
// ---------------------------------------------------------------------------------------------

// Stores fn into slot; a NULL fn clears the slot.
template <class Fn>
static int storeRoutine(VPR_context *ctx, const char *fname, Fn **slot, Fn *fn) {
  // The slot is written only after the context test has passed, so a refused registration changes
  // nothing. That is also why the callers may hand over a null slot address when ctx itself is
  // null.
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  *slot = fn;
  return 0;
}

// Stores fn into slot only when it is given: a NULL fn keeps the earlier routine.
template <class Fn>
static int storeRoutineIfGiven(VPR_context *ctx, const char *fname, Fn **slot, Fn *fn) {
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  // A NULL fn is still a successful call and returns 0, so these setters cannot be used to remove
  // a routine once it is registered.
  if (fn) *slot = fn;
  return 0;
}

// The same for the slots that the context keeps as untyped routine addresses.
template <class Fn>
static int storeUntypedIfGiven(VPR_context *ctx, const char *fname, void **slot, Fn *fn) {
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  // The cast drops the signature. Whoever calls through the slot must cast back to exactly the
  // type its setter accepted, for example VPR_callback64 for mip_node_callback64 but VPR_callback
  // for mip_node_callback.
  if (fn) *slot = reinterpret_cast<void *>(fn);
  return 0;
}

// The 32-bit and 64-bit forms have separate slots, and storing one does not clear the other.
// callbacksProvided accepts either as the function routine. The slot address is formed only for a
// non-null ctx because taking a member's address through a null pointer is undefined.
extern "C" VPR_API int VPR_set_func_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr) {
  return storeRoutine(ctx, "VPR_set_func_callback", ctx ? &ctx->func_callback : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_func_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr) {
  return storeRoutine(ctx, "VPR_set_func_callback64", ctx ? &ctx->func_callback64 : nullptr,
                      fnPtr);
}
extern "C" VPR_API int VPR_set_grad_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr) {
  return storeRoutine(ctx, "VPR_set_grad_callback", ctx ? &ctx->grad_callback : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_grad_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr) {
  return storeRoutine(ctx, "VPR_set_grad_callback64", ctx ? &ctx->grad_callback64 : nullptr,
                      fnPtr);
}
// Needed in one of its two widths when hessopt is 1 or 5; callbacksProvided then reports 0 if both
// slots are empty.
extern "C" VPR_API int VPR_set_hess_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr) {
  return storeRoutine(ctx, "VPR_set_hess_callback", ctx ? &ctx->hess_callback : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_hess_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr) {
  return storeRoutine(ctx, "VPR_set_hess_callback64", ctx ? &ctx->hess_callback64 : nullptr,
                      fnPtr);
}
// A residual routine also counts as the function routine in callbacksProvided, so a least-squares
// problem needs no func_callback. Mind the slot names: this family fills vnlsres and vnlsjac,
// while the _nvec setters below fill nlsres and nlsjac, one letter shorter.
extern "C" VPR_API int VPR_lsq_set_res_callback(VPR_context_ptr ctx,
                                                VPR_lsq_res_callback *const fnPtr) {
  return storeRoutine(ctx, "VPR_lsq_set_res_callback", ctx ? &ctx->vnlsres_callback : nullptr,
                      fnPtr);
}
extern "C" VPR_API int VPR_lsq_set_res_callback64(VPR_context_ptr ctx,
                                                  VPR_lsq_res_callback64 *const fnPtr) {
  return storeRoutine(ctx, "VPR_lsq_set_res_callback64",
                      ctx ? &ctx->vnlsres_callback64 : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_lsq_set_jac_callback(VPR_context_ptr ctx,
                                                VPR_lsq_res_callback *const fnPtr) {
  return storeRoutine(ctx, "VPR_lsq_set_jac_callback", ctx ? &ctx->vnlsjac_callback : nullptr,
                      fnPtr);
}
extern "C" VPR_API int VPR_lsq_set_jac_callback64(VPR_context_ptr ctx,
                                                  VPR_lsq_res_callback64 *const fnPtr) {
  return storeRoutine(ctx, "VPR_lsq_set_jac_callback64",
                      ctx ? &ctx->vnlsjac_callback64 : nullptr, fnPtr);
}
// The _nvec routines have their own type and their own slots, so registering one leaves a routine
// stored by VPR_lsq_set_res_callback in place.
extern "C" VPR_API int VPR_lsq_set_res_callback_nvec(VPR_context_ptr ctx,
                                                     VPR_lsq_res_callback_nvec *const fnPtr) {
  return storeRoutine(ctx, "VPR_lsq_set_res_callback_nvec",
                      ctx ? &ctx->nlsres_callback : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_lsq_set_jac_callback_nvec(VPR_context_ptr ctx,
                                                     VPR_lsq_res_callback_nvec *const fnPtr) {
  return storeRoutine(ctx, "VPR_lsq_set_jac_callback_nvec",
                      ctx ? &ctx->nlsjac_callback : nullptr, fnPtr);
}
// newpoint_callback and newpt_callback are two different slots with different signatures; this
// setter takes the general VPR_callback form, the next two take the dedicated new-point types.
extern "C" VPR_API int VPR_set_newpoint_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr) {
  return storeRoutineIfGiven(ctx, "VPR_set_newpoint_callback",
                             ctx ? &ctx->newpoint_callback : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_newpt_callback(VPR_context_ptr ctx,
                                              VPR_newpt_callback *const fnPtr) {
  return storeRoutineIfGiven(ctx, "VPR_set_newpt_callback", ctx ? &ctx->newpt_callback : nullptr,
                             fnPtr);
}
extern "C" VPR_API int VPR_set_newpt_callback64(VPR_context_ptr ctx,
                                                VPR_newpt_callback64 *const fnPtr) {
  return storeRoutineIfGiven(ctx, "VPR_set_newpt_callback64",
                             ctx ? &ctx->newpt_callback64 : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_mip_node_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr) {
  return storeUntypedIfGiven(ctx, "VPR_set_mip_node_callback",
                             ctx ? &ctx->mip_node_callback : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_mip_node_callback64(VPR_context_ptr ctx,
                                                   VPR_callback64 *const fnPtr) {
  return storeUntypedIfGiven(ctx, "VPR_set_mip_node_callback64",
                             ctx ? &ctx->mip_node_callback64 : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_ms_process_callback(VPR_context_ptr ctx,
                                                   VPR_callback *const fnPtr) {
  return storeUntypedIfGiven(ctx, "VPR_set_ms_process_callback",
                             ctx ? &ctx->ms_process_callback : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_ms_process_callback64(VPR_context_ptr ctx,
                                                     VPR_callback64 *const fnPtr) {
  return storeUntypedIfGiven(ctx, "VPR_set_ms_process_callback64",
                             ctx ? &ctx->ms_process_callback64 : nullptr, fnPtr);
}
extern "C" VPR_API int VPR_set_ms_initpt_callback(VPR_context_ptr ctx,
                                                  VPR_ms_initpt_callback *const fnPtr) {
  return storeUntypedIfGiven(ctx, "VPR_set_ms_initpt_callback",
                             ctx ? &ctx->ms_initpt_callback : nullptr, fnPtr);
}
// Goes through storeRoutine, so unlike the new-point setters a NULL here does remove the earlier
// output routine.
extern "C" VPR_API int VPR_set_puts_callback(VPR_context_ptr ctx, VPR_puts *const fnPtr) {
  return storeRoutine(ctx, "VPR_set_puts_callback", ctx ? &ctx->putsCallback : nullptr, fnPtr);
}

// ---------------------------------------------------------------------------------------------
// Per-item problem setters
// ---------------------------------------------------------------------------------------------

// Context test, unusable context, no problem defined, solving: in this order.
static int perItemGuard(VPR_context *ctx, const char *fname) {
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  // Silent refusal: a failed or repeated definition sets fatalError, and its own message has been
  // printed by then.
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  // The setters size their copies with the stored n, m and pair count, which mean nothing before a
  // definition has run.
  if (!ctx->problemDefined) {
    vpr_printf(ctx, "ERROR: Cannot call %s before VPR_init_problem/VPR_mip_init_problem.\n",
               fname);
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (ctx->isSolving) {
    vpr_printf(ctx, "ERROR: Cannot call %s while solving.\n", fname);
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // Has to come before runPerItemSetter takes the lock, so that a thread already holding this
  // context's mutex is turned away instead of trying to take it a second time.
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return 0;
}

// Runs a setter body under the mutex. The body stages what it allocates and commits at the
// end, so a failed call leaves the stored data as they were; running out of memory returns
// -503 and does not disturb the state of the last solve.
template <class F>
static int runPerItemSetter(VPR_context *ctx, const char *fname, F &&body) {
  int rc = perItemGuard(ctx, fname);
  if (rc) return rc;
  // Taken outside vpr_guard, so the mutex is still held while the saved state is put back below,
  // and it is released on the way out whether the body succeeded or failed.
  VprLock lock(ctx);
  // These two fields describe the last solve, which the caller may still want to query. They are
  // restored for every nonzero code of the body, for example a NULL name refused by VPR_set_names,
  // and not just for a failed allocation.
  const int32_t savedState = ctx->ps.solveState, savedCode = ctx->ps.returnCode;
  rc = vpr_guard(ctx, body);
  if (rc) {
    ctx->ps.solveState = savedState;
    ctx->ps.returnCode = savedCode;
  }
  return rc;
}

// Copies count values into a staged block (nothing for a NULL source or count <= 0).
static void stageDoubles(VPR_context *ctx, ScopedSlot<double> &staged, const double *src,
                         long long count) {
  // The staged slot stays empty here, which callers that post-process the copy must test with
  // get() before indexing it.
  if (!src || count <= 0) return;
  memcpy(staged.allocate(ctx, (uint64_t)count), src, (size_t)count * sizeof(double));
}

// An entry outside 0..2 does not fail the call. With the values 1, 3, 0 the second is reported and
// stored as VPR_HONORBNDS_NO, the others are kept, and the result is still 0.
extern "C" VPR_API int VPR_set_honorbnds(VPR_context_ptr ctx, const int *const honorBnds) {
  return runPerItemSetter(ctx, "VPR_set_honorbnds", [&] {
    ProblemData &p = ctx->prob;
    ScopedSlot<int32_t> staged;
    if (honorBnds) {
      int32_t *v = staged.allocate(ctx, (uint64_t)p.n);
      for (int i = 0; i < p.n; i++) {
        v[i] = honorBnds[i];
        if (v[i] < 0 || v[i] > 2) {
          vpr_printf(ctx, "ERROR: A bad honorbnds value was specified for variable %d.\n", i);
          vpr_printf(ctx, "       This variable will be marked as VPR_HONORBNDS_NO.\n");
          v[i] = VPR_HONORBNDS_NO;
        }
      }
    }
    commitSlot(&p.honorBnds, staged);
    // Records that the setter was called, not that a list exists: it becomes 1 for a NULL argument
    // as well.
    p.honorBndsSet = 1;
    return 0;
  });
}

extern "C" VPR_API int VPR_set_linearvars(VPR_context_ptr ctx, const int *const linearVars) {
  return runPerItemSetter(ctx, "VPR_set_linearvars", [&] {
    ProblemData &p = ctx->prob;
    ScopedSlot<int32_t> staged;
    if (linearVars) {
      int32_t *v = staged.allocate(ctx, (uint64_t)p.n);
      // Entries are tested first and overridden second, so on a least-squares context a bad value
      // is still reported although each entry ends as VPR_LINEARVAR_NO anyway. A bad value never
      // fails the call.
      for (int i = 0; i < p.n; i++) {
        v[i] = linearVars[i];
        if (v[i] < 0 || v[i] > 1) {
          vpr_printf(ctx, "ERROR: A bad variable type value was specified for variable %d.\n", i);
          vpr_printf(ctx, "       This variable will be marked as VPR_LINEARVAR_NO.\n");
          v[i] = VPR_LINEARVAR_NO;
        }
        // The residual form of a least-squares problem has no linear variables.
        if (ctx->isLsq) v[i] = VPR_LINEARVAR_NO;
      }
    }
    commitSlot(&p.linearVars, staged);
    p.linearVarsSet = 1;
    return 0;
  });
}

extern "C" VPR_API int VPR_set_obj_scaling(VPR_context_ptr ctx, const double objScaleFactor) {
  // Nothing is allocated, so there is nothing to stage; the guard sequence and the lock are the
  // reason for going through the common runner.
  return runPerItemSetter(ctx, "VPR_set_obj_scaling", [&] {
    ctx->prob.objScaleSet = 1;
    ctx->prob.objScaleFactor = objScaleFactor;
    return 0;
  });
}

// An owned table of names staged for VPR_set_names; every buffer has the length of the longest
// name + 1. Freed at scope end unless released.
class StagedNames {
 public:
  // Covers a build that stops half way and a table that was built but never committed. After
  // release the table pointer is null and nothing is freed, because ownership has moved to the
  // problem data.
  ~StagedNames() {
    if (!table_) return;
    for (int i = 0; i < count_; i++) vpr_free_char(&table_[i]);
    vpr_free_typed(&table_);
  }
  void build(VPR_context *ctx, char *const *names, int count) {
    if (!names || count <= 0) return;
    size_t longest = 0;
    // strlen on a NULL entry would crash, so checkNameList must have accepted the list before
    // build runs. For the names x and alpha the longest is 5, and both buffers get 6 bytes.
    for (int i = 0; i < count; i++) longest = strlen(names[i]) > longest ? strlen(names[i]) : longest;
    vpr_malloc_typed(ctx, &table_, (uint64_t)count);
    // Set only once the table itself exists, so the destructor never walks entries of a table that
    // was not allocated.
    count_ = count;
    for (int i = 0; i < count; i++) {
      vpr_malloc_char(ctx, &table_[i], longest + 1);
      memcpy(table_[i], names[i], strlen(names[i]) + 1);
    }
  }
  bool built() const { return table_ != nullptr; }
  char **release() {
    char **t = table_;
    table_ = nullptr;
    count_ = 0;
    return t;
  }

 private:
  char **table_ = nullptr;
  int count_ = 0;
};

static void replaceNameTable(char ***slot, int count, StagedNames &staged) {
  // count has to be the length of the old table as well as the new one. That holds because
  // VPR_set_names passes p.n or p.m both here and to build, and a context accepts only one
  // definition.
  if (*slot) {
    for (int i = 0; i < count; i++) vpr_free_char(&(*slot)[i]);
    vpr_free_typed(slot);
  }
  *slot = staged.release();
}

// A NULL entry in a name list has no text to copy: the call is refused before anything changes.
static int checkNameList(VPR_context *ctx, char *const *names, int count, const char *kind,
                         char prefix) {
  if (!names) return 0;
  for (int i = 0; i < count; i++) {
    if (!names[i]) {
      // Kind and prefix make the text readable for both lists, for example "variable x[3]" or
      // "constraint c[0]".
      vpr_printf(ctx, "ERROR: VPR_set_names given a NULL name for %s %c[%d].\n", kind, prefix, i);
      return VPR_RC_NULL_ARGUMENT;
    }
  }
  return 0;
}

extern "C" VPR_API int VPR_set_names(VPR_context_ptr ctx, const char *const objName,
                                     char *const xNames[], char *const cNames[]) {
  return runPerItemSetter(ctx, "VPR_set_names", [&] {
    ProblemData &p = ctx->prob;
    // Both lists are checked before anything is staged, so a NULL constraint name also keeps the
    // variable names of the same call from being stored.
    int rc = checkNameList(ctx, xNames, p.n, "variable", 'x');
    if (!rc) rc = checkNameList(ctx, cNames, p.m, "constraint", 'c');
    if (rc) return rc;
    ScopedSlot<char> obj;
    if (objName) {
      const size_t len = strlen(objName);
      memcpy(obj.allocate(ctx, len + 1), objName, len + 1);
    }
    // Both tables are completed before the first commit. If building cons runs out of memory, the
    // destructors free vars and the staged objective name, and the stored names remain as they
    // were.
    StagedNames vars, cons;
    vars.build(ctx, xNames, p.n);
    cons.build(ctx, cNames, p.m);
    // An omitted argument leaves its stored names alone, so the objective, variable and constraint
    // names can be supplied in separate calls.
    if (objName) commitSlot(&p.objName, obj);
    if (xNames) replaceNameTable(&p.xNames, p.n, vars);
    if (cNames) replaceNameTable(&p.cNames, p.m, cons);
    p.namesSet = 1;
    return 0;
  });
}

extern "C" VPR_API int VPR_set_con_scalings(VPR_context_ptr ctx,
                                            const double *const cScaleFactors,
                                            const double *const ccScaleFactors) {
  return runPerItemSetter(ctx, "VPR_set_con_scalings", [&] {
    ProblemData &p = ctx->prob;
    ScopedSlot<double> cons, pairs;
    stageDoubles(ctx, cons, cScaleFactors, p.m);
    // The pair count is 0 directly after a definition. Factors given before the complementarity
    // pairs have been set are therefore not copied; the pairs must come first.
    stageDoubles(ctx, pairs, ccScaleFactors, p.numCompCons);
    commitSlot(&p.cScaleFactors, cons);
    commitSlot(&p.ccScaleFactors, pairs);
    p.conScalingsSet = 1;
    return 0;
  });
}

// Factors and centers are repaired on the staged copies, never in the caller's arrays. The factors
// 2.0, 0.0 and NaN become 2.0, then 1.0 without a message, then 1.0 with a warning.
extern "C" VPR_API int VPR_set_var_scalings(VPR_context_ptr ctx,
                                            const double *const xScaleFactors,
                                            const double *const xScaleCenters) {
  return runPerItemSetter(ctx, "VPR_set_var_scalings", [&] {
    ProblemData &p = ctx->prob;
    ScopedSlot<double> factors, centers;
    // With user Hessian-vector products the variables are never scaled.
    if (ctx->opt.hessopt != VPR_HESSOPT_PRODUCT) {
      stageDoubles(ctx, factors, xScaleFactors, p.n);
      for (int i = 0; factors.get() && i < p.n; i++) {
        double &f = factors.get()[i];
        // Zero, negative values and minus infinity are replaced silently here. A NaN fails this
        // comparison and so reaches the isnormal test below.
        if (f <= 0.0) {
          f = 1.0;
        } else if (!std::isnormal(f)) {
          // NaN, infinite or subnormal: dividing by it (or by its reciprocal) gives no number.
          vpr_printf(ctx, "WARNING: Scaling factor of variable %d is not a usable number; 1.0 is used.\n", i);
          f = 1.0;
        }
      }
    }
    // Centers are copied whatever hessopt is, unlike the factors above, and a NaN or infinite
    // center becomes 0.0 because no shift by it could give a finite value.
    stageDoubles(ctx, centers, xScaleCenters, p.n);
    for (int i = 0; centers.get() && i < p.n; i++) {
      double &c = centers.get()[i];
      if (!std::isfinite(c)) {
        vpr_printf(ctx, "WARNING: Scaling center of variable %d is not a finite number; 0.0 is used.\n", i);
        c = 0.0;
      }
    }
    commitSlot(&p.xScaleFactors, factors);
    commitSlot(&p.xScaleCenters, centers);
    p.varScalingsSet = 1;
    return 0;
  });
}

extern "C" VPR_API int VPR_set_feastols(VPR_context_ptr ctx, const double *const cFeasTols,
                                        const double *const xFeasTols,
                                        const double *const ccFeasTols) {
  // Each list has its own length: m constraints, n variables and the number of complementarity
  // pairs. As with the scalings, pair tolerances are copied only once pairs exist.
  return runPerItemSetter(ctx, "VPR_set_feastols", [&] {
    ProblemData &p = ctx->prob;
    ScopedSlot<double> cons, vars, pairs;
    stageDoubles(ctx, cons, cFeasTols, p.m);
    stageDoubles(ctx, vars, xFeasTols, p.n);
    stageDoubles(ctx, pairs, ccFeasTols, p.numCompCons);
    commitSlot(&p.cFeasTols, cons);
    commitSlot(&p.xFeasTols, vars);
    commitSlot(&p.ccFeasTols, pairs);
    p.feasTolsSet = 1;
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// Internal setters
// ---------------------------------------------------------------------------------------------

void setHonorBnds(VPR_context *ctx) {
  ProblemData &p = ctx->prob;
  const int32_t option = ctx->opt.honorbnds;
  // An option value outside 0..2 counts as 0, so the list filled below never holds a code the scan
  // further down does not know.
  const int32_t v = (option >= 0 && option <= 2) ? option : 0;
  ctx->honorbndsInUse = v;
  // With no list, each variable gets the option's value, and the value in use is already right
  // from the line above. With a list, the option plays no part and the scan decides.
  if (!p.honorBnds) {
    vpr_malloc_int(ctx, &p.honorBnds, (uint64_t)p.n);
    for (int i = 0; i < p.n; i++) p.honorBnds[i] = v;
    return;
  }
  // 1 when any variable always honours its bounds, else 2 when any honours them at the start.
  int32_t inUse = 0;
  // ALWAYS outranks INITPT wherever it stands, so the scan can stop at the first one but must go
  // on after an INITPT. The list 0, 2, 1 gives 1, the list 0, 2, 0 gives 2, and a list of zeros
  // gives 0.
  for (int i = 0; i < p.n; i++) {
    if (p.honorBnds[i] == VPR_HONORBNDS_ALWAYS) {
      inUse = VPR_HONORBNDS_ALWAYS;
      break;
    }
    if (p.honorBnds[i] == VPR_HONORBNDS_INITPT) inUse = VPR_HONORBNDS_INITPT;
  }
  ctx->honorbndsInUse = inUse;
}

void VPR_setWarmStart(VPR_context *ctx, int mode) {
  VprLock lock(ctx);
  ctx->warmStart = mode;
}

void VPR_set_mpecslackvar(VPR_context *ctx, int index, int flag) {
  ProblemData &p = ctx->prob;
  // A bad index is ignored without a code. The test comes before the allocation so that such a
  // call does not create the list either.
  if (index < 0 || index >= p.n) return;
  if (!p.mpecSlackVar) vpr_malloc_int(ctx, &p.mpecSlackVar, (uint64_t)p.n);
  // Integer and binary variables are never slacks of a pair.
  if (!p.xTypes || p.xTypes[index] == VPR_VARTYPE_CONTINUOUS) {
    // Any nonzero flag is stored as 1. A request for an integer or binary variable leaves its
    // entry unchanged rather than clearing it.
    p.mpecSlackVar[index] = flag ? 1 : 0;
  }
}

void VPR_setFinDiffBnds(VPR_context *ctx, const double *lo, const double *up) {
  ProblemData &p = ctx->prob;
  // Copies into lists made by the definition and never creates them. Each source must hold n
  // values, and a side whose list does not exist is skipped silently.
  if (lo && p.findiffLoBnds) memcpy(p.findiffLoBnds, lo, (size_t)p.n * sizeof(double));
  if (up && p.findiffUpBnds) memcpy(p.findiffUpBnds, up, (size_t)p.n * sizeof(double));
}

int VPR_setVarStatus(VPR_context *ctx, int index, int value) {
  if (vpr_magic_check(ctx, 0, "VPR_setVarStatus")) return VPR_RC_CONTEXT_INVALID;
  if (index < 0 || index >= ctx->prob.n) return VPR_RC_VARIABLE_INDEX_INVALID;
  // Returns 0 even when the status array does not exist, in which case nothing is stored; the
  // getter reports that same situation as an invalid index.
  if (ctx->prob.varStatus) ctx->prob.varStatus[index] = value;
  return 0;
}

int VPR_setConStatus(VPR_context *ctx, int index, int value) {
  if (vpr_magic_check(ctx, 0, "VPR_setConStatus")) return VPR_RC_CONTEXT_INVALID;
  if (index < 0 || index >= ctx->prob.m) return VPR_RC_CONSTRAINT_INDEX_INVALID;
  if (ctx->prob.conStatus) ctx->prob.conStatus[index] = value;
  return 0;
}

int VPR_getVarStatus(VPR_context *ctx, int index) {
  if (vpr_magic_check(ctx, 0, "VPR_getVarStatus")) return VPR_RC_CONTEXT_INVALID;
  // The status and the error codes share the return value, so a caller has to tell the negative
  // codes apart from statuses by itself. The missing array is tested along with the index because
  // there is then nothing to read.
  if (!ctx->prob.varStatus || index < 0 || index >= ctx->prob.n) {
    return VPR_RC_VARIABLE_INDEX_INVALID;
  }
  return ctx->prob.varStatus[index];
}

int VPR_getConStatus(VPR_context *ctx, int index) {
  if (vpr_magic_check(ctx, 0, "VPR_getConStatus")) return VPR_RC_CONTEXT_INVALID;
  if (!ctx->prob.conStatus || index < 0 || index >= ctx->prob.m) {
    return VPR_RC_CONSTRAINT_INDEX_INVALID;
  }
  return ctx->prob.conStatus[index];
}

int callbacksProvided(VPR_context *ctx) {
  // Must come first: a model-building context has no classic routines to look for, and the tests
  // below would refuse it.
  if (ctx->isModelApi) return 1;
  const bool func = ctx->func_callback || ctx->nlsres_callback || ctx->func_callback64 ||
                    ctx->vnlsres_callback || ctx->vnlsres_callback64;
  if (!func) return 0;
  const int g = ctx->opt.gradopt, h = ctx->opt.hessopt;
  // gradopt 1, 4 and 5 need a gradient routine from the caller. Any gradient or residual Jacobian
  // slot satisfies the test, so gradopt 1 with just a residual routine registered gives 0.
  const bool userGrad = g == 1 || g == 4 || g == 5;
  const bool grad = ctx->grad_callback || ctx->grad_callback64 || ctx->nlsjac_callback ||
                    ctx->vnlsjac_callback || ctx->vnlsjac_callback64;
  if (userGrad && !grad) return 0;
  if ((h == 1 || h == 5) && !ctx->hess_callback && !ctx->hess_callback64) return 0;
  // This mode works on residuals, so a plain function or gradient routine is not enough: a
  // residual routine is required, and with user gradients a residual Jacobian routine too.
  // func_callback and grad_callback alone pass the earlier tests and fail here.
  if (h == 7) {
    if (!ctx->nlsres_callback && !ctx->vnlsres_callback && !ctx->vnlsres_callback64) return 0;
    if (userGrad && !ctx->nlsjac_callback && !ctx->vnlsjac_callback && !ctx->vnlsjac_callback64)
      return 0;
  }
  return 1;
}
