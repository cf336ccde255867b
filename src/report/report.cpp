// Solve reports: banner, problem summary, iteration table and exit report. The CSV solve log
// and the new-point log are in csv_log.cpp.
#include "report/report.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "context/runtime.h"

// ---------------------------------------------------------------------------------------------
// Banner
// ---------------------------------------------------------------------------------------------
static const char *const kRule39 = "=======================================\n";

// Prints the banner through the context's output channel. The 15-byte buffer leaves room for a
// terminator after the 14 characters that VPR_get_release is told it may use, so the two numbers
// must change together.
void printBanner(VPR_context *ctx) {
  char release[15];
  VPR_get_release(14, release);
  vpr_printf(ctx, "\n");
  vpr_printf(ctx, "%s", kRule39);
  vpr_printf(ctx, "         Quembar %s\n", release);
  vpr_printf(ctx, "%s", kRule39);
  vpr_printf(ctx, "\n");
}

// ---------------------------------------------------------------------------------------------
// Problem summary
// ---------------------------------------------------------------------------------------------
static constexpr double kBoundTol = 4.440892098500626e-16;  // 2^-51

// Sorts variables by which bounds are finite and constraints by type and bound pattern. The
// counters are added to and not cleared here, so the caller must pass them in zeroed; countColumn
// relies on the initializers of SummaryColumn for that.
void countVarAndConTypes(VPR_context *ctx, int n, const double *xLo, const double *xUp, int m,
                         const int32_t *cTypes, const double *cLo, const double *cUp, int *fixed,
                         int *lowerUpper, int *lowerOnly, int *upperOnly, int *freeVars,
                         int *linEq, int *linIneq, int *quadEq, int *quadIneq, int *nlEq,
                         int *nlIneq, int *linRange, int *quadRange, int *nlRange) {
  // A bound counts as finite only strictly inside (-B, B). With B = 1e20, a lower bound of exactly
  // -1e20 is treated as absent, so a variable with bounds [-1e20, 5] goes to upperOnly.
  const double B = ctx->opt.bndrange;
  for (int j = 0; j < n; j++) {
    const double lo = xLo[j], up = xUp[j];
    // With both bounds finite, equal values mean a fixed variable and not a two-sided one: [2, 2]
    // raises fixed, [0, 2] raises lowerUpper. The two counters are exclusive, so the five variable
    // counts add up to n.
    if (lo > -B && up < B)
      (equalFloats(lo, up, kBoundTol) ? *fixed : *lowerUpper) += 1;
    else if (lo > -B)
      *lowerOnly += 1;
    else if (up < B)
      *upperOnly += 1;
    else
      *freeVars += 1;
  }
  for (int i = 0; i < m; i++) {
    // Without a type array, constraints fall into the general nonlinear group. The same holds for
    // type values other than 1, -1 and 2, because the nl pointers are the starting choice and are
    // replaced only for those.
    const int t = cTypes ? cTypes[i] : 0;
    int *eq = nlEq, *ineq = nlIneq, *range = nlRange;
    if (t == 1 || t == -1) {
      eq = linEq, ineq = linIneq, range = linRange;
    } else if (t == 2) {
      eq = quadEq, ineq = quadIneq, range = quadRange;
    }
    const double lo = cLo[i], up = cUp[i];
    // One missing bound is enough to make a one-sided inequality. A row with neither bound finite
    // lands here too, so it is still counted and the constraint classes cover all m rows.
    if (lo <= -B || up >= B) {
      *ineq += 1;
    } else if (equalFloats(lo, up, kBoundTol)) {
      *eq += 1;
    } else {
      *range += 1;
      *ineq += 1;
    }
  }
}

// Counts of one column of the summary.
struct SummaryColumn {
  // The zero initializers matter twice: the counting only adds, and printHead prints an uncounted
  // presolved column from these defaults when the internal bounds are not there.
  int fixed = 0, lowerUpper = 0, lowerOnly = 0, upperOnly = 0, freeVars = 0;
  int linEq = 0, linIneq = 0, quadEq = 0, quadIneq = 0, nlEq = 0, nlIneq = 0;
  // Ranges are a subset of the inequalities, not a separate class: a row with bounds [1, 4] raises
  // both the range and the inequality counter. One-sided counts therefore have to be obtained by
  // subtraction.
  int linRange = 0, quadRange = 0, nlRange = 0;
};

static void countColumn(VPR_context *ctx, int n, const double *xLo, const double *xUp, int m,
                        const int32_t *cTypes, const double *cLo, const double *cUp,
                        SummaryColumn &s) {
  // The counters are passed by position and all have type int *, so the compiler will not notice
  // two of them swapped. Keep this order in step with the parameter list of countVarAndConTypes.
  countVarAndConTypes(ctx, n, xLo, xUp, m, cTypes, cLo, cUp, &s.fixed, &s.lowerUpper,
                      &s.lowerOnly, &s.upperOnly, &s.freeVars, &s.linEq, &s.linIneq, &s.quadEq,
                      &s.quadIneq, &s.nlEq, &s.nlIneq, &s.linRange, &s.quadRange, &s.nlRange);
}

// One count line: the label in a 43-character column, then one or two values.
static void countLine(VPR_context *ctx, bool two, const char *label, long long app,
                      long long internal, bool wide) {
  // The wide form prints with %lld for nonzero counts, which may exceed the range of int. The
  // narrow form uses %d, so its arguments must be cast down to int to match the format in the
  // variadic call.
  if (wide) {
    if (two)
      vpr_printf(ctx, "%-43s%12lld (%12lld)\n", label, app, internal);
    else
      vpr_printf(ctx, "%-43s%12lld\n", label, app);
  } else {
    if (two)
      vpr_printf(ctx, "%-43s%12d (%12d)\n", label, (int)app, (int)internal);
    else
      vpr_printf(ctx, "%-43s%12d\n", label, (int)app);
  }
}

// Counts the caller's problem into column a, stores those counts in the context's problemCounts,
// then prints the summary. The presolved problem goes into column b, which is used for printing
// only and never reaches problemCounts.
void printHead(VPR_context *ctx) {
  const ProblemData &p = ctx->prob;
  const TransformData &t = ctx->tr;
  int32_t *pc = ctx->rep.problemCounts;
  // Cleared first because the integer and binary entries below are incremented in place; a second
  // solve on the same context would otherwise add to the old counts.
  for (int k = 0; k < PC_NUM_COUNTS; k++) pc[k] = 0;
  if (ctx->isMip == 1 && p.xTypes) {
    for (int j = 0; j < p.n; j++) {
      // Type 2 is counted as binary only, so the integer count excludes binaries. With types 1, 2,
      // 2, 0 the result is one integer and two binaries.
      if (p.xTypes[j] == 1) pc[PC_INTEGER]++;
      if (p.xTypes[j] == 2) pc[PC_BINARY]++;
    }
  }
  SummaryColumn a, b;
  countColumn(ctx, p.n, p.xLoBnds, p.xUpBnds, p.m, p.cTypes, p.cLoBnds, p.cUpBnds, a);
  pc[PC_FIXED] = a.fixed, pc[PC_LOWER_UPPER] = a.lowerUpper, pc[PC_LOWER_ONLY] = a.lowerOnly;
  pc[PC_UPPER_ONLY] = a.upperOnly, pc[PC_FREE] = a.freeVars;
  pc[PC_LIN_EQ] = a.linEq, pc[PC_LIN_INEQ] = a.linIneq, pc[PC_QUAD_EQ] = a.quadEq;
  pc[PC_QUAD_INEQ] = a.quadIneq, pc[PC_NL_EQ] = a.nlEq, pc[PC_NL_INEQ] = a.nlIneq;
  // The stored inequality counts still include the two-sided rows, so adding PC_ALL_RANGE to them
  // would count those rows twice.
  pc[PC_ALL_RANGE] = a.linRange + a.quadRange + a.nlRange;
  pc[PC_QUAD_NL_EQ] = pc[PC_QUAD_EQ] + pc[PC_NL_EQ];
  pc[PC_ALL_EQ] = pc[PC_QUAD_NL_EQ] + pc[PC_LIN_EQ];

  // Decides whether a second, presolved column is printed. It depends on the option and the
  // problem kind, not on whether internal data exists; with null internal bounds the column still
  // appears, with zeros for the classified counts.
  const bool two = ctx->opt.presolve != 0 && ctx->isMip == 0;
  if (two && t.xLoInternal && t.xUpInternal)
    countColumn(ctx, t.nInternal, t.xLoInternal, t.xUpInternal, t.mInternal, t.cTypeInternal,
                t.cLoInternal, t.cUpInternal, b);

  vpr_printf(ctx, "\n");
  if (two)
    vpr_printf(ctx, "Problem Characteristics                                 (   Presolved)\n");
  else
    vpr_printf(ctx, "Problem Characteristics\n");
  vpr_printf(ctx, "-----------------------\n");
  vpr_printf(ctx, p.objGoal == 1 ? "Objective goal:  Maximize\n" : "Objective goal:  Minimize\n");
  switch (p.objType) {
    case -1: vpr_printf(ctx, "Objective type:  constant\n"); break;
    case 1: vpr_printf(ctx, "Objective type:  linear\n"); break;
    case 2: vpr_printf(ctx, "Objective type:  quadratic\n"); break;
    default: vpr_printf(ctx, "Objective type:  general\n"); break;
  }
  countLine(ctx, two, "Number of variables:", p.n, t.nInternal, false);
  countLine(ctx, two, "    bounded below only:", a.lowerOnly, b.lowerOnly, false);
  countLine(ctx, two, "    bounded above only:", a.upperOnly, b.upperOnly, false);
  countLine(ctx, two, "    bounded below and above:", a.lowerUpper, b.lowerUpper, false);
  countLine(ctx, two, "    fixed:", a.fixed, b.fixed, false);
  countLine(ctx, two, "    free:", a.freeVars, b.freeVars, false);
  if (ctx->isMip == 1) {
    countLine(ctx, false, "Number of binary variables:", pc[PC_BINARY], 0, false);
    countLine(ctx, false, "Number of integer variables:", pc[PC_INTEGER], 0, false);
  }
  // Least-squares problems report residuals and the residual Jacobian in place of the constraint
  // block, so neither constraint classes nor complementarities are printed for them.
  if (ctx->isLsq) {
    countLine(ctx, two, "Number of residuals:", p.lsqNumRes, t.lsqNumResInternal, false);
    countLine(ctx, two, "Number of nonzeros in Jacobian:", p.lsqNnzJ, t.lsqNnzJInternal, true);
  } else {
    countLine(ctx, two, "Number of constraints:", p.m, t.mInternal, false);
    countLine(ctx, two, "    linear equalities:", a.linEq, b.linEq, false);
    countLine(ctx, two, "    quadratic equalities:", a.quadEq, b.quadEq, false);
    countLine(ctx, two, "    gen. nonlinear equalities:", a.nlEq, b.nlEq, false);
    // Two-sided rows are taken out here because they get their own lines below. With 5 linear
    // inequalities of which 2 are ranges, this line shows 3 and the two-sided line shows 2.
    countLine(ctx, two, "    linear one-sided inequalities:", a.linIneq - a.linRange,
              b.linIneq - b.linRange, false);
    countLine(ctx, two, "    quadratic one-sided inequalities:", a.quadIneq - a.quadRange,
              b.quadIneq - b.quadRange, false);
    countLine(ctx, two, "    gen. nonlinear one-sided inequalities:", a.nlIneq - a.nlRange,
              b.nlIneq - b.nlRange, false);
    countLine(ctx, two, "    linear two-sided inequalities:", a.linRange, b.linRange, false);
    countLine(ctx, two, "    quadratic two-sided inequalities:", a.quadRange, b.quadRange, false);
    countLine(ctx, two, "    gen. nonlinear two-sided inequalities:", a.nlRange, b.nlRange,
              false);
    if (p.numCompCons > 0)
      countLine(ctx, two, "Number of complementarities:", p.numCompCons, t.numCompConsInternal,
                false);
    countLine(ctx, two, "Number of nonzeros in Jacobian:", p.nnzJ, t.nnzJInternal, true);
  }
  // For a linear program whose internal Hessian has no entries, both columns show 0, whatever
  // count the caller's problem data carries in nnzH.
  if (t.isLP && t.nnzHInternal < 1)
    countLine(ctx, two, "Number of nonzeros in Hessian:", 0, 0, true);
  else
    countLine(ctx, two, "Number of nonzeros in Hessian:", p.nnzH, t.nnzHInternal, true);
  // Fixed variables count as equalities, since each takes away one degree of freedom. With 3
  // variables, 1 fixed and 3 equality constraints, 3 < 4 prints the warning. The test uses the
  // caller's problem, not the presolved one.
  if (p.n < pc[PC_FIXED] + pc[PC_ALL_EQ])
    vpr_printf(ctx, "\nWARNING: Problem has more equality constraints than variables.\n");
}

// ---------------------------------------------------------------------------------------------
// Iteration table
// ---------------------------------------------------------------------------------------------
// The objective's scale factor sigma of the internal problem, 1 without scaling.
static double objectiveScaleFactor(const VPR_context *ctx) {
  return transformObjScale(ctx->tr, ctx->opt.scale != 0);
}

// Optimality error as the caller sees it: the internal one carries the objective's factor.
static double printedOptError(VPR_context *ctx, double optError) {
  // DBL_MAX is passed through unchanged; dividing it by a factor below 1 would overflow to
  // infinity. Smaller errors are divided, so an internal error of 1e-6 with factor 0.1 prints as
  // 1e-5.
  if (optError < DBL_MAX) optError /= objectiveScaleFactor(ctx);
  return optError;
}

// Objective as the caller sees it: unscaled and with the sign of the caller's goal.
static double printedObjective(VPR_context *ctx, double objective) {
  // The objective's factor sits right after the mInternal leading entries of scaleFactors. The
  // scaling is undone first, then the sign: an internal value of 6 with factor 2 prints as 3, or
  // as -3 when the goal is to maximize.
  if (ctx->opt.scale != 0 && ctx->tr.scaleFactors) objective /= ctx->tr.scaleFactors[ctx->tr.mInternal];
  if (ctx->prob.objGoal == 1) objective = -objective;
  return objective;
}

// Prints the column titles and the row of the starting point. That row stops after the feasibility
// error, as no optimality error, step or CG count is passed in. The fCount column appears above
// outlev 3, the same threshold as in printIter, and the two must agree for the columns to line up.
void printIterHead(VPR_context *ctx, int outlev, int iteration, double objective,
                   double feasError) {
  const double obj = printedObjective(ctx, objective);
  vpr_printf(ctx, "\n");
  if (outlev > 3) {
    vpr_printf(ctx, "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n");
    vpr_printf(ctx, "--------  --------  --------------  ----------  ----------  ----------  -------\n");
    vpr_printf(ctx, "%8d  %8d  %14.6e %11.3e\n", iteration, ctx->counters[SC_numFCevals], obj,
               feasError);
  } else {
    vpr_printf(ctx, "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n");
    vpr_printf(ctx, "--------  --------------  ----------  ----------  ----------  -------\n");
    vpr_printf(ctx, "%8d  %14.6e %11.3e\n", iteration, obj, feasError);
  }
}

// Prints one table row from the counters handed in, not from those of the context, so a caller can
// supply another set. Objective and optimality error are converted to the caller's scale;
// feasError and stepNorm are printed as given.
void printIter(VPR_context *ctx, int outlev, const int32_t *counters, int lineKind,
               double objective, double feasError, double optError, double stepNorm) {
  const double obj = printedObjective(ctx, objective);
  // Only line kinds 1 and 4 produce a row; other kinds leave without output.
  if (lineKind != 1 && lineKind != 4) return;
  optError = printedOptError(ctx, optError);
  const unsigned iter = (unsigned)counters[SC_numMajorIters];
  const unsigned cg = (unsigned)counters[SC_numCGitersIter];
  if (outlev > 3)
    vpr_printf(ctx, "%8u  %8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iter,
               (unsigned)counters[SC_numFCevals], obj, feasError, optError, stepNorm, cg);
  else
    vpr_printf(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iter, obj, feasError, optError,
               stepNorm, cg);
}

// ---------------------------------------------------------------------------------------------
// Exit report
// ---------------------------------------------------------------------------------------------
static void printFstopText(VPR_context *ctx) {
  vpr_printf(ctx, "EXIT: Satisfactory solution found.\n");
  // The direction of the comparison follows the caller's goal: a maximization stops once the
  // objective has risen to fstopval, a minimization once it has fallen to it.
  if (ctx->prob.objGoal == 1)
    vpr_printf(ctx, "      The solution estimate is feasible with objective >= %e\n",
               ctx->opt.fstopval);
  else
    vpr_printf(ctx, "      The solution estimate is feasible with objective <= %e\n",
               ctx->opt.fstopval);
}

// Chooses the text for return code 0, and the order of the tests matters. A multistart run whose
// fstopval lies within objrange gets the combined wording, whether or not fstopReached is set.
// Global optimality is claimed only for linear programs.
static void printOptimalText(VPR_context *ctx) {
  if (ctx->opt.ms_enable == 1 && ctx->opt.objrange > fabs(ctx->opt.fstopval))
    vpr_printf(ctx, "EXIT: Optimal or satisfactory solution found.\n");
  else if (ctx->fstopReached)
    printFstopText(ctx);
  else if (ctx->tr.isLP == 1)
    vpr_printf(ctx, "EXIT: Optimal solution found.\n");
  else
    vpr_printf(ctx, "EXIT: Locally optimal solution found.\n");
}

// The second text is used as a format string and must hold exactly one %d, for the iteration
// count. The first is printed through %s and takes no arguments.
static void printXtolText(VPR_context *ctx, const char *single, const char *counted) {
  if (ctx->opt.xtol_iters == 1)
    vpr_printf(ctx, "%s", single);
  else
    vpr_printf(ctx, counted, ctx->opt.xtol_iters);
}

// Exit texts of the feasible (-10x) and infeasible (-20x) stop conditions.
static bool printStopConditionText(VPR_context *ctx, int rc) {
  // Returns true once a text was printed and false for a code it does not know, so that
  // printExitText can go on to the next group.
  switch (rc) {
    case -100:
      vpr_printf(ctx, "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n");
      vpr_printf(ctx, "      optimal, but desired accuracy in dual feasibility could not be achieved.\n");
      return true;
    case -101:
      vpr_printf(ctx, "EXIT: Primal feasible solution; terminate because the relative change in\n");
      printXtolText(ctx, "      solution estimate < xtol.\n",
                    "      solution estimate < xtol for %d consecutive iterations.\n");
      return true;
    case -102:
      vpr_printf(ctx, "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n");
      vpr_printf(ctx, "      in dual feasibility could not be achieved.\n");
      return true;
    case -103:
      vpr_printf(ctx, "EXIT: Primal feasible solution; terminate because the relative change in\n");
      vpr_printf(ctx, "      the objective function < %e for %d consecutive feasible iterations.\n",
                 ctx->opt.ftol, ctx->opt.ftol_iters);
      vpr_printf(ctx, "      Decrease ftol or increase ftol_iters to try for more accuracy.\n");
      return true;
    case -200:
      // The firm statement of infeasibility is reserved for a stop with presolveDone unset.
      // Otherwise the message speaks only of local infeasibility, as the method may have converged
      // to a poor point of a feasible problem.
      if (ctx->presolveDone) {
        vpr_printf(ctx, "EXIT: Convergence to an infeasible point. Problem appears to be locally\n");
        vpr_printf(ctx, "      infeasible. If problem is believed to be feasible, try multistart \n");
        vpr_printf(ctx, "      to search for feasible points, or decrease infeastol.\n");
      } else {
        vpr_printf(ctx, "EXIT: The problem is determined to be infeasible.\n");
      }
      return true;
    case -201:
      vpr_printf(ctx, "EXIT: Terminate at infeasible point because the relative change in solution\n");
      printXtolText(ctx, "      estimate < xtol.\n",
                    "      estimate < xtol for %d consecutive iterations.\n");
      return true;
    case -202:
      vpr_printf(ctx, "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n");
      vpr_printf(ctx, "      be locally infeasible. If problem is believed to be feasible, try\n");
      vpr_printf(ctx, "      multistart to search for feasible points.\n");
      return true;
    case -203:
      vpr_printf(ctx, "MULTISTART: No primal feasible point found.\n");
      return true;
    default:
      return false;
  }
}

// Exit texts of unboundedness, limits and failures.
static bool printLimitOrFailureText(VPR_context *ctx, int rc) {
  // One-line messages are collected here and printed after the switch. Cases needing several lines
  // or a choice print directly and return, and the default returns as well, so text is set
  // whenever the final print is reached.
  const char *text = nullptr;
  switch (rc) {
    case -300:
      // For a linear program under algorithm 3 or 4 the message leaves out the remark about
      // objrange and a feasible iterate; the other combinations include it.
      if (ctx->tr.isLP && (ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4)) {
        vpr_printf(ctx, "EXIT: Problem appears to be unbounded.\n");
      } else {
        vpr_printf(ctx, "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n");
        vpr_printf(ctx, "      magnitude > objrange.\n");
      }
      return true;
    case -400: text = "EXIT: Iteration limit reached. Current point is feasible.\n"; break;
    case -401: text = "EXIT: Time limit reached. Current point is feasible.\n"; break;
    case -402: text = "EXIT: Function evaluation limit reached. Current point is feasible.\n"; break;
    case -410: text = "EXIT: Iteration limit reached. Current point is infeasible.\n"; break;
    case -411: text = "EXIT: Time limit reached. Current point is infeasible.\n"; break;
    case -412: text = "EXIT: Function evaluation limit reached. Current point is infeasible.\n"; break;
    case -500: text = "EXIT: Callback function error.\n"; break;
    case -501: text = "EXIT: LP solver error.\n"; break;
    case -502: text = "EXIT: Evaluation error.\n"; break;
    case -503: text = "EXIT: Not enough memory available to solve problem.\n"; break;
    case -504: text = "EXIT: Termination by user.\n"; break;
    default: return false;
  }
  vpr_printf(ctx, "%s", text);
  return true;
}

// Maps a return code to its message by trying the groups in turn. The || stops at the first group
// that printed, so a code gets one message: -400 is refused by the first group and handled by the
// second, and -510 is refused by both and falls to the fatal range.
void printExitText(VPR_context *ctx, int rc) {
  if (rc == 0) {
    printOptimalText(ctx);
  } else if (printStopConditionText(ctx, rc) || printLimitOrFailureText(ctx, rc)) {
    // printed
  } else if (rc <= -505 && rc >= -521) {
    vpr_printf(ctx, "EXIT: Fatal Error, VPR_RC = %d.  Please check the User Manual.\n", rc);
  } else if (rc == -600) {
    vpr_printf(ctx, "EXIT: Internal Error.  Please notify %s.\n", VPR_SUPPORT_CONTACT);
  } else {
    vpr_printf(ctx, "EXIT: Unknown termination code %d.\n", rc);
    vpr_printf(ctx, "      Please notify %s.\n", VPR_SUPPORT_CONTACT);
  }
}

// The parent's context of a driver sub-context is the first member of its user record.
// A driver's sub-context writes its row into the parent's file: the first member of its user
// record is the parent. Anything that is not a live context there keeps the row local.
static VPR_context *csvTarget(VPR_context *ctx) {
  if ((ctx->isMultiAlgSub || ctx->isMultistartSub || ctx->isTunerSub) && ctx->userParams) {
    // Reads the first member of the user record as the parent pointer. A driver that moves this
    // pointer away from the front of its record breaks the lookup.
    VPR_context *parent = *static_cast<VPR_context **>(ctx->userParams);
    if (parent && parent->magicTag == VPR_MAGIC_TAG) return parent;
  }
  return ctx;
}

// Prints the final numbers as they are passed in; unlike the iteration table, no unscaling or sign
// change happens here, so the caller must supply values already in the user's terms. Relative
// errors are the absolute ones divided by their scales, which must be nonzero.
static void printStatistics(VPR_context *ctx, double objective, double feasErrorAbs,
                            double feasScale, double optErrorAbs, double optScale) {
  const int32_t *sc = ctx->counters;
  vpr_printf(ctx, "\n");
  vpr_printf(ctx, "Final Statistics\n");
  vpr_printf(ctx, "----------------\n");
  vpr_printf(ctx, "Final objective value               = %22.14e\n", objective);
  vpr_printf(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", feasErrorAbs,
             feasErrorAbs / feasScale);
  vpr_printf(ctx, "Final optimality error  (abs / rel) =   %8.2e / %8.2e\n", optErrorAbs,
             optErrorAbs / optScale);
  vpr_printf(ctx, "# of iterations                     = %10d \n", sc[SC_numMajorIters]);
  vpr_printf(ctx, "# of CG iterations                  = %10d \n", sc[SC_numCGiters]);
  if (ctx->isLsq == 1) {
    vpr_printf(ctx, "# of residual evaluations           = %10d\n", sc[SC_numFCevals]);
    vpr_printf(ctx, "# of Jacobian evaluations           = %10d\n", sc[SC_numGAevals]);
  } else {
    vpr_printf(ctx, "# of function evaluations           = %10d\n", sc[SC_numFCevals]);
    vpr_printf(ctx, "# of gradient evaluations           = %10d\n", sc[SC_numGAevals]);
  }
  // Hessian work is listed only for the modes that request it: hessopt 1 for full evaluations, 5
  // for Hessian-vector products. Other settings print neither line.
  if (ctx->opt.hessopt == 1)
    vpr_printf(ctx, "# of Hessian evaluations            = %10d\n", sc[SC_numHevals]);
  if (ctx->opt.hessopt == 5)
    vpr_printf(ctx, "# of Hessian-vector product evals   = %10d\n", sc[SC_numHVevals]);
  TimerRecord *t = ctx->timers;
  float wall, cpu;
  // The time shown is that of the outermost driver. Multistart is tested first, so a multistart
  // run with algorithm 5 reports the multistart timer, not the multi-algorithm one.
  if (ctx->opt.ms_enable == 1) {
    wall = getElapsedTime(t, TIMER_MULTISTART), cpu = getElapsedTimeCPU(t, CPU_TIMER_MULTISTART);
  } else if (ctx->algorithmInUse == 5) {
    wall = getElapsedTime(t, TIMER_MULTIALG), cpu = getElapsedTimeCPU(t, CPU_TIMER_MULTIALG);
  } else {
    wall = getElapsedTime(t, TIMER_SOLVE), cpu = getElapsedTimeCPU(t, CPU_TIMER_SOLVE);
  }
  vpr_printf(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", wall, cpu);
  vpr_printf(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", t->wallTotal[TIMER_EVAL_ALL]);
}

// At outlev 5 prints x alone; at outlev 6 prints constraints and variables with their multipliers.
// Other levels print nothing. Names replace the indices where the problem has them.
static void printVectors(VPR_context *ctx, int n, int m, const double *x, const double *c,
                         const double *lambda) {
  const ProblemData &p = ctx->prob;
  if (ctx->opt.outlev == 5 && x) {
    vpr_printf(ctx, "\n");
    vpr_printf(ctx, "Solution Vector\n");
    vpr_printf(ctx, "---------------\n");
    for (int i = 0; i < n; i++) {
      if (p.xNames)
        vpr_printf(ctx, "%15s = %19.11e\n", p.xNames[i], x[i]);
      else
        vpr_printf(ctx, "x[%8d] = %19.11e\n", i, x[i]);
    }
  }
  // The multiplier form needs both x and lambda; if either is null, nothing is printed at level 6,
  // not even x alone.
  if (ctx->opt.outlev != 6 || !x || !lambda) return;
  if (m > 0 && c) {
    vpr_printf(ctx, "\n");
    vpr_printf(ctx, "Constraint Vector \t\t     Lagrange Multipliers\n");
    vpr_printf(ctx, "----------------- \t\t     ---------------------\n");
    for (int j = 0; j < m; j++) {
      if (p.cNames)
        vpr_printf(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", p.cNames[j], c[j], j,
                   lambda[j]);
      else
        vpr_printf(ctx, "c[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", j, c[j], j, lambda[j]);
    }
  }
  vpr_printf(ctx, "\n");
  vpr_printf(ctx, "Solution Vector\n");
  vpr_printf(ctx, "---------------\n");
  for (int i = 0; i < n; i++) {
    // lambda holds the m constraint multipliers first and those of the variables after them, so it
    // needs m + n entries. With m = 3, x[0] is shown beside lambda[3].
    if (p.xNames)
      vpr_printf(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", p.xNames[i], x[i], m + i,
                 lambda[m + i]);
    else
      vpr_printf(ctx, "x[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", i, x[i], m + i,
                 lambda[m + i]);
  }
}

// Ends a solve's reporting in a fixed order: CSV row, multistart line, exit text, optional hint,
// then statistics and vectors.
void printFinal(VPR_context *ctx, int writeCsvRow, int returnCode, int n, int m, const double *x,
                double objective, double feasErrorAbs, double feasScale, double optErrorAbs,
                double optScale, const double *c, const double *lambda, int printStatisticsFlag) {
  // The row comes before the outlev test so that a silent run is still logged in the CSV file.
  if (writeCsvRow) {
    VPR_context *target = csvTarget(ctx);
    // The target's option decides, not that of the sub-context. The named critical section lets
    // one thread write at a time, because parallel sub-solves can share one parent's file and
    // their rows would otherwise mix.
    if (target->opt.out_csvinfo != 0) {
#pragma omp critical(csvprint)
      printCSVsolveInfo(target, ctx, returnCode, objective, feasErrorAbs,
                        feasErrorAbs / feasScale, optErrorAbs, optErrorAbs / optScale);
    }
  }
  if (ctx->opt.outlev == 0) return;
  vpr_printf(ctx, "\n");
  if (ctx->opt.ms_enable == 1) {
    if (returnCode == 0)
      vpr_printf(ctx, ctx->opt.objrange > fabs(ctx->opt.fstopval)
                          ? "MULTISTART: Best optimal or satisfactory solution is returned.\n"
                          : "MULTISTART: Best locally optimal solution is returned.\n");
    else
      vpr_printf(ctx, ctx->par.msFeasibleFound
                          ? "MULTISTART: Best feasible solution estimate is returned.\n"
                          : "MULTISTART: Least infeasible point is returned.\n");
  }
  // A mixed-integer run ends here, after the multistart line if there is one; it gets no exit
  // text, statistics or closing rule from this function.
  if (ctx->isMip) return;
  printExitText(ctx, returnCode);
  // The hint is given only if hints are enabled, cones were found and the conic option is off,
  // which is when changing the option could make a difference.
  if (ctx->opt.out_hints == 1 && ctx->ps.bar.numConesIdentified > 0 &&
      ctx->opt.bar_conic_enable == 0) {
    vpr_printf(ctx, "\nHINT: Cone constraints were identified, but option conic_enable=no.\n");
    vpr_printf(ctx, "      Setting conic_enable=yes may improve performance.\n");
  }
  if (printStatisticsFlag) {
    printStatistics(ctx, objective, feasErrorAbs, feasScale, optErrorAbs, optScale);
    printVectors(ctx, n, m, x, c, lambda);
  }
  vpr_printf(ctx, "\n");
  vpr_printf(ctx, "===============================================================================\n");
  vpr_printf(ctx, "\n");
}
