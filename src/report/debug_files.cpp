// Developer debug files of the interior-point and active-set methods.
#include "report/debug_files.h"

#include <cmath>
#include <cstring>

#include "context/runtime.h"

// Keeps a set of text tables for each of two methods, held in a record hung on ctx->ps. An open
// function allocates the record and opens its files, a head function writes the titles and any
// starting rows, an iteration function adds a row to each table from the debug values and counters
// in the context, and a close function writes the final profile before closing. The release
// functions close and free without a profile. The head, iteration and final functions do not test
// their streams, so they need an open that succeeded with the files wanted.
static const char *const kRuleDash39 = "---------------------------------------\n";

// Both the open and the close functions ask this, so the two options must keep their values in
// between: if they changed, the close function would return early and leave the record to the
// release function.
static bool debugFilesWanted(const VPR_context *ctx) {
  return ctx->opt.debug == 1 && ctx->opt.outlev > 0;
}

// Opens the named files into the given members in order; -505 at the first failure.
static int openFamily(VPR_context *ctx, FILE **members[], const char *const names[], int count) {
  // The names and members arrays run in parallel, so a skipped member still uses up its name.
  // Files opened before a failure stay open in the record, where the release function finds and
  // closes them.
  for (int k = 0; k < count; k++) {
    if (!members[k]) continue;  // a member this run does not use
    *members[k] = openOutputFile(ctx, names[k], 1, -1);
    if (!*members[k]) {
      // The caller learns of the failure twice: through this code in the context and through the 0
      // returned, which the open functions pass on.
      ctx->ps.returnCode = VPR_RC_FILE_OPEN_FAILURE;
      return 0;
    }
  }
  return 1;
}

// Returns 1 also when no files are wanted, as that is no failure; no record is allocated then. A 0
// means that a file could not be opened and that the record still exists.
int openBarrierDebugFiles(VPR_context *ctx) {
  if (!debugFilesWanted(ctx)) return 1;
  vpr_malloc_typed(ctx, &ctx->ps.barDebugFiles, 1);
  BarrierDebugFiles *r = ctx->ps.barDebugFiles;
  static const char *const names[] = {"vdbg_summIP.log",   "vdbg_stepIP.log",
                                      "vdbg_barrierIP.log", "vdbg_normalIP.log",
                                      "vdbg_tangIP.log",   "vdbg_directIP.log",
                                      "vdbg_profileIP.log"};
  // Must match names entry by entry, with the count 7 passed below. The direct file is opened only
  // when algorithmInUse is 1; the null entry makes openFamily leave r->direct as it was, and the
  // close functions later test that member, so the record has to start with null streams.
  FILE **members[] = {&r->summary, &r->step,  &r->barrier, &r->normal,
                      &r->tang,    ctx->algorithmInUse == 1 ? &r->direct : nullptr,
                      &r->profile};
  if (!openFamily(ctx, members, names, 7)) return 0;
  // Build details go to the profile file right away; the rest of that file is written by
  // printDebugFinalBar when the files are closed.
  printBuildInfo(r->profile);
  return 1;
}

// Works as openBarrierDebugFiles does, with the same meaning of the result, but all six files are
// opened whichever algorithm is in use.
int openSlqpDebugFiles(VPR_context *ctx) {
  if (!debugFilesWanted(ctx)) return 1;
  vpr_malloc_typed(ctx, &ctx->ps.slqpDebugFiles, 1);
  SlqpDebugFiles *r = ctx->ps.slqpDebugFiles;
  static const char *const names[] = {"vdbg_summAS.log", "vdbg_stepAS.log",   "vdbg_lpAS.log",
                                      "vdbg_eqpAS.log",  "vdbg_actsetAS.log", "vdbg_profileAS.log"};
  // Same order as names, and the count 6 below covers both arrays; a new table needs an entry in
  // each, a larger count, and an entry in the member lists of the close and release functions.
  FILE **members[] = {&r->summary, &r->step, &r->lp, &r->eqp, &r->actset, &r->profile};
  if (!openFamily(ctx, members, names, 6)) return 0;
  printBuildInfo(r->profile);
  return 1;
}

// Takes the address of the member so that it can be cleared: a stream that was never opened or is
// already closed is null and is passed over.
static void closeStream(FILE **f) {
  if (*f) {
    fclose(*f);
    *f = nullptr;
  }
}

// The regular end of the tables. Without wanted files or without a record it does nothing.
void closeBarrierDebugFiles(VPR_context *ctx) {
  BarrierDebugFiles *r = ctx->ps.barDebugFiles;
  if (!debugFilesWanted(ctx) || !r) return;
  // Has to come before the streams are closed, as it writes the timings and counters into the
  // profile file. After a failed open the profile may be missing, and the block is then left out.
  if (r->profile) printDebugFinalBar(ctx, r);
  FILE **members[] = {&r->summary, &r->step, &r->barrier, &r->normal, &r->tang, &r->direct,
                      &r->profile};
  for (FILE **f : members) closeStream(f);
  vpr_free_typed(&ctx->ps.barDebugFiles);
}

void closeSlqpDebugFiles(VPR_context *ctx) {
  SlqpDebugFiles *r = ctx->ps.slqpDebugFiles;
  if (!debugFilesWanted(ctx) || !r) return;
  // The active-set summary writes to two files, the profile and the end of the LP table, so both
  // must be open.
  if (r->profile && r->lp) printDebugFinalAS(ctx, r);
  FILE **members[] = {&r->summary, &r->step, &r->lp, &r->eqp, &r->actset, &r->profile};
  for (FILE **f : members) closeStream(f);
  vpr_free_typed(&ctx->ps.slqpDebugFiles);
}

// Frees whatever is left, for instance after an open that failed halfway. Unlike
// closeBarrierDebugFiles it does not ask for the debug options and prints no final profile, so it
// depends only on the record being there.
void releaseBarrierDebugFiles(VPR_context *ctx) {
  BarrierDebugFiles *r = ctx->ps.barDebugFiles;
  if (!r) return;
  FILE **members[] = {&r->summary, &r->step, &r->barrier, &r->normal, &r->tang, &r->direct,
                      &r->profile};
  for (FILE **f : members) closeStream(f);
  vpr_free_typed(&ctx->ps.barDebugFiles);
}

// The active-set counterpart: streams that are open get closed, null ones are skipped, and the
// record is freed without the closing totals.
void releaseSlqpDebugFiles(VPR_context *ctx) {
  SlqpDebugFiles *r = ctx->ps.slqpDebugFiles;
  if (!r) return;
  FILE **members[] = {&r->summary, &r->step, &r->lp, &r->eqp, &r->actset, &r->profile};
  for (FILE **f : members) closeStream(f);
  vpr_free_typed(&ctx->ps.slqpDebugFiles);
}

// The platform the library is built for.
#if defined(__APPLE__)
static const char *const kBuildPlatform = "macOS";
#elif defined(_WIN32)
static const char *const kBuildPlatform = "Windows";
#else
static const char *const kBuildPlatform = "Linux";
#endif

// The date is that of the compilation of this source file, as __DATE__ is replaced by the
// preprocessor; a build that does not recompile this file keeps the old date.
void printBuildInfo(FILE *stream) {
  // Accepts a null stream, so callers may pass a member without testing it.
  if (!stream) return;
#if defined(__clang__)
  // Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
  // gcc.
  fprintf(stream, "Built %s for %s, %s %d.%d\n", __DATE__, kBuildPlatform, "clang", __clang_major__,
          __clang_minor__);
#elif defined(__GNUC__)
  fprintf(stream, "Built %s for %s, %s %d.%d\n", __DATE__, kBuildPlatform, "gcc", __GNUC__,
          __GNUC_MINOR__);
#else
  fprintf(stream, "Built %s for %s, %s %d.%d\n", __DATE__, kBuildPlatform, "unknown compiler", 0, 0);
#endif
  fflush(stream);
}

// ---------------------------------------------------------------------------------------------
// Shared pieces of the tables
// ---------------------------------------------------------------------------------------------
static void releaseText(char *buf) { VPR_get_release(14, buf); }

// Resident memory of the process in whole megabytes (printed with a size_t format).
static size_t residentMegabytes() { return (size_t)(MemoryUsageGetCurrentRSS() / 1000000u); }

// Turns an internal objective back into the user's terms: first the scaling is divided out, then
// the sign is flipped when objGoal is 1. The objective's factor is the entry at index mInternal of
// scaleFactors. With a factor of 10 and objGoal 1, an internal value of 50 is shown as -5.
static double tableObjective(VPR_context *ctx, double objective) {
  if (ctx->opt.scale != 0 && ctx->tr.scaleFactors) objective /= ctx->tr.scaleFactors[ctx->tr.mInternal];
  if (ctx->prob.objGoal == 1) objective = -objective;
  return objective;
}

// The texts are four characters long to fill the %4s column of the tangential and EQP tables. Code
// 7 has no text of its own and falls to the default, like any value outside the list.
static const char *cgCode(int code) {
  switch (code) {
    case 1: return "ZERO";
    case 2: return "EXCT";
    case 3: return "NCRV";
    case 4: return "TRGN";
    case 5: return "MXIT";
    case 6: return "ILCD";
    case 8: return "MXTM";
    default: return "UNKN";
  }
}

static const char *normalStepCode(int code) {
  static const char *const codes[] = {"ZERO", "Z-  ", "C   ", "Ccut", "C-  ",
                                      "I   ", "Icut", "N   ", "Ncut", "Ntr "};
  // Codes count from 1 while the array counts from 0: code 1 gives "ZERO" and code 8 gives "N   ".
  // The range test keeps 0 and values above 10 from reading outside the array. The padding to four
  // characters keeps short codes at the left of their column.
  return (code >= 1 && code <= 10) ? codes[code - 1] : "UNKN";
}

// The same type number reads differently depending on useQP: type 2 is "DCHY " with it and "CGCHY"
// without. Types 5 and 6 have a text only with useQP set, where 6 shares that of 4.
static const char *activeSetStepCode(int useQP, int type) {
  if (useQP) {
    switch (type) {
      case 1: return "DNWT ";
      case 2: return "DCHY ";
      case 3: return "DSOC ";
      case 4:
      case 6: return "DLS  ";
      case 5: return "DIQP ";
      default: return "UNK  ";
    }
  }
  switch (type) {
    case 1: return "CGNWT";
    case 2: return "CGCHY";
    case 3: return "CGSOC";
    case 4: return "CGLS ";
    default: return "UNK  ";
  }
}

// Both branches fill ten columns, eight for the number and two blanks, so the rest of the row
// stays aligned. Only accepted rows carry a number, which makes rejected and failed trials easy to
// spot in the table.
static void prefix(FILE *f, bool accepted, int iteration) {
  if (accepted)
    fprintf(f, "%8d  ", iteration);
  else
    fputs("          ", f);
}

// The tables repeat their header whenever the minor iteration count is a multiple of 20 (0
// included) and the log shows every iteration.
static bool repeatHeader(VPR_context *ctx) {
  // A log at level 1 or 2 keeps just the titles written by the head function. Above that, minor
  // counts 0, 20, 40 and so on bring them back.
  return ctx->opt.outlev > 2 && ctx->counters[SC_numMinorIters] % 20 == 0;
}

// ---------------------------------------------------------------------------------------------
// Interior-point tables
// ---------------------------------------------------------------------------------------------
static void headerBarSummary(FILE *f) {
  // Titles and dashes are each written in two pieces that join into one line. The dashes show the
  // column widths used by the row formats in printDebugHeadBar and printDebugIterBar, so a changed
  // width has to be changed in all of these.
  fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp     minComp   maxComp   aveComp", f);
  fputs("  maxLmbda  minLmb_g  minSlack/ maxSlack   CGits      mu    Memory", f);
  fputs("\n", f);
  fputs("--------  --- ------------- --------- --------- --------- --------- --------- ---------", f);
  fputs(" --------- --------- ---------/--------- -------- --------- ------", f);
  fputs("\n", f);
}

static void headerBarStep(FILE *f) {
  fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp  ", f);
  // The second half starts with the trust-region and step columns; in a row, the places under
  // ||v||, ||Zu|| and ||SOC|| may hold dashes instead of numbers, at the same width.
  fputs("    Delta   ||step||    ||v||    ||Zu||    ||SOC||   alphaS    alphaLS #bk   pertH   regKKT  regAUG\n", f);
  fputs("--------  --- ------------- --------- --------- ---------", f);
  fputs(" --------- --------- --------- --------- --------- --------- --------- ---  ------- ------- -------\n", f);
}

static void headerBarBarrier(FILE *f) {
  fputs("                 Barrier      Barrier   Barrier   Barrier\n", f);
  fputs("  Iter    Res   Objective    PrimFeas  DualFeas     Comp ", f);
  fputs("   pi_obj    pi_con    nu_low      nu       a_red     a_cred      p_red     p_cred       mu      penErr\n", f);
  fputs("--------  --- ------------- --------- --------- ---------", f);
  fputs(" --------- --------- --------- --------- ---------- ---------- ---------- ---------- --------- ---------\n", f);
}

static void headerBarNormal(FILE *f) {
  fputs("  Iter    Res    ||v||    ||vC||    ||vI||    ||vN||     cred     ||c||  ||c+Av|| type\n", f);
  fputs("--------  --- --------- --------- --------- --------- --------- -------- -------- ----\n", f);
}

static void headerBarTang(FILE *f) {
  fputs("                 Barrier      Barrier\n", f);
  fputs("  Iter    Res   Objective    PrimFeas    CGits type\n", f);
  fputs("--------  --- ------------- --------- -------- ----\n", f);
}

// Writes the titles and the starting row of five tables. No step has been tried yet, so the Res
// column holds dashes and columns without a value are left blank with tabs and spaces. The summary
// and step tables show the objective in the user's terms, the barrier and tangential tables the
// barrier objective as it is passed in.
void printDebugHeadBar(VPR_context *ctx, BarrierDebugFiles *rec, int rowCount, int iteration,
                       const double *rows, double objective, double feasError, double mu,
                       double delta, double nu, double barrierObjective) {
  char rel[15];
  releaseText(rel);
  double maxRow = 0.0;
  // Takes the largest absolute value: rows -3 and 2 give 3. A null array or a count of 0 leaves 0.
  // As fmax returns the other operand when one is NaN, a NaN row does not change the maximum.
  for (int i = 0; rows && i < rowCount; i++) maxRow = fmax(maxRow, fabs(rows[i]));
  const double obj = tableObjective(ctx, objective);
  const double penErr = ctx->ps.barDbg.penErr;
  fprintf(rec->summary, "%s (Barrier Algorithm)\nSummary information\n\n", rel);
  headerBarSummary(rec->summary);
  fprintf(rec->summary, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t\t\t\t         %9.2e ", iteration,
          obj, feasError, mu);
  fprintf(rec->summary, "%6zu\n", residentMegabytes());
  fprintf(rec->step, "%s (Barrier Algorithm)\nStep information\n\n", rel);
  headerBarStep(rec->step);
  fprintf(rec->step, "%8d  --- %13.5e %9.2e                     %9.2e\n", iteration, obj, feasError,
          delta);
  fprintf(rec->barrier, "%s (Barrier Algorithm)\nBarrier subproblem information\n\n", rel);
  headerBarBarrier(rec->barrier);
  fprintf(rec->barrier,
          "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t        %9.2e \t\t\t\t              %9.2e %9.2e\n",
          iteration, barrierObjective, maxRow, nu, mu, penErr);
  fprintf(rec->normal, "%s (Barrier Algorithm)\nNormal subproblem information\n\n", rel);
  headerBarNormal(rec->normal);
  fprintf(rec->normal, "%8d  ---\n", iteration);
  fprintf(rec->tang, "%s (Barrier Algorithm)\nTangential subproblem information\n\n", rel);
  headerBarTang(rec->tang);
  fprintf(rec->tang, "%8d  --- %13.5e %9.2e\n", iteration, barrierObjective, maxRow);
  FILE *all[] = {rec->summary, rec->step, rec->barrier, rec->normal, rec->tang};
  // Flushing after each block leaves the tables readable up to the last finished iteration if the
  // run is stopped or crashes. The direct and profile streams are not written here and so are not
  // in the list.
  for (FILE *f : all) fflush(f);
}

void printDebugIterBar(VPR_context *ctx, BarrierDebugFiles *rec) {
  const BarrierDebugValues &v = ctx->ps.barDbg;
  // Results 1 and 4 both count as accepted and 2 as rejected; any other value is shown as Err,
  // with the iteration number left blank as for a rejected step.
  const bool accepted = v.stepResult == 1 || v.stepResult == 4;
  const char *res = accepted ? "Acc" : (v.stepResult == 2 ? "Rej" : "Err");
  const int it = ctx->counters[SC_numMajorIters];
  const double obj = tableObjective(ctx, ctx->tr.objInternal);
  const double feas = ctx->ps.absFeasError;
  // Selects the columns that have a meaning only for a step of kind 1: the normal and tangential
  // parts of the step and their status codes.
  const bool cg = v.stepKind == 1;
  if (repeatHeader(ctx)) {
    headerBarSummary(rec->summary);
    headerBarStep(rec->step);
    headerBarBarrier(rec->barrier);
    headerBarNormal(rec->normal);
    headerBarTang(rec->tang);
  }
  FILE *f = rec->summary;
  prefix(f, accepted, it);
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e/%9.2e %8d %9.2e ",
          res, obj, feas, v.dualFeasErr, v.complErr, v.minComp, v.maxComp, v.aveComp, v.maxLmbda,
          v.minLmbG, v.minSlack, v.maxSlack, v.cgItersThisIter, v.barMu);
  fprintf(f, "%6zu ", residentMegabytes());
  // Up to three marks without a title end the row: * from a stall count of 2 on, F in restoration
  // mode, W when the watchdog state is 1. A blank takes the place of an absent mark, so each has a
  // fixed column.
  fprintf(f, "%1s %1s %1s\n", v.stallCount >= 2 ? "*" : " ", v.restorationMode ? "F" : " ",
          v.watchdogState == 1 ? "W" : " ");
  f = rec->step;
  prefix(f, accepted, it);
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e", res, obj, feas, v.dualFeasErr,
          v.complErr, v.trRadius, v.stepNorm);
  // The dashes take the same 20 columns as the two numbers, so the fields that follow stay under
  // their titles.
  if (cg)
    fprintf(f, " %9.2e %9.2e", v.normV, v.normZu);
  else
    fputs("  --------  --------", f);
  // The two formats differ only in the second-order correction's norm, replaced by dashes when
  // none was computed; they must otherwise stay the same.
  if (v.socComputed)
    fprintf(f, " %9.2e %9.2e %9.2e %3d  %7.1e %7.1e %7.1e\n", v.normSOC, v.stepLen, v.lsAlpha,
            v.numBacktracks, v.hessPert, v.kktReg, v.augReg);
  else
    fprintf(f, "  -------- %9.2e %9.2e %3d  %7.1e %7.1e %7.1e\n", v.stepLen, v.lsAlpha,
            v.numBacktracks, v.hessPert, v.kktReg, v.augReg);
  f = rec->barrier;
  prefix(f, accepted, it);
  // The objective here is the barrier function's current value, without the conversion of
  // tableObjective, so it need not agree with the summary table. The nu column is the penalty
  // parameter of the context, not a copy in the debug values.
  fprintf(f,
          "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %10.2e %10.2e %10.2e %10.2e "
          "%9.2e %9.2e %1s\n",
          res, v.barObjCurrent, v.maxConViol, v.dualInfeas, v.barComplErr, v.objScalePen,
          v.conPenalty, v.meritPenaltyLow, ctx->penaltyParam, v.actualRed, v.actualRedFeas,
          v.barPredRed, v.predRedFeas, v.barMu, v.penErr, v.watchdogState == 1 ? "W" : " ");
  f = rec->normal;
  prefix(f, accepted, it);
  // For a step of another kind the four step norms are printed as 0 and the type as UNKN, while
  // the predicted reduction and the constraint norms are printed either way.
  fprintf(f, "%3s %9.2e %9.2e %9.2e %9.2e %9.2e %8.2e %8.2e %4s\n", res, cg ? v.normV : 0.0,
          cg ? v.normVC : 0.0, cg ? v.normVI : 0.0, cg ? v.normVN : 0.0, v.predRedFeas,
          v.conViolNorm, v.linConNorm, cg ? normalStepCode(v.normalStepType) : "UNKN");
  f = rec->tang;
  prefix(f, accepted, it);
  fprintf(f, "%3s %13.5e %9.2e %8d %4s\n", res, v.barObjCurrent, v.maxConViol, v.cgItersThisIter,
          cg ? cgCode(v.tangCgStatus) : "UNKN");
  FILE *all[] = {rec->summary, rec->step, rec->barrier, rec->normal, rec->tang};
  for (FILE *g : all) fflush(g);
}

// ---------------------------------------------------------------------------------------------
// Active-set tables
// ---------------------------------------------------------------------------------------------
static void headerASSummary(FILE *f) {
  fputs("  Iter    Res    Objective   PrimFeas  DualFeas    Comp     CGits ", f);
  fputs("     ared       pred     ||d||   ||lmbda||     nu\n", f);
  fputs("--------  --- ------------- --------- --------- --------- --------", f);
  fputs(" ---------- ---------- --------- --------- ---------\n", f);
}

// Has three layouts: a short one for misqp, and a long one with or without a last type column.
// printDebugHeadAS passes repeated as false and printDebugIterAS as true. The misqp flag must be
// the one that selects the row format in printDebugIterAS, or titles and numbers would not belong
// together.
static void headerASStep(FILE *f, bool misqp, bool repeated) {
  if (misqp) {
    fputs("  Iter    Res    Objective   PrimFeas", f);
    fputs("   DeltaC    DeltaI    ||d||     ||dI||   ||dSOC||\n", f);
    fputs("--------  --- ------------- ---------", f);
    fputs(" --------- --------- --------- --------- ---------\n", f);
    return;
  }
  fputs("  Iter    Res    Objective   PrimFeas", f);
  fputs("   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||", f);
  fputs(repeated ? "    Delta     ||d||   ||dSOC||   tauPLP  type\n"
                 : "    Delta     ||d||   ||dSOC||   tauPLP\n",
        f);
  fputs("--------  --- ------------- ---------", f);
  fputs(" --------- --------- --------- --------- --------- --------- ---------", f);
  fputs(repeated ? " --------- --------- --------- --------- -----\n"
                 : " --------- --------- --------- ---------\n",
        f);
}

static void headerASLp(FILE *f) {
  fputs("  Iter    Res    LPobj    LPinfeas   DeltaLP  ||dLP||  #LP #QP LPits status\n", f);
  fputs("--------  --- ---------- --------- --------- --------- --- --- ----- ------\n", f);
}

static void headerASEqp(FILE *f) {
  fputs("  Iter    Res    EQPobj   DeltaEQP  ||dEQP||     tol  ", f);
  fputs(" #EQP CGits relCG status   tauEQP  type newViol  maxViol   distViol  alphaEQP\n", f);
  fputs("--------  --- ---------- --------- --------- ---------", f);
  fputs(" ---- ----- ----- ------ --------- ---- ------- --------- --------- ---------\n", f);
}

static void headerASActset(FILE *f) {
  fputs("  Iter     #work    #eq    #ineq   #bnds    #TR ", f);
  fputs(" #ch(wk) #ch(TR)    #deg   #degEq  #degIn  #degBd  bnd=TR\n", f);
  fputs("--------  ------  ------  ------  ------  ------", f);
  fputs(" ------- ------- | ------  ------  ------  ------  ------\n", f);
}

// Writes titles to five tables but a starting row only to the summary and step tables, as no LP or
// EQP has been reported yet. The profile file is left to printDebugFinalAS.
void printDebugHeadAS(VPR_context *ctx, SlqpDebugFiles *rec, int iteration, double objective,
                      double feasError, double nu) {
  char rel[15];
  releaseText(rel);
  const double obj = tableObjective(ctx, objective);
  const bool misqp = ctx->ps.asDbg.misqpMode != 0;
  fprintf(rec->summary, "%s (Active-Set Algorithm)\nSummary information\n\n", rel);
  headerASSummary(rec->summary);
  fprintf(rec->summary, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t     %9.2e\n", iteration, obj,
          feasError, nu);
  fprintf(rec->step, "%s (Active-Set Algorithm)\nStep information\n\n", rel);
  headerASStep(rec->step, misqp, false);
  fprintf(rec->step, "%8d  --- %13.5e %9.2e\n", iteration, obj, feasError);
  fprintf(rec->lp, "%s (Active-Set Algorithm)\nLP subproblem information\n\n", rel);
  headerASLp(rec->lp);
  fprintf(rec->eqp, "%s (Active-Set Algorithm)\nEQP subproblem information\n\n", rel);
  headerASEqp(rec->eqp);
  fprintf(rec->actset, "%s (Active-Set Algorithm)\nActive Set information\n\n", rel);
  headerASActset(rec->actset);
  FILE *all[] = {rec->summary, rec->step, rec->lp, rec->eqp, rec->actset};
  for (FILE *f : all) fflush(f);
}

// Adds a row to each active-set table. Objective and errors are those of the trial point, so a
// rejected row shows the values of the point that was turned down, not those of the current
// iterate.
void printDebugIterAS(VPR_context *ctx, SlqpDebugFiles *rec) {
  const SlqpDebugValues &v = ctx->ps.asDbg;
  const bool acc = v.accepted != 0;
  const char *res = acc ? "Acc" : "Rej";
  const int it = ctx->counters[SC_numMajorIters];
  const double obj = tableObjective(ctx, v.objTrial);
  if (repeatHeader(ctx)) {
    headerASSummary(rec->summary);
    headerASStep(rec->step, v.misqpMode != 0, true);
    headerASLp(rec->lp);
    headerASEqp(rec->eqp);
    headerASActset(rec->actset);
  }
  FILE *f = rec->summary;
  prefix(f, acc, it);
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %8d %10.2e %10.2e %9.2e %9.2e %9.2e %1d\n", res, obj,
          v.feasErrTrial, v.dualFeasTrial, v.complTrial, v.cgIters, v.aredRed, v.predRed,
          v.normStep, v.lambdaNorm, ctx->penaltyParam, v.iterFlag);
  f = rec->step;
  prefix(f, acc, it);
  if (v.misqpMode) {
    fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e\n", res, obj, v.feasErrTrial,
            v.deltaC, v.deltaI, v.normStep, v.normStepI, v.normStepSOC);
    // The row above is already complete, so a note takes a line of its own. At most one is
    // printed: a restart hides a rescaled Hessian, and that hides relaxing and rounding.
    if (v.restartFlag)
      fputs("*Restart from better X\n", f);
    else if (v.rescaleHessian)
      fputs("*Rescale Hessian\n", f);
    else if (v.relaxRound)
      fputs("*Relax MIQP and Round\n", f);
  } else {
    fprintf(f,
            "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e "
            "%5s",
            res, obj, v.feasErrTrial, v.deltaLP, v.alphaLP, v.normStepLP, v.normStepN, v.deltaEQP,
            v.alphaEQP, v.normStepEQP, v.delta, v.normStep, v.normStepSOC, v.tauPLP,
            activeSetStepCode(v.useQPStep, v.stepType));
    // The newline is written separately so that the fallback mark F can still be added to the end
    // of the row.
    if (v.fallback) fputs(" F", f);
    fputs("\n", f);
  }
  f = rec->lp;
  prefix(f, acc, it);
  fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %3d %3d %5d    %3d\n", res, v.lpObj, v.lpInfeas,
          v.deltaLP, v.normStepLP, v.lpSolveCount, v.qpSolves, v.lpIters, v.lpStatus);
  f = rec->eqp;
  prefix(f, acc, it);
  // CG iterations relative to the dimension of the EQP: 30 iterations in dimension 120 give 0.25.
  // A dimension of 0 gives 0 instead of a division by zero. The count used is the one in the
  // summary table, while the CGits column of this table comes from the context's counters.
  const float relCG = v.eqpDim > 0 ? (float)v.cgIters / (float)v.eqpDim : 0.0f;
  fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %4d %5d %5.2f     %2d %9.2e %4s %7d %9.2e %9.2e %9.2e\n",
          res, v.eqpObj, v.deltaEQP, v.normStepEQP, v.cgTol, v.eqpCount,
          ctx->counters[SC_cgItersLastIter], (double)relCG, v.eqpStatus, v.tauEQP,
          cgCode(v.eqpCgCode), v.newViol, v.maxViol, v.distViol, v.alphaEQP);
  f = rec->actset;
  prefix(f, acc, it);
  fprintf(f, "%6d  %6d  %6d  %6d  %6d  %6d  %6d | %6d  %6d  %6d  %6d  %6d\n", v.wsSize, v.wsEq,
          v.wsIneq, v.wsBnds, v.wsTR, v.wsChanges, v.trChanges, v.deg, v.degEq, v.degIn, v.degBd,
          v.bndAtTR);
  FILE *all[] = {rec->summary, rec->step, rec->lp, rec->eqp, rec->actset};
  for (FILE *g : all) fflush(g);
}

// ---------------------------------------------------------------------------------------------
// Profile blocks
// ---------------------------------------------------------------------------------------------
static double percentOf(double time, double real) { return real > 0 ? 100.0 * time / real : 0.0; }

// The part of the profile shared by both methods. The percentages relate wall-clock times to the
// real solution time, so 0.5 s of a 2 s solve reads 25.0%. They need not add up to 100, as the
// total evaluation time is listed along with its parts.
void printProfileCommonTimes(VPR_context *ctx, FILE *f) {
  TimerRecord *t = ctx->timers;
  const int32_t *sc = ctx->counters;
  const double real = getElapsedTime(t, TIMER_SOLVE);
  const double w2 = t->wallTotal[TIMER_EVAL_FC], w3 = t->wallTotal[TIMER_EVAL_GA];
  const double w5 = t->wallTotal[TIMER_EVAL_ALL];
  // Hessian and Hessian-vector evaluations share one timer, and the counters decide which line
  // shows it. If only products were counted, the Hessian line prints 0. If both kinds were
  // counted, both lines print the same combined time.
  const double hTime = sc[SC_numHevals] > 0 ? t->wallTotal[TIMER_EVAL_H] : 0.0;
  const double hvTime = sc[SC_numHVevals] > 0 ? t->wallTotal[TIMER_EVAL_H] : 0.0;
  fprintf(f, "Total solution time (real) ............ %12.5f  (CPU time = %8.3f)\n", real,
          (double)getElapsedTimeCPU(t, CPU_TIMER_SOLVE));
  fprintf(f, "Total evaluation time ................. %12.5f           (%4.1f%% real time)\n", w5,
          percentOf(w5, real));
  fprintf(f, "  Function/constraint eval time/count . %12.5f /%7d  (%4.1f%% )\n", w2,
          sc[SC_numFCevals], percentOf(w2, real));
  fprintf(f, "  Gradient/Jacobian eval time/count ... %12.5f / %6d  (%4.1f%% )\n", w3,
          sc[SC_numGAevals], percentOf(w3, real));
  fprintf(f, "  Hessian evaluation time/count ....... %12.5f / %6d  (%4.1f%% )\n", hTime,
          sc[SC_numHevals], percentOf(hTime, real));
  fprintf(f, "  Hessian-vector eval time/count ...... %12.5f / %6d  (%4.1f%% )\n", hvTime,
          sc[SC_numHVevals], percentOf(hvTime, real));
  // This line and the load time below appear only for problems built through the model interface,
  // so the number of lines in the block varies.
  if (ctx->isModelApi)
    fprintf(f, "Internal evaluation time .............. %12.5f\n",
            (double)t->wallTotal[TIMER_MODEL_STRUCT]);
  const double w8 = t->wallTotal[TIMER_BLAS], w9 = t->wallTotal[TIMER_LINPACK];
  const double w39 = t->wallTotal[TIMER_PRESOLVE];
  fprintf(f, "Total BLAS calls time/count ........... %12.5f /%d  (%4.1f%% )\n", w8,
          sc[SC_numBlasCalls], percentOf(w8, real));
  fprintf(f, "Total LINPACK calls time/count ........ %12.5f /%7d  (%4.1f%% )\n", w9,
          sc[SC_numLinpackCalls], percentOf(w9, real));
  fprintf(f, "Presolve time ......................... %12.5f /         (%4.1f%% )\n", w39,
          percentOf(w39, real));
  if (ctx->isModelApi)
    fprintf(f, "Load time ............................. %12.5f\n",
            (double)t->wallTotal[TIMER_MODEL_SETUP]);
  fprintf(f, "Setup time ............................ %12.5f\n", (double)t->wallTotal[TIMER_SETUP]);
}

// Writes into the tangential table between its rows, one line per call, and nothing when the
// record or that stream is absent. The caller asks for the titles through header, normally with
// the first line of a series.
void printProjectionInfo(VPR_context *ctx, int cgIter, int header, double rNorm, double prNorm,
                         double rPr, double cosine) {
  BarrierDebugFiles *rec = ctx->ps.barDebugFiles;
  if (!rec || !rec->tang) return;
  FILE *f = rec->tang;
  if (header) fputs(" Iter(maj/min)   CGiter    ||r||     ||Pr||     rPr       cos\n", f);
  // The major number is aligned right and the minor one left, so the slashes stay in one column.
  fprintf(f, "%6d/%-6d  %8d %9.2e %9.2e %9.2e %9.2e\n", ctx->counters[SC_numMajorIters],
          ctx->counters[SC_numMinorIters], cgIter, rNorm, prNorm, rPr, cosine);
  fflush(f);
}

// Called by closeBarrierDebugFiles while the profile stream is still open. Times come from the
// timers; the AUG counts come from the method's debug values and the KKT counts from the context's
// counters, so both sources must still be in place.
void printDebugFinalBar(VPR_context *ctx, BarrierDebugFiles *rec) {
  FILE *f = rec->profile;
  const BarrierDebugValues &v = ctx->ps.barDbg;
  const float *w = ctx->timers->wallTotal;
  const int32_t *sc = ctx->counters;
  char rel[15];
  releaseText(rel);
  fprintf(f, "%s (Barrier Algorithm)\n\n", rel);
  fputs("Timing information\n", f);
  fputs(kRuleDash39, f);
  printProfileCommonTimes(ctx, f);
  fprintf(f, "Time solving Normal subproblem ........ %12.5f\n", (double)w[TIMER_BARRIER]);
  fprintf(f, "Time solving Tangential subproblem .... %12.5f\n", (double)w[TIMER_TANGENTIAL]);
  fprintf(f, "Time computing LS multipliers ......... %12.5f\n", (double)w[TIMER_MULTIPLIERS]);
  fprintf(f, "Av Product time/count ................. %12.5f / %6d\n", (double)w[TIMER_AV], sc[SC_numAvProducts]);
  fprintf(f, "ATv Product time/count ................ %12.5f / %6d\n", (double)w[TIMER_ATV],
          sc[SC_numATvProducts]);
  // The product with ATA is listed for least-squares problems only.
  if (ctx->isLsq)
    fprintf(f, "ATA Product time/count ................ %12.5f / %6d\n", (double)w[TIMER_ATA],
            sc[SC_numATAProducts]);
  fprintf(f, "Hv Product time/count ................. %12.5f / %6d\n", (double)w[TIMER_HV], sc[SC_numHvProducts]);
  fprintf(f, "AUG Analyze time/count ................ %12.5f / %6d\n", (double)w[TIMER_AUG_FORM],
          v.numAugAnalyse);
  fprintf(f, "AUG Factorization time/count .......... %12.5f / %6d\n",
          (double)w[TIMER_AUG_FACTOR], v.numAugFactor);
  fprintf(f, "AUG Backsolve time/count .............. %12.5f / %6d\n", (double)w[TIMER_AUG_SOLVE],
          v.numAugSolve);
  fprintf(f, "KKT Analyze time/count ................ %12.5f / %6d\n", (double)w[TIMER_KKT_FORM],
          sc[SC_numKktAnalyse]);
  fprintf(f, "KKT Factorization time/count .......... %12.5f / %6d\n",
          (double)w[TIMER_KKT_FACTOR], sc[SC_numKktFactor]);
  fprintf(f, "KKT Backsolve time/count .............. %12.5f / %6d\n", (double)w[TIMER_KKT_SOLVE],
          sc[SC_numKktSolve]);
  fputs(kRuleDash39, f);
  fputs("\nCounters\n", f);
  fputs(kRuleDash39, f);
  const int major = sc[SC_numMajorIters], minor = sc[SC_numMinorIters];
  fprintf(f, "# Major Iterations (barrier) ...........%10d\n", major);
  fprintf(f, "# Minor Iterations (barrier) ...........%10d\n", minor);
  fprintf(f, "# Major Fixed Iterations (barrier) .....%10d\n", v.majorFixedMu);
  fprintf(f, "# Minor Fixed Iterations (barrier) .....%10d\n", v.minorFixedMu);
  // A run that ended before its first iteration has a count of 0, and the test avoids dividing by
  // it. The operands are converted first, since an integer division would drop the fraction: 5 of
  // 20 gives 0.25, not 0.
  const float fracMajor = major > 0 ? (float)v.majorFixedMu / (float)major : 0.0f;
  const float fracMinor = minor > 0 ? (float)v.minorFixedMu / (float)minor : 0.0f;
  fprintf(f, "%% Major Fixed Iterations (barrier) .....%6.2f\n", (double)fracMajor);
  fprintf(f, "%% Minor Fixed Iterations (barrier) .....%6.2f\n", (double)fracMinor);
  fputs(kRuleDash39, f);
  fflush(f);
}

// Writes two closing blocks: the timings to the profile file and the subproblem totals to the end
// of the LP table. closeSlqpDebugFiles calls it before closing either stream.
void printDebugFinalAS(VPR_context *ctx, SlqpDebugFiles *rec) {
  FILE *f = rec->profile;
  const SlqpDebugValues &v = ctx->ps.asDbg;
  const float *w = ctx->timers->wallTotal;
  char rel[15];
  releaseText(rel);
  const double real = getElapsedTime(ctx->timers, TIMER_SOLVE);
  fprintf(f, "%s (Active-Set Algorithm)\nTiming information\n\n", rel);
  fputs(kRuleDash39, f);
  printProfileCommonTimes(ctx, f);
  fprintf(f, "LP solve time/count ................... %12.5f / %6d  (%4.1f%% )\n",
          (double)w[TIMER_LP_STEPS], v.numLP, percentOf(w[TIMER_LP_STEPS], real));
  fprintf(f, "EQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n",
          (double)w[TIMER_ACTIVESET], v.numEQP, percentOf(w[TIMER_ACTIVESET], real));
  fprintf(f, "IQP solve time/count .................. %12.5f / %6d  (%4.1f%% )\n",
          (double)w[TIMER_LP_SOLVES], v.numIQP, percentOf(w[TIMER_LP_SOLVES], real));
  fprintf(f, "Analyze time/count (MA27AD) ........... %12.5f / %6d\n", (double)w[TIMER_AUG_FORM],
          v.numAugAnalyse);
  fprintf(f, "Factorization time/count (MA27BD) ..... %12.5f / %6d\n",
          (double)w[TIMER_AUG_FACTOR], v.numAugFactor);
  fprintf(f, "Time computing LS multipliers ......... %12.5f\n", (double)w[TIMER_MULTIPLIERS]);
  fprintf(f, "Line search time ...................... %12.5f\n", (double)w[TIMER_AS_LINESEARCH]);
  fputs(kRuleDash39, f);
  fflush(f);
  FILE *lp = rec->lp;
  const int total = v.lpItersTotal;
  // Without LP iterations both ratios are 0 instead of a division by zero. Each relates the extra
  // iterations of one cause to the total: 10 of 40 give 0.25.
  const float pctPen = total > 0 ? (float)v.extraItersPenalty / (float)total : 0.0f;
  const float pctCau = total > 0 ? (float)v.extraItersCauchy / (float)total : 0.0f;
  // From here on the output goes below the last row of the LP table, set off by a rule.
  fputs("\n-----------------------------------------------------\n", lp);
  fprintf(lp, "Total IQP subproblems               %8d\n", v.numIQP);
  fprintf(lp, "Total LP subproblems                %8d\n", v.numLP);
  fprintf(lp, "Total LP iterations                 %8d\n", total);
  fprintf(lp, "Extra LP solves (penalty)           %8d\n", v.extraLPPenalty);
  fprintf(lp, "Extra LP iters  (penalty) / percent %8d / %6.2f\n", v.extraItersPenalty, (double)pctPen);
  fprintf(lp, "Extra LP solves (cauchy)            %8d\n", v.extraLPCauchy);
  fprintf(lp, "Extra LP iters  (cauchy)  / percent %8d / %6.2f\n", v.extraItersCauchy, (double)pctCau);
  fputs("-----------------------------------------------------\n", lp);
  fflush(lp);
}
