// The tuner options file: lines naming an option and the values the tuner is to try.
#include "options/tuner_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "context/runtime.h"
#include "options/option_keywords.h"
#include "options/options_file.h"
#include "options/options_snapshot.h"

// ---------------------------------------------------------------------------------------------
// The tuning set
// ---------------------------------------------------------------------------------------------
void tuningSetAllocate(VPR_context *ctx) {
  TuningSet &t = ctx->tuning;
  // Returns with the contents untouched when all arrays are in place, so an existing tuning set
  // survives this call. A caller that wants an empty set has to call tuningSetClear itself, as
  // vprLoadTunerStream does.
  if (t.tunerValueCount && t.tunerStride && t.tunerValueType && t.tunerOptionName && t.tunerValues)
    return;
  // Each slot is tested on its own: if one allocation leaves through the error exit, the arrays
  // obtained so far stay in their slots and a later call requests only the missing ones.
  if (!t.tunerValueCount) vpr_malloc_long(ctx, &t.tunerValueCount, VPR_TUNER_MAX_OPTIONS);
  if (!t.tunerStride) vpr_malloc_long(ctx, &t.tunerStride, VPR_TUNER_MAX_OPTIONS);
  if (!t.tunerValueType) vpr_malloc_long(ctx, &t.tunerValueType, VPR_TUNER_MAX_OPTIONS);
  if (!t.tunerOptionName) vpr_malloc_typed(ctx, &t.tunerOptionName, VPR_TUNER_MAX_OPTIONS);
  if (!t.tunerValues) vpr_malloc_typed(ctx, &t.tunerValues, VPR_TUNER_MAX_OPTIONS);
  tuningSetClear(ctx);
}

// Resets the counters only. Old array entries may stay, since tunerNumOptions tells how many are
// valid. The combination count starts at 1 because appendTuningOption multiplies it by each value
// count.
void tuningSetClear(VPR_context *ctx) {
  TuningSet &t = ctx->tuning;
  t.tunerNumCombinations = 1;
  t.tunerNumOptions = 0;
  t.tunerMaxValues = 0;
  t.tunerAlgorithmTuned = 0;
}

// Leaves a combination count of 0, where tuningSetClear gives 1: there is no set any more, as
// opposed to a set without options.
void tuningSetFree(VPR_context *ctx) {
  TuningSet &t = ctx->tuning;
  vpr_free_long(&t.tunerValueCount);
  vpr_free_long(&t.tunerStride);
  vpr_free_long(&t.tunerValueType);
  vpr_free_typed(&t.tunerOptionName);
  vpr_free_typed(&t.tunerValues);
  t.tunerNumOptions = 0;
  t.tunerMaxValues = 0;
  t.tunerAlgorithmTuned = 0;
  t.tunerNumCombinations = 0;
}

// ---------------------------------------------------------------------------------------------
// Tuning options and the values tried when a line gives none (lo > hi: values must be given).
// ---------------------------------------------------------------------------------------------
namespace {

struct TuningOption {
  const char *keyword;
  // Inclusive, tried in steps of 1: the pair 1, 3 stands for the values 1, 2 and 3.
  int lo, hi;
};

// The order of the rows does not matter for the result: options enter the set in the order of the
// file's lines, with algorithm last.
const TuningOption kTuningOptions[] = {
    {"algorithm", 1, 4},
    {"bar_feasible", 0, 3}, {"bar_relaxcons", 0, 3}, {"act_lpalg", 0, 3},
    {"bar_initpt", 1, 3}, {"bar_switchrule", 1, 3}, {"act_lppenalty", 1, 3},
    {"act_lpsolver", 1, 3}, {"lpsolver", 1, 3}, {"act_qpalg", 1, 3},
    {"bar_murule", 1, 6},
    {"bar_penaltycons", 1, 2}, {"bar_penaltyrule", 1, 2},
    {"bar_refinement", 0, 1}, {"act_lppresolve", 0, 1}, {"bar_conic_enable", 0, 1},
    {"convex", 0, 1}, {"linsolver_inexact", 0, 1}, {"cg_precond", 0, 1}, {"presolve", 0, 1},
    {"scale", 0, 1},
    {"bar_switchobj", 0, 2}, {"act_parametric", 0, 2}, {"blasoption", 0, 2},
    {"honorbnds", 0, 2}, {"linesearch", 0, 2}, {"linsolver_ooc", 0, 2}, {"soc", 0, 2},
    {"linsolver", 0, 8},
    {"lmsize", 1, 100},
    {"bar_directinterval", 1, 0}, {"bar_feasmodetol", 1, 0}, {"bar_initmu", 1, 0},
    {"linesearch_maxtrials", 1, 0}, {"bar_maxcrossit", 1, 0}, {"bar_maxrefactor", 1, 0},
    {"delta", 1, 0}, {"feastol", 1, 0}, {"feastol_abs", 1, 0}, {"restarts", 1, 0},
    {"restarts_maxit", 1, 0}, {"cg_maxit", 1, 0}, {"cg_pmem", 1, 0}, {"cg_stoptol", 1, 0},
    {"objrange", 1, 0}, {"bndrange", 1, 0}, {"opttol", 1, 0}, {"opttol_abs", 1, 0},
    {"par_blasnumthreads", 1, 0}, {"par_lsnumthreads", 1, 0}, {"par_concurrent_evals", 1, 0},
    {"par_numthreads", 1, 0}, {"linsolver_pivottol", 1, 0}, {"presolve_tol", 1, 0},
    {"xtol", 1, 0},
};

const TuningOption *findTuningOption(const char *keyword) {
  for (const TuningOption &t : kTuningOptions)
    if (sameName(keyword, t.keyword)) return &t;
  return nullptr;
}

bool hasDefaultRange(const TuningOption &t) { return t.lo <= t.hi; }

// Number of values a tuner line lists. A line is cut into at most VPR_OPTIONS_MAX_TOKENS tokens,
// the last holding the rest of the line uncut; the values in that rest are counted too (up to a
// comment), although only its first one is read.
int listedValues(int count, const char *const *tokens) {
  // The first token is the keyword, so it is not counted.
  int listed = count - 1;
  if (count < VPR_OPTIONS_MAX_TOKENS) return listed;
  const char *p = tokens[count - 1];
  int words = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    // A # ends the count only at the start of a word; inside a word it is skipped with the other
    // characters.
    if (*p == '\0' || *p == '#') break;
    words++;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
  }
  // The last token was already counted as one value, so it is taken off before its words are
  // added. If the limit were 10 and the last token "5 6 7 # note", this gives 9 - 1 + 3 = 11.
  return listed - 1 + words;
}

// Appends one tuning option with its values; the product of the counts becomes -1 (and stays
// so) when it leaves the 64-bit range, which the tuner reports as too many combinations.
void appendTuningOption(VPR_context *ctx, const char *name, int64_t type, const double *values,
                        int count, bool countsForMaxValues) {
  TuningSet &t = ctx->tuning;
  const int k = t.tunerNumOptions;
  // Keeps k inside the per-option arrays.
  if (k >= VPR_TUNER_MAX_OPTIONS) return;
  if (count > VPR_TUNER_MAX_VALUES) count = VPR_TUNER_MAX_VALUES;
  snprintf(t.tunerOptionName[k], VPR_TUNER_NAME_SIZE, "%s", name);
  t.tunerValueCount[k] = count;
  // Stored before this option's own count is multiplied in. Counts of 3, 2 and 4 give strides 1, 3
  // and 6 and 24 combinations, so that a combination number c maps to value (c / stride) % count
  // of each option.
  t.tunerStride[k] = t.tunerNumCombinations;
  t.tunerValueType[k] = type;
  for (int j = 0; j < count; j++) t.tunerValues[k][j] = values[j];
  if (countsForMaxValues && count > t.tunerMaxValues) t.tunerMaxValues = count;
  int64_t product;
  // The test for less than 1 keeps an earlier -1 in place; without it a further count of 3 would
  // turn the mark into -3. Strides stored after an overflow are -1 too.
  if (t.tunerNumCombinations < 1 ||
      __builtin_mul_overflow(t.tunerNumCombinations, (int64_t)count, &product))
    product = -1;
  t.tunerNumCombinations = product;
  t.tunerNumOptions = k + 1;
}

}  // namespace

void tunerReadBegin(VPR_context *ctx, TunerReadState *state) {
  // Zeroing algorithmSeen makes tunerReadEnd do nothing unless an algorithm line turns up.
  memset(state, 0, sizeof *state);
  // Taken before the first line is read, so the lmsize rule does not depend on what reading does
  // to hessopt.
  state->hessoptAtOpen = ctx->opt.hessopt;
  tuningSetAllocate(ctx);
}

// Adds the option of one line to the set, or prints a message and leaves the set as it was.
// tokens[0] is the keyword and tokens[1] to tokens[count - 1] are its values. The values of
// algorithm are not added here but wait in state for tunerReadEnd.
void tunerAddLine(VPR_context *ctx, TunerReadState *state, int count, const char *const *tokens,
                  int kind) {
  const char *keyword = tokens[0];
  if (kind == KEYWORD_STRING) {
    vpr_printf(ctx, "Character type option '%s' defined in Tuner options file will be ignored.\n",
               keyword);
    return;
  }
  const TuningOption *opt = findTuningOption(keyword);
  if (!opt) {
    vpr_printf(ctx, "Vorpex Tuner ignoring option '%s', which is not a valid tuning option.\n",
               keyword);
    return;
  }
  const TuningSet &t = ctx->tuning;
  for (int k = 0; k < t.tunerNumOptions; k++) {
    if (sameName(t.tunerOptionName[k], keyword)) {
      vpr_printf(ctx,
                 "Tuning option '%s' has been set multiple times in the Tuner options file.\n",
                 keyword);
      vpr_printf(ctx, "Only the first setting will be used.\n");
      return;
    }
  }
  const int given = count - 1;
  // A bare keyword is accepted only with a default range: bar_murule alone stands for 1 to 6,
  // delta alone is refused.
  if (given == 0 && !hasDefaultRange(*opt)) {
    vpr_printf(ctx, "Vorpex Tuner ignoring option '%s', which has no tuning value settings.\n",
               keyword);
    return;
  }
  if (sameName(keyword, "lmsize") && state->hessoptAtOpen != 6) {
    vpr_printf(ctx,
               "Vorpex Tuner ignoring option '%s', which is only valid for the LBFGS Hessian "
               "option.\n",
               keyword);
    return;
  }

  double values[VPR_TUNER_MAX_VALUES];
  int n = 0;
  if (given > 0) {
    for (int i = 1; i < count && n < VPR_TUNER_MAX_VALUES; i++)
      values[n++] = strtod(tokens[i], nullptr);
  } else {
    // The widest default range, lmsize with 1 to 100, fills the array exactly.
    for (int v = opt->lo; v <= opt->hi && n < VPR_TUNER_MAX_VALUES; v++) values[n++] = v;
  }

  const int listed = listedValues(count, tokens);
  if (sameName(keyword, "algorithm")) {
    // Held aside until the end, where algorithm becomes the last tuning option.
    if (n > VPR_TUNER_ALGORITHM_SLOTS) {
      vpr_printf(ctx,
                 "WARNING: Tuner options file lists %d values for '%s'; only the first %d will "
                 "be used.\n",
                 listed, keyword, VPR_TUNER_ALGORITHM_SLOTS);
      n = VPR_TUNER_ALGORITHM_SLOTS;
    }
    state->algorithmSeen = 1;
    state->algorithmCount = n;
    for (int j = 0; j < n; j++) state->algorithmValues[j] = values[j];
    snprintf(state->algorithmName, sizeof state->algorithmName, "%s", keyword);
    return;
  }
  // A line holds at most VPR_OPTIONS_MAX_TOKENS - 1 values; the ones beyond are not tuned.
  if (given > 0 && listed > n)
    vpr_printf(ctx,
               "WARNING: Tuner options file lists %d values for '%s'; only the first %d will "
               "be used.\n",
               listed, keyword, n);
  // Type 2 marks double values and 1 integer ones; the last argument lets this count take part in
  // tunerMaxValues.
  appendTuningOption(ctx, keyword, kind == KEYWORD_DOUBLE ? 2 : 1, values, n, true);
}

void tunerReadEnd(VPR_context *ctx, TunerReadState *state) {
  if (!state->algorithmSeen) return;
  // Coming last gives algorithm the product of all other counts as its stride, so it changes
  // slowest as the combination number rises. The false keeps its count out of tunerMaxValues.
  appendTuningOption(ctx, state->algorithmName, 1, state->algorithmValues, state->algorithmCount,
                     false);
  ctx->tuning.tunerAlgorithmTuned = 1;
}

// ---------------------------------------------------------------------------------------------
// The public reader
// ---------------------------------------------------------------------------------------------
int vprLoadTunerStream(VPR_context *ctx, FILE *f, const char *path) {
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    tuningSetAllocate(ctx);
    // Needed because tuningSetAllocate does not empty arrays that are already there; without it
    // the new file would add to the options of an earlier one.
    tuningSetClear(ctx);
    OptionsRecord *saved = nullptr;
    try {
      storeOptions(ctx, &saved);
    } catch (...) {
      freeOptionsRecord(&saved);  // a partial record: nothing was changed yet, nothing to restore
      throw;
    }
    TunerReadState state;
    int unused = 0, rc;
    try {
      tunerReadBegin(ctx, &state);
      rc = readOptionsStream(ctx, f, OPTFILE_TUNER, &unused, &state);
      tunerReadEnd(ctx, &state);
    } catch (...) {
      copyOptions(ctx, saved);
      freeOptionsRecord(&saved);
      throw;
    }
    // The same restore as on the exception path, so the context's options come out as they went
    // in, whatever the reading did to them.
    copyOptions(ctx, saved);
    freeOptionsRecord(&saved);
    if (rc == VPR_RC_FILE_OPEN_FAILURE) {
      // A file that could not be read whole gives no tuning set.
      tuningSetClear(ctx);
      return rc;
    }
    // Has to follow the restore, which could otherwise replace the name again. A name that is
    // already set is kept.
    if (!ctx->opt.tuner_optionsfile) vpr_strdup(ctx, &ctx->opt.tuner_optionsfile, path);
    ctx->tunerFileLoaded = 1;
    // Even when a line failed, the options accepted from the other lines stay in the set.
    return rc ? VPR_RC_OPTION_INVALID : 0;
  });
}

extern "C" VPR_API int VPR_load_tuner_file(VPR_context_ptr ctx, const char *const filename) {
  if (vpr_magic_check(ctx, 0, "VPR_load_tuner_file")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->isSolving) {
    vpr_printf(ctx, "WARNING: Cannot call VPR_load_tuner_file while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // vprLoadTunerStream takes the mutex itself, so a call from a thread that already holds it is
  // turned away first.
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  if (!filename) return VPR_RC_NULL_ARGUMENT;
  // The restore of the options may replace tuner_optionsfile, which filename may point at.
  const std::string path(filename);
  std::unique_ptr<FILE, int (*)(FILE *)> f(openForReading(path.c_str()), fclose);
  if (!f) {
    vpr_printf(ctx, "WARNING: Vorpex could not open file '%s' for input.\n", path.c_str());
    return VPR_RC_FILE_OPEN_FAILURE;
  }
  const int rc = vprLoadTunerStream(ctx, f.get(), path.c_str());
  if (rc == VPR_RC_FILE_OPEN_FAILURE)
    vpr_printf(ctx, "WARNING: Vorpex could not read file '%s'.\n", path.c_str());
  return rc;
}
