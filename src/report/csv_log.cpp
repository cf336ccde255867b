// The CSV solve log (a header line per solve and one row per finished solve) and the new-point
// log "vorpex_newpoint.log".
#include <cstring>

#include "report/report.h"
#include "context/runtime.h"

// Writes two logs. The CSV log stays open in ctx->csvFile: openCSVfile comes first, then
// printCSVheader, then printCSVsolveInfo for a finished solve, then closeCSVfile; with no file
// open the printing functions return at once. Values are matched to titles by position alone, so
// these keys, the prints in printCSVproblemFields and printCSVsolveInfo, and the two option loops
// must keep the same order and number. The new-point log is separate: writeNewPoint opens and
// closes its own file in each call.
static const char *const kCsvFixedKeys =
    "vpr_version;os;minimize;pb_type;pb_obj;pb_n;pb_m;pb_nbb;pb_nba;pb_nbba;pb_nfixed;pb_nfree;"
    "pb_bin;pb_int;pb_mleq;pb_mqeq;pb_mnleq;pb_mlineq;pb_qineq;pb_mnlineq;pb_mrange;pb_mcomps;"
    "pb_nnzJ;pb_nnzH;pb_nres;pb_nnzResJ;pb_size;pb_densJ;pb_densH;slv_rc;slv_obj;slv_absfeas;"
    "slv_relfeas;slv_absopt;slv_relopt;slv_niter;slv_ncg;slv_feval;slv_gradeval;slv_hesseval;"
    "slv_hessveceval;slv_realtime;slv_cputime;slv_evaltime;";

// The platform named in the os column: the one the library is built for.
#if defined(__APPLE__)
static const char *const kCsvPlatform = "macos";
#elif defined(_WIN32)
static const char *const kCsvPlatform = "windows";
#else
static const char *const kCsvPlatform = "linux";
#endif

// Does nothing when the log is switched off or already open, so a repeated call keeps the current
// stream. After a failed open csvFile stays null, and the header and row functions then print
// nothing.
void openCSVfile(VPR_context *ctx) {
  if (ctx->opt.out_csvinfo == 0 || ctx->csvFile) return;
  const char *name = ctx->opt.out_csvname ? ctx->opt.out_csvname : "vorpex_solve.csv";
  ctx->csvFile = openOutputFile(ctx, name, 1, -1);
  if (!ctx->csvFile) vpr_printf(ctx, "*** Could not open '%s' for output.\n", name);
}

void closeCSVfile(VPR_context *ctx) {
  if (ctx->csvFile) {
    fclose(ctx->csvFile);
    // With the pointer cleared, a second close does nothing and openCSVfile can open the log
    // again.
    ctx->csvFile = nullptr;
  }
}

void closeCsvLog(VPR_context *ctx) { closeCSVfile(ctx); }

// One option column of the CSV log: its name and type, or false when the id has none (no row,
// a failed lookup, or a string option).
static bool csvColumn(VPR_context *ctx, int id, char *name, size_t size, int *type) {
  if (VPR_get_param_name(ctx, id, name, size) != 0) return false;
  // Finding a name is not enough: the id must also map to a table row that carries the same name,
  // otherwise it gets no column.
  int row = paramRowOfId(id);
  if (row < 0 || strcmp(sPARAM_NAMES[row], name) != 0) return false;
  if (VPR_get_param_type(ctx, id, type) != 0) return false;
  return *type == OPT_TYPE_INT || *type == OPT_TYPE_DOUBLE;
}

void printCSVheader(VPR_context *ctx) {
  FILE *f = ctx->csvFile;
  if (!f) return;
  fputs(kCsvFixedKeys, f);
  char name[200];
  int type;
  // Runs over the same id range and through the same filter as the loop in printCSVsolveInfo,
  // which is what puts each option value under its title. Change the range in both places or in
  // neither.
  for (int id = 1001; id <= 3005; id++) {
    if (csvColumn(ctx, id, name, sizeof name, &type)) fprintf(f, "opt_%s;", name);
  }
  fputs("\n", f);
}

// The integer options whose value in use for this solve is printed instead of the option.
static bool valueInUse(const VPR_context *ctx, int id, int *value) {
  // Any other id returns false with *value untouched, and the caller then reads the option itself.
  switch (id) {
    case VPR_PARAM_ALGORITHM: *value = ctx->algorithmInUse; return true;
    case VPR_PARAM_BAR_MURULE: *value = ctx->barMuruleInUse; return true;
    case VPR_PARAM_BAR_INITPT: *value = ctx->barInitptInUse; return true;
    case VPR_PARAM_MAXIT: *value = ctx->maxitInUse; return true;
    case VPR_PARAM_BAR_PENALTYRULE: *value = ctx->barPenaltyruleInUse; return true;
    case VPR_PARAM_BAR_PENALTYCONS: *value = ctx->barPenaltyconsInUse; return true;
    case VPR_PARAM_LINSOLVER: *value = ctx->linsolverInUse; return true;
    case VPR_PARAM_BAR_SWITCHRULE: *value = ctx->barSwitchruleInUse; return true;
    case VPR_PARAM_ACT_QPALG: *value = ctx->actQpalgInUse; return true;
    case VPR_PARAM_LINESEARCH: *value = ctx->linesearchInUse; return true;
    default: return false;
  }
}

// Quotient a / b in single precision, the operands converted without integer overflow.
static double singleQuotient(double a, double b) { return (double)((float)a / (float)b); }

static void printCSVproblemFields(FILE *f, VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  const int32_t *pc = ctx->rep.problemCounts;
  fprintf(f, "%s;", VPR_RELEASE);
  fprintf(f, "%s;", kCsvPlatform);
  fputs(p.objGoal == 1 ? "-1;" : "1;", f);
  // The first test that holds names the type, so a least-squares problem is logged as lsq even
  // when one of the later flags is set too.
  if (ctx->isLsq)
    fputs("lsq;", f);
  else if (t.isLP)
    fputs("lp;", f);
  else if (t.isQP)
    fputs("qp;", f);
  else if (t.isQCQP)
    fputs("qcqp;", f);
  else
    fputs("nlp;", f);
  fprintf(f, "%d;", p.objType);
  fprintf(f, "%d;%d;", p.n, p.m);
  // The order is that of the keys pb_nbb to pb_mrange; a new count needs its key at the same
  // place.
  const int order[] = {PC_LOWER_ONLY, PC_UPPER_ONLY, PC_LOWER_UPPER, PC_FIXED, PC_FREE,
                       PC_BINARY,     PC_INTEGER,    PC_LIN_EQ,      PC_QUAD_EQ, PC_NL_EQ,
                       PC_LIN_INEQ,   PC_QUAD_INEQ,  PC_NL_INEQ,     PC_ALL_RANGE};
  for (int k : order) fprintf(f, "%d;", pc[k]);
  fprintf(f, "%d;", p.numCompCons);
  fprintf(f, "%lld;%lld;", p.nnzJ, p.nnzH);
  // Other problems still print two zeros, so the columns after these do not shift.
  if (ctx->isLsq)
    fprintf(f, "%d;%lld;", p.lsqNumRes, p.lsqNnzJ);
  else
    fputs("0;0;", f);
  fprintf(f, "%d;", p.n + p.m);
  // As doubles the products below cannot overflow an int: n = m = 100000 gives 1e10.
  const double n = p.n, m = p.m;
  // The Jacobian's density is its entries over n * m: 6 entries with n = 4 and m = 2 give 0.75.
  // The Hessian's entries are measured against one triangle with its diagonal: 6 entries with n =
  // 3 give 12 / 12 = 1.
  fprintf(f, "%12.5f;%12.5f;", singleQuotient((double)p.nnzJ, n * m),
          singleQuotient(2.0 * (double)p.nnzH, n * (n + 1.0)));
}

// The row goes to the file of target, while problem, counters, timers and options are read from
// ctx, so the two may be different contexts.
void printCSVsolveInfo(VPR_context *target, VPR_context *ctx, int returnCode, double objective,
                       double feasAbs, double feasRel, double optAbs, double optRel) {
  FILE *f = target->csvFile;
  if (!f) return;
  printCSVproblemFields(f, ctx);
  const int32_t *sc = ctx->counters;
  fprintf(f, "%d;", returnCode);
  fprintf(f, "%22.14e;", objective);
  fprintf(f, "%8.2e;%8.2e;", feasAbs, feasRel);
  fprintf(f, "%8.2e;%8.2e;", optAbs, optRel);
  fprintf(f, "%d;", sc[SC_numMajorIters]);
  fprintf(f, "%d;%d;%d;%d;%d;", sc[SC_numCGiters], sc[SC_numFCevals], sc[SC_numGAevals],
          sc[SC_numHevals], sc[SC_numHVevals]);
  fprintf(f, "%12.5f;%10.3f;%12.5f;", getElapsedTime(ctx->timers, TIMER_SOLVE),
          getElapsedTimeCPU(ctx->timers, CPU_TIMER_SOLVE), ctx->timers->wallTotal[TIMER_EVAL_ALL]);
  char name[200];
  int type;
  for (int id = 1001; id <= 3005; id++) {
    if (!csvColumn(ctx, id, name, sizeof name, &type)) continue;
    if (type == OPT_TYPE_DOUBLE) {
      double v;
      if (VPR_get_double_param(ctx, id, &v) == 0) fprintf(f, "%e;", v);
    } else {
      int v;
      // The value in use has priority; the option is read only for ids valueInUse does not know.
      if (valueInUse(ctx, id, &v) || VPR_get_int_param(ctx, id, &v) == 0) fprintf(f, "%d;", v);
    }
  }
  fputs("\n", f);
  // Hands the finished row to the system now, so it is not lost in the stream's buffer if the
  // process ends before the log is closed.
  fflush(f);
}

void writeNewPoint(VPR_context *ctx, int flag) {
  (void)flag;
  static const char *const kName = "vorpex_newpoint.log";
  const int saveAll = ctx->opt.newpoint == 2;
  FILE *f = openOutputFile(ctx, kName, 0, saveAll ? 1 : 0);
  const ProblemData &p = ctx->prob;
  const int iter = ctx->counters[SC_numMajorIters];
  if (!f) {
    // Warns at iteration 0 only, so a file that cannot be opened does not bring a message at every
    // later point.
    if (iter == 0) vpr_printf(ctx, "WARNING: Could not open '%s' for writing\n", kName);
    return;
  }
  if (saveAll && iter == 0) {
    char release[15];
    VPR_get_release(14, release);
    fprintf(f, "%s, n=%d, m=%d\n", release, p.n, p.m);
  }
  fprintf(f, "Iter=%d, obj=%19.11e\n", iter, p.obj);
  // A null x or lambda ends its loop before the first entry, leaving those lines out.
  for (int i = 0; i < p.n && p.x; i++) {
    if (p.xNames)
      fprintf(f, "%15s=%19.11e\n", p.xNames[i], p.x[i]);
    else
      fprintf(f, "X[%d]=%19.11e\n", i, p.x[i]);
  }
  // Widened before the addition, so m + n cannot overflow an int.
  const long long nm = (long long)p.m + p.n;
  for (long long i = 0; i < nm && p.lambda; i++)
    fprintf(f, "L[%lld]=%19.11e\n", i, p.lambda[i]);
  fclose(f);
}
