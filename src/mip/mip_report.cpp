// The final report of a mixed-integer solve.
#include <algorithm>
#include <cmath>

#include "mip/minlp.h"

namespace {

// Prints the outcome of a mixed-integer solve: the exit message for the code, the statistics, the
// vectors at the higher output levels, and a timing table for the debug file. printFinalStats
// drives the rest in that order and takes its numbers from the arguments, the context's timers and
// the driver record, which may be null. The MISQP method changes both the wording of several exit
// messages and the set of statistics shown.
bool isMisqp(const VPR_context *ctx) { return ctx->opt.mip_method == VPR_MIP_METHOD_MISQP; }

// Codes -400 to -406 mean a stop with an integer feasible point, and -410 to -416 the same stop
// without one, the last digit matching: -401 and -411 are both the time limit. -404 has no
// partner, because stopping at the first feasible point implies that one exists. A new limit code
// needs a text in both groups.
void printMipExitText(VPR_context *ctx, int code) {
  const bool misqp = isMisqp(ctx);
  switch (code) {
    case 0:
      if (misqp) {
        vpr_printf(ctx, "EXIT: Satisfactory solution found.\n");
        // For MISQP, code 0 is reported as reaching the target fstopval, so the comparison printed
        // must follow the objective sense: at least the target when maximizing, at most when
        // minimizing.
        if (ctx->prob.objGoal == VPR_OBJGOAL_MAXIMIZE)
          vpr_printf(ctx, "      The solution estimate is feasible with objective >= %e\n",
                     ctx->opt.fstopval);
        else
          vpr_printf(ctx, "      The solution estimate is feasible with objective <= %e\n",
                     ctx->opt.fstopval);
      } else {
        vpr_printf(ctx, "EXIT: Optimal solution found.\n");
      }
      return;
    case -101:
      vpr_printf(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
      if (ctx->opt.xtol_iters == 1)
        vpr_printf(ctx, "      relative change in solution estimate < xtol.\n");
      else
        vpr_printf(ctx, "      relative change in solution estimate < xtol for %d consecutive iterations.\n",
                   ctx->opt.xtol_iters);
      return;
    case -102: vpr_printf(ctx, "EXIT: MISQP feasible solution estimate cannot be improved.\n"); return;
    case -103:
      vpr_printf(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
      vpr_printf(ctx, "      relative change in the objective function < %e for %d consecutive\n",
                 ctx->opt.ftol, ctx->opt.ftol_iters);
      vpr_printf(ctx, "      feasible iterations.\n");
      return;
    // MISQP shares these codes but words them more weakly: it says that no integer feasible point
    // was found, not that the problem appears infeasible.
    case -200:
    case -201:
    case -202:
      if (misqp)
        vpr_printf(ctx, "EXIT: MISQP algorithm completed. No integer feasible point found.\n");
      else
        vpr_printf(ctx, "EXIT: Problem appears to be infeasible.\n");
      return;
    case -203:
    case -204:
    case -205: vpr_printf(ctx, "EXIT: Problem appears to be infeasible.\n"); return;
    case -300: vpr_printf(ctx, "EXIT: Problem appears to be unbounded.\n"); return;
    case -400: vpr_printf(ctx, "EXIT: Iteration limit reached. Integer feasible point found.\n"); return;
    case -401: vpr_printf(ctx, "EXIT: Time limit reached. Integer feasible point found.\n"); return;
    case -402:
      vpr_printf(ctx, "EXIT: Function evaluation limit reached. Integer feasible point found.\n");
      return;
    // The same split as for -413 below: the other methods explore nodes, so their text speaks of
    // nodes, while the MISQP text speaks of the algorithm completing.
    case -403:
      if (misqp)
        vpr_printf(ctx, "EXIT: MISQP algorithm completed. Integer feasible point found.\n");
      else
        vpr_printf(ctx, "EXIT: All nodes have been explored. Integer feasible point found.\n");
      return;
    case -404: vpr_printf(ctx, "EXIT: Terminating at first integer feasible point.\n"); return;
    case -405:
      vpr_printf(ctx, "EXIT: Subproblem solve limit reached. Integer feasible point found.\n");
      return;
    case -406: vpr_printf(ctx, "EXIT: Node limit reached. Integer feasible point found.\n"); return;
    case -410: vpr_printf(ctx, "EXIT: Iteration limit reached. No integer feasible point found.\n"); return;
    case -411: vpr_printf(ctx, "EXIT: Time limit reached. No integer feasible point found.\n"); return;
    case -412:
      vpr_printf(ctx, "EXIT: Function evaluation limit reached. No integer feasible point found.\n");
      return;
    case -413:
      if (misqp)
        vpr_printf(ctx, "EXIT: MISQP algorithm completed. No integer feasible point found.\n");
      else
        vpr_printf(ctx, "EXIT: All nodes have been explored. No integer feasible point found.\n");
      return;
    case -415:
      vpr_printf(ctx, "EXIT: Subproblem solve limit reached. No integer feasible point found.\n");
      return;
    case -416: vpr_printf(ctx, "EXIT: Node limit reached. No integer feasible point found.\n"); return;
    case -500: vpr_printf(ctx, "EXIT: Callback function error.\n"); return;
    case -501: vpr_printf(ctx, "EXIT: LP solver error.\n"); return;
    case -502: vpr_printf(ctx, "EXIT: Evaluation error.\n"); return;
    case -503: vpr_printf(ctx, "EXIT: Not enough memory available to solve problem.\n"); return;
    case -504: vpr_printf(ctx, "EXIT: Termination by user.\n"); return;
    // Any code without a text ends here, such as -414, so the number itself is shown.
    default:
      vpr_printf(ctx, "EXIT: Termination code %d.\n", code);
      vpr_printf(ctx, "      Vorpex could not solve the problem.\n");
      return;
  }
}

// A name from a name list, or NULL when the list or the entry is missing (the line then takes
// the unnamed form).
const char *nameAt(char **names, int i) { return names ? names[i] : nullptr; }

// Reads n entries of x, and m entries of c when the constraints are printed, so the caller must
// supply arrays of those lengths at these output levels.
void printMipVectors(VPR_context *ctx, const double *x, const double *c) {
  const ProblemData &p = ctx->prob;
  vpr_printf(ctx, "\n");
  // Level 5 prints the solution vector alone; level 6 puts the constraints ahead of it. With m = 0
  // the heading is dropped too.
  if (ctx->opt.outlev == 6 && p.m > 0) {
    vpr_printf(ctx, "Constraint Vector\n");
    vpr_printf(ctx, "-----------------\n");
    for (int j = 0; j < p.m; j++) {
      // Looked up per entry, so a list with gaps mixes named and indexed lines.
      const char *name = nameAt(p.cNames, j);
      if (name)
        vpr_printf(ctx, "%25s = %19.11e\n", name, c[j]);
      else
        vpr_printf(ctx, "c[%8d] = %19.11e\n", j, c[j]);
    }
    vpr_printf(ctx, "\n");
  }
  vpr_printf(ctx, "Solution Vector\n");
  vpr_printf(ctx, "---------------\n");
  for (int i = 0; i < p.n; i++) {
    const char *name = nameAt(p.xNames, i);
    // Without a type array every variable counts as type 0 and gets no suffix.
    const int t = p.xTypes ? p.xTypes[i] : 0;
    const char *tail = t == 1 ? "  (integer variable)" : t == 2 ? "  (binary variable)" : "";
    if (name)
      vpr_printf(ctx, "%25s = %19.11e%s\n", name, x[i], tail);
    else
      vpr_printf(ctx, "x[%8d] = %19.11e%s\n", i, x[i], tail);
  }
}

// Shares are taken of the total wall time, not of the row above, so indented rows overlap their
// parent and the column need not add up to 100.
void writeTimingBreakdown(VPR_context *ctx, FILE *f) {
  TimerRecord *t = ctx->timers;
  const double total = getElapsedTime(t, TIMER_MIP);
  const double cpu = getElapsedTimeCPU(t, CPU_TIMER_MIP);
  const int method = ctx->opt.mip_method;
  // One line of the table. Each format must consume exactly two doubles, the seconds and then the
  // percentage, because the loop below passes those two for every row. slot indexes wallTotal.
  // Slot 27 appears twice under different labels, but its rows depend on method 1 and method 2, so
  // at most one of them is printed.
  struct Row {
    const char *format;
    int slot;
    bool shown;
  } rows[] = {
      {"Time spent in all node subproblems  =  %12.5f ( %4.1f%% )\n", 24, true},
      {"  Root node subproblem              =  %12.5f ( %4.1f%% )\n", 25, true},
      {"  Relaxed subproblems               =  %12.5f ( %4.1f%% )\n", 26, method == 1},
      {"  Fixed int subproblems             =  %12.5f ( %4.1f%% )\n", 27, method == 1},
      {"  HQG master subproblems            =  %12.5f ( %4.1f%% )\n", 28, method == 2},
      {"  HQG fixed int subproblems         =  %12.5f ( %4.1f%% )\n", 27, method == 2},
      {"  HQG feasibility subproblems       =  %12.5f ( %4.1f%% )\n", 29, method == 2},
      {"Time spent in heuristic search      =  %12.5f ( %4.1f%% )\n", 30, true},
      {"Time spent in rounding              =  %12.5f ( %4.1f%% )\n", 31, true},
      {"Time spent in strong branching      =  %12.5f ( %4.1f%% )\n", 32, true},
  };
  fprintf(f, "\n");
  fprintf(f, "Timing information for MINLP\n");
  fprintf(f, "----------------------------\n");
  fprintf(f, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", total, cpu);
  for (const Row &r : rows) {
    // With a method other than 1 or 2, five rows remain.
    if (!r.shown) continue;
    const double v = t->wallTotal[r.slot];
    // A slot of 3 seconds in a total of 12 prints 25.0%. A total of zero prints 0.0% instead of
    // dividing by it.
    fprintf(f, r.format, v, total > 0.0 ? 100.0 * v / total : 0.0);
  }
  fprintf(f, "\n");
}

}  // namespace

// Needs x and c when the output level is 5 or 6 and does not use lambda. The code selects the exit
// text alone; the statistics follow the method and the driver record, so a failed solve still gets
// a full report.
void printFinalStats(VPR_context *ctx, int code, const double *x, const double *lambda,
                     const double *c, double obj) {
  (void)lambda;
  const MINLPrecord *minlp = ctx->mip.minlpRecord;
  vpr_printf(ctx, "\n");
  printMipExitText(ctx, code);
  vpr_printf(ctx, "\n");
  vpr_printf(ctx, "Final Statistics for MIP\n");
  vpr_printf(ctx, "------------------------\n");
  vpr_printf(ctx, "Final objective value               = %22.14e\n", obj);
  if (isMisqp(ctx)) {
    vpr_printf(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", ctx->ps.absFeasError,
               VPR_get_rel_feas_error(ctx));
    vpr_printf(ctx, "# of iterations                     = %10d\n", VPR_get_number_iters(ctx));
    vpr_printf(ctx, "# of function evaluations           = %10d\n", VPR_get_number_FC_evals(ctx));
  } else {
    vpr_printf(ctx, "Final integrality gap (abs / rel)   =");
    // Without an incumbent the gap would come back as DBL_MAX, so the word Infinity is printed in
    // place of a huge number.
    if (minlp && minlp->haveIncumbent) {
      const double gap = MINLPgetIntegralityGap(minlp);
      // The floor of 1 keeps the ratio bounded for objectives near zero. An objective of 200 with
      // gap 4 gives 0.02, or 2.00%; an objective of 0.5 with gap 0.1 gives 0.1 and not 0.2.
      const double rel = gap / std::max(1.0, std::fabs(obj));
      vpr_printf(ctx, "%10.2e / %10.2e (%5.2f%%)\n", gap, rel, 100.0 * rel);
    } else {
      vpr_printf(ctx, "   Infinity\n");
    }
    // These accessors accept a null record, so the counts print as 0 and the LP line below is left
    // out.
    vpr_printf(ctx, "# of nodes processed                = %8d\n", MINLPgetNumberNodesProcessed(minlp));
    vpr_printf(ctx, "# of subproblems processed          = %8d\n", MINLPgetNumberVorpexs(minlp));
    if (MINLPisProblemMILP(minlp))
      vpr_printf(ctx, "# of LP iterations                  = %8d\n", MINLPgetNumberLPiters(minlp));
  }
  TimerRecord *t = ctx->timers;
  vpr_printf(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n",
             getElapsedTime(t, TIMER_MIP), getElapsedTimeCPU(t, CPU_TIMER_MIP));
  vpr_printf(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", t->wallTotal[TIMER_EVAL_ALL]);
  if (ctx->opt.outlev == 5 || ctx->opt.outlev == 6) printMipVectors(ctx, x, c);
  vpr_printf(ctx, "\n");
  vpr_printf(ctx, "===========================================================================\n");
  vpr_printf(ctx, "\n");
  // The option, the record's own debug flag and an open file are all required, since the table
  // goes to that file and not to the normal output.
  if (ctx->opt.mip_debug == 1 && minlp && minlp->debugOn && minlp->debugFile) {
    writeTimingBreakdown(ctx, minlp->debugFile);
    // The file stays open after this call, so the flush is what pushes the table out of the stream
    // buffer now.
    fflush(minlp->debugFile);
  }
}
