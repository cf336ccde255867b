// Vorpex's mixed-integer methods against an independent MINLP solver (Debian's Bonmin, through
// its C++ TMINLP interface) on the MINLPLib instances of ../shared/minlp/ (JSON expression
// trees with published optima). Each instance is read and coded once (bench/minlp_model.h:
// values, exact gradients, Jacobians and Hessians of the Lagrangian) and the same evaluation
// routines serve both sides.
//
// Modes (--mode, a comma list; all three by default):
//   bb     Vorpex mip_method 1 (branch and bound)     against Bonmin's B-BB;
//   hyb    Vorpex mip_method 2 (hybrid outer approx.) against Bonmin's B-Hyb;
//   misqp  Vorpex mip_method 3 (mixed-integer SQP), alone: the reference has no counterpart.
//
// Common settings of both sides (printed in the header): one thread each (the benchmark
// re-executes itself with OMP_NUM_THREADS=1 and OPENBLAS_NUM_THREADS=1, Vorpex par_numthreads
// 1); relative integrality gap --gap-rel (1e-6: Vorpex mip_integral_gap_rel, Bonmin
// allowable_fraction_gap), absolute gap --gap-abs (1e-6: mip_integral_gap_abs, allowable_gap and
// Bonmin's cutoff_decr), integer tolerance 1e-6 (mip_integer_tol, integer_tolerance), NLP
// tolerance --nlp-tol (1e-8: Vorpex opttol and feastol, the tol of Bonmin's NLP solver), time
// limit per solve --time-limit (60 s: mip_maxtime_real, time_limit). Both start from 0 projected
// onto the bounds and pushed into their interior (minlp::Problem::start).
//
// Every solve runs in a forked child (its output discarded unless --verbose; with --verbose,
// Vorpex's log reaches standard output as far as --vorpex-opt outlev=1, mip_outlevel=... raise
// it): a crash or hang
// costs one row ("signal N", or "killed" after twice the time limit plus a minute), no state carries over. Per solve: return status, objective evaluated here at
// the returned point, whether it matches f_opt (1e-6 relative), feasibility of the point
// (constraints 1e-5 relative to the bound, integrality 1e-5), nodes, NLP solves (Bonmin: those
// of its NLP interface and of the tree search's copy; copies made by its heuristics are not
// counted), wall time (median of --reps alternating repeats with min-max; the repeats stop once
// an instance has used --rep-budget seconds). "ok" = the solver reports a finished search and its point is
// feasible; the time ratio Vorpex / Bonmin is printed where both are ok, with its geometric
// mean over the instances both solve to f_opt and over all where both are ok.
//
//   bench_minlp_compare [--mode bb,hyb,misqp] [--instances NAME,...] [--skip SUBSTRING]...
//                       [--dir PATH] [--time-limit S] [--reps R] [--rep-budget S]
//                       [--gap-rel G] [--gap-abs G] [--nlp-tol T] [--hyb-ref METHOD]
//                       [--vorpex-opt NAME=VALUE]... [--verbose]
// --hyb-ref replaces the reference's method of the hybrid mode (B-Hyb by default; B-QG is its
// branch-and-cut outer approximation, B-OA its decomposition). Every --vorpex-opt sets one more
// Vorpex option by name (as an options-file line would), after the common settings.
#include <BonBonminSetup.hpp>
#include <BonCbc.hpp>
#include <BonOsiTMINLPInterface.hpp>
#include <BonTMINLP.hpp>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_child.h"
#include "minlp_vorpex.h"
#include "vorpex.h"

namespace {

struct Settings {
  std::string dir = VPR_MINLP_DIR;
  double timeLimit = 60;
  int reps = 3;
  double repBudget = 30;
  double gapRel = 1e-6, gapAbs = 1e-6, intTol = 1e-6, nlpTol = 1e-8;
  bool verbose = false;
  std::string hybRef = "B-Hyb";  // the reference's method in the hybrid mode
  std::vector<std::pair<std::string, std::string>> vorpexOpts;  // --vorpex-opt NAME=VALUE
};
Settings S;

double wallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a child reports back (plain data through a pipe).
struct Outcome {
  int ran = 0;          // the child reported (0: crashed or killed)
  int signal = 0;       // signal that ended the child
  int status = 0;       // the solver's own status code
  int finished = 0;     // the solver reports a completed search
  int hasPoint = 0;     // a point was returned
  long long nodes = -1, nlps = -1;
  double wall = NAN;
  double obj = NAN;     // objective evaluated here at the returned point
  double viol = NAN, intViol = NAN;
  char error[96] = "";
};

// Runs f() in a forked child; kills it after twice the time limit plus a minute.
template <class F>
Outcome inChild(F &&f) {
  auto quiet = [] {
    if (!S.verbose) {
      int nul = open("/dev/null", O_WRONLY);
      if (nul >= 0) dup2(nul, 1), dup2(nul, 2);
    }
  };
  return benchInChild<Outcome>(std::min(2.0 * S.timeLimit + 60.0, 1e6), quiet, f, nullptr);
}

// Objective, feasibility and integrality of a returned point, measured here.
void judge(const minlp::Problem &p, const double *x, Outcome &o) {
  o.hasPoint = 1;
  std::vector<double> c((size_t)p.m);
  double f;
  if (p.fc(x, &f, c.data()) != 0) {
    o.obj = o.viol = INFINITY;
    return;
  }
  o.obj = f;
  double v = 0, iv = 0;
  for (int i = 0; i < p.m; i++) {
    const double lo = p.cLo[(size_t)i], up = p.cUp[(size_t)i];
    if (std::isfinite(lo)) v = std::max(v, (lo - c[(size_t)i]) / std::max(1.0, std::fabs(lo)));
    if (std::isfinite(up)) v = std::max(v, (c[(size_t)i] - up) / std::max(1.0, std::fabs(up)));
  }
  for (int j = 0; j < p.n; j++) {
    v = std::max({v, p.xLo[(size_t)j] - x[j], x[j] - p.xUp[(size_t)j]});
    if (p.xType[(size_t)j] != minlp::CONTINUOUS)
      iv = std::max(iv, std::fabs(x[j] - std::round(x[j])));
  }
  o.viol = v;
  o.intViol = iv;
}


// ---- Vorpex -------------------------------------------------------------------------------------

int quiet(const char *, void *) { return 0; }
// The child leaves through _exit, so each piece of the log is flushed at once.
int echo(const char *text, void *) {
  return std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 ? -1 : 0;
}

const char *vpxStatusText(int rc) {
  switch (rc) {
    case 0: return "optimal";
    case VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE: return "complete";
    case VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE: return "infeasible";
    case VPR_RC_TIME_LIMIT_FEASIBLE: return "time/feas";
    case VPR_RC_TIME_LIMIT_INFEASIBLE: return "time/none";
    case VPR_RC_MIP_NODE_LIMIT_FEASIBLE: return "nodes/feas";
    case VPR_RC_MIP_NODE_LIMIT_INFEASIBLE: return "nodes/none";
    case VPR_RC_MIP_SUBSOLVE_LIMIT_FEASIBLE: return "solves/feas";
    case VPR_RC_MIP_SUBSOLVE_LIMIT_INFEASIBLE: return "solves/none";
    case VPR_RC_INTERNAL_FAILURE: return "internal";
    case -101: case -102: case -103: return "converged";
    default: return rc > -500 ? "limit" : "error";
  }
}

Outcome solveVorpex(const minlp::Problem &p, int method) {
  Outcome o;
  VPR_context *ctx = VPR_new_puts(S.verbose ? echo : quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_MIP_OUTLEVEL, VPR_MIP_OUTLEVEL_NONE);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_int_param(ctx, VPR_PARAM_MIP_METHOD, method);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_INTEGRAL_GAP_REL, S.gapRel);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_INTEGRAL_GAP_ABS, S.gapAbs);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_INTEGER_TOL, S.intTol);
  VPR_set_double_param(ctx, VPR_PARAM_MIP_MAXTIMEREAL, S.timeLimit);
  VPR_set_double_param_by_name(ctx, "opttol", S.nlpTol);
  VPR_set_double_param_by_name(ctx, "feastol", S.nlpTol);
  for (const auto &kv : S.vorpexOpts)
    if (VPR_set_char_param_by_name(ctx, kv.first.c_str(), kv.second.c_str()) != 0)
      std::snprintf(o.error, sizeof o.error, "option %s refused the value %s", kv.first.c_str(),
                    kv.second.c_str());
  const int rc = minlp::defineInVorpex(ctx, p);
  if (rc != 0) {
    o.status = rc;
    std::snprintf(o.error, sizeof o.error, "VPR_mip_init_problem64 %d", rc);
    VPR_free(&ctx);
    return o;
  }
  std::vector<double> x((size_t)p.n), lambda((size_t)(p.m + p.n));
  double obj = NAN;
  void *user = const_cast<minlp::Problem *>(&p);
  const double w0 = wallNow();
  o.status = VPR_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr,
                           nullptr, nullptr, user);
  o.wall = wallNow() - w0;
  o.nodes = VPR_get_mip_num_nodes(ctx);
  o.nlps = VPR_get_mip_num_solves(ctx);
  o.finished = o.status == 0 || o.status == VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE;
  // Mixed-integer SQP has no search to complete: its own end is a converged feasible estimate
  // that it cannot improve (-101 to -103).
  if (method == VPR_MIP_METHOD_MISQP && o.status <= -101 && o.status >= -103) o.finished = 1;
  std::vector<double> inc((size_t)p.n);
  if (VPR_get_mip_incumbent_x(ctx, inc.data()) == 1) judge(p, inc.data(), o);
  else if (o.finished) judge(p, x.data(), o);
  VPR_free(&ctx);
  return o;
}

// ---- Reference ----------------------------------------------------------------------------------

using Ipopt::Index;
using Ipopt::Number;

class RefProblem : public Bonmin::TMINLP {
 public:
  explicit RefProblem(const minlp::Problem &p) : p_(p) {
    nonlinearVar_.assign((size_t)p.n, 0);
    for (int fi = 0; fi <= p.m; fi++)
      for (int v : (fi == 0 ? p.obj : p.cons[(size_t)fi - 1]).nl) nonlinearVar_[(size_t)v] = 1;
  }
  std::vector<double> x;  // final point

  bool get_variables_types(Index n, VariableType *t) override {
    for (Index j = 0; j < n; j++)
      t[j] = p_.xType[(size_t)j] == minlp::BINARY    ? BINARY
             : p_.xType[(size_t)j] == minlp::INTEGER ? INTEGER
                                                     : CONTINUOUS;
    return true;
  }
  bool get_variables_linearity(Index n, Ipopt::TNLP::LinearityType *t) override {
    for (Index j = 0; j < n; j++)
      t[j] = nonlinearVar_[(size_t)j] ? Ipopt::TNLP::NON_LINEAR : Ipopt::TNLP::LINEAR;
    return true;
  }
  bool get_constraints_linearity(Index m, Ipopt::TNLP::LinearityType *t) override {
    for (Index i = 0; i < m; i++)
      t[i] = p_.cons[(size_t)i].linear() ? Ipopt::TNLP::LINEAR : Ipopt::TNLP::NON_LINEAR;
    return true;
  }
  bool get_nlp_info(Index &n, Index &m, Index &nnzJ, Index &nnzH,
                    Ipopt::TNLP::IndexStyleEnum &style) override {
    n = p_.n;
    m = p_.m;
    nnzJ = (Index)p_.nnzJ();
    nnzH = (Index)p_.nnzH();
    style = Ipopt::TNLP::C_STYLE;
    return true;
  }
  bool get_bounds_info(Index n, Number *xl, Number *xu, Index m, Number *gl, Number *gu) override {
    for (Index j = 0; j < n; j++) {
      xl[j] = minlp::finiteBound(p_.xLo[(size_t)j]);
      xu[j] = minlp::finiteBound(p_.xUp[(size_t)j]);
    }
    for (Index i = 0; i < m; i++) {
      gl[i] = minlp::finiteBound(p_.cLo[(size_t)i]);
      gu[i] = minlp::finiteBound(p_.cUp[(size_t)i]);
    }
    return true;
  }
  bool get_starting_point(Index n, bool initX, Number *x0, bool initZ, Number *zl, Number *zu,
                          Index m, bool initLambda, Number *lambda) override {
    if (initX) {
      const std::vector<double> s = p_.start();
      std::copy(s.begin(), s.end(), x0);
    }
    if (initZ) std::fill(zl, zl + n, 0.0), std::fill(zu, zu + n, 0.0);
    if (initLambda) std::fill(lambda, lambda + m, 0.0);
    return true;
  }
  bool eval_f(Index, const Number *x, bool, Number &f) override {
    f = p_.obj.eval(x);
    return std::isfinite(f);
  }
  bool eval_grad_f(Index, const Number *x, bool, Number *g) override { return p_.grad(x, g) == 0; }
  bool eval_g(Index, const Number *x, bool, Index m, Number *g) override {
    bool ok = true;
    for (Index i = 0; i < m; i++) {
      g[i] = p_.cons[(size_t)i].eval(x);
      ok = ok && std::isfinite(g[i]);
    }
    return ok;
  }
  bool eval_jac_g(Index, const Number *x, bool, Index, Index nele, Index *iRow, Index *jCol,
                  Number *values) override {
    if (!values) {
      for (Index e = 0; e < nele; e++)
        iRow[e] = p_.jacCons[(size_t)e], jCol[e] = p_.jacVars[(size_t)e];
      return true;
    }
    return p_.jac(x, values) == 0;
  }
  bool eval_h(Index, const Number *x, bool, Number sigma, Index m, const Number *lambda, bool,
              Index nele, Index *iRow, Index *jCol, Number *values) override {
    if (!values) {  // lower triangle: the transpose of the model's upper-triangle pattern
      for (Index e = 0; e < nele; e++)
        iRow[e] = p_.hessCols[(size_t)e], jCol[e] = p_.hessRows[(size_t)e];
      return true;
    }
    std::vector<double> zero((size_t)std::max(m, 1), 0.0);
    return p_.hess(x, sigma, lambda ? lambda : zero.data(), values) == 0;
  }
  void finalize_solution(SolverReturn, Index n, const Number *xs, Number) override {
    if (xs) x.assign(xs, xs + n);
  }
  const BranchingInfo *branchingInfo() const override { return nullptr; }
  const SosInfo *sosConstraints() const override { return nullptr; }

 private:
  const minlp::Problem &p_;
  std::vector<char> nonlinearVar_;
};

const char *refStatusText(int s) {
  switch (s) {
    case Bonmin::Bab::FeasibleOptimal: return "optimal";
    case Bonmin::Bab::ProvenInfeasible: return "infeasible";
    case Bonmin::Bab::Feasible: return "limit/feas";
    case Bonmin::Bab::UnboundedOrInfeasible: return "unbounded";
    case Bonmin::Bab::NoSolutionKnown: return "limit/none";
    default: return "error";
  }
}

Outcome solveReference(const minlp::Problem &p, const char *algorithm) {
  Outcome o;
  Ipopt::SmartPtr<RefProblem> tm = new RefProblem(p);
  try {
    Bonmin::BonminSetup setup;
    setup.initializeOptionsAndJournalist();
    Ipopt::SmartPtr<Ipopt::OptionsList> op = setup.options();
    bool ok = op->SetStringValue("bonmin.algorithm", algorithm);
    ok = op->SetNumericValue("bonmin.time_limit", S.timeLimit) && ok;
    ok = op->SetNumericValue("bonmin.allowable_fraction_gap", S.gapRel) && ok;
    ok = op->SetNumericValue("bonmin.allowable_gap", S.gapAbs) && ok;
    ok = op->SetNumericValue("bonmin.cutoff_decr", S.gapAbs) && ok;
    ok = op->SetNumericValue("bonmin.integer_tolerance", S.intTol) && ok;
    ok = op->SetNumericValue("tol", S.nlpTol) && ok;
    ok = op->SetIntegerValue("bonmin.bb_log_level", 0) && ok;
    ok = op->SetIntegerValue("bonmin.nlp_log_level", 0) && ok;
    ok = op->SetIntegerValue("print_level", 0) && ok;
    ok = op->SetStringValue("sb", "yes") && ok;
    if (!ok) std::snprintf(o.error, sizeof o.error, "an option was refused");
    setup.initialize(Ipopt::GetRawPtr(tm));
    Bonmin::Bab bb;
    const double w0 = wallNow();
    bb(setup);
    o.wall = wallNow() - w0;
    o.status = bb.mipStatus();
    o.finished = o.status == Bonmin::Bab::FeasibleOptimal;
    o.nodes = bb.numNodes();
    // NLP solves: those of the setup's solver (root, outer approximation) and of the tree
    // search's copy of it; -1 when neither can be read.
    long long nlps = -1;
    if (Bonmin::OsiTMINLPInterface *nl = setup.nonlinearSolver()) nlps = nl->nCallOptimizeTNLP();
    auto *tree = dynamic_cast<Bonmin::OsiTMINLPInterface *>(bb.model().solver());
    if (tree && tree != setup.nonlinearSolver()) nlps = std::max(nlps, 0LL) + tree->nCallOptimizeTNLP();
    o.nlps = nlps;
    if (bb.bestSolution()) judge(p, bb.bestSolution(), o);
  } catch (Bonmin::TNLPSolver::UnsolvedError *e) {
    o.status = -1;
    std::snprintf(o.error, sizeof o.error, "unsolved NLP");
  } catch (CoinError &e) {
    o.status = -1;
    std::snprintf(o.error, sizeof o.error, "%.80s", e.message().c_str());
  } catch (...) {
    o.status = -1;
    std::snprintf(o.error, sizeof o.error, "exception");
  }
  return o;
}

// ---- Statistics and printing ------------------------------------------------------------------

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t k = v.size();
  return k % 2 ? v[k / 2] : 0.5 * (v[k / 2 - 1] + v[k / 2]);
}

struct Side {
  Outcome first;            // status, point and counts of the first run
  std::vector<double> wall;  // every run's wall time
  bool ok() const {
    return first.ran && first.finished && first.hasPoint && first.viol <= 1e-5 &&
           first.intViol <= 1e-5;
  }
};

bool matches(double obj, double fOpt) {
  return std::isfinite(obj) && std::fabs(obj - fOpt) <= 1e-6 * std::max(1.0, std::fabs(fOpt));
}
// "yes" within 1e-6 relative of f_opt, "low" below it (the published optimum is rounded or was
// found with looser tolerances), "no" above it; "!" marks a point infeasible by more than 1e-5.
std::string matchText(const Outcome &o, double fOpt) {
  std::string m = matches(o.obj, fOpt) ? "yes" : o.obj < fOpt ? "low" : "no";
  return o.viol <= 1e-5 && o.intViol <= 1e-5 ? m : m + "!";
}

// One side's columns: status, objective, match, nodes, NLP solves, wall time.
#define CELL_FMT "%-13s %14s %5s %7s %7s %26s"

std::string cell(const Side &s, const minlp::Problem &p, bool vorpex) {
  char b[200];
  const Outcome &o = s.first;
  if (!o.ran) {
    const std::string how =
        o.signal == SIGALRM ? "killed" : "signal " + std::to_string(o.signal);
    std::snprintf(b, sizeof b, CELL_FMT, how.c_str(),
                  "-", "-", "-", "-", "-");
    return b;
  }
  std::string st = vorpex ? std::string(vpxStatusText(o.status)) + "(" + std::to_string(o.status) + ")"
                          : refStatusText(o.status);
  if (o.error[0] && !vorpex && o.status < 0) st = "error";
  char obj[32] = "-", match[8] = "-";
  if (o.hasPoint) {
    std::snprintf(obj, sizeof obj, "%.8g", o.obj);
    std::snprintf(match, sizeof match, "%s", matchText(o, p.fOpt).c_str());
  }
  char nodes[24] = "-", nlps[24] = "-", t[48] = "-";
  if (o.nodes >= 0) std::snprintf(nodes, sizeof nodes, "%lld", o.nodes);
  if (o.nlps >= 0) std::snprintf(nlps, sizeof nlps, "%lld", o.nlps);
  if (!s.wall.empty()) {
    double lo = *std::min_element(s.wall.begin(), s.wall.end());
    double hi = *std::max_element(s.wall.begin(), s.wall.end());
    if (s.wall.size() > 1) std::snprintf(t, sizeof t, "%.3g [%.3g-%.3g]", median(s.wall), lo, hi);
    else std::snprintf(t, sizeof t, "%.3g", s.wall[0]);
  }
  std::snprintf(b, sizeof b, CELL_FMT, st.c_str(), obj, match, nodes, nlps, t);
  return b;
}

struct Mode {
  const char *key, *title, *refAlgorithm;  // refAlgorithm null: Vorpex alone
  int method;
};
const Mode kModes[] = {
    {"bb", "Vorpex branch and bound (mip_method 1) vs Bonmin B-BB", "B-BB", VPR_MIP_METHOD_BB},
    {"hyb", "Vorpex hybrid outer approximation (mip_method 2) vs Bonmin B-Hyb", "B-Hyb",
     VPR_MIP_METHOD_HQG},
    {"misqp", "Vorpex mixed-integer SQP (mip_method 3), no reference counterpart", nullptr,
     VPR_MIP_METHOD_MISQP},
};

std::vector<std::string> splitList(const std::string &s) {
  std::vector<std::string> out;
  size_t b = 0;
  while (b <= s.size()) {
    size_t e = s.find(',', b);
    if (e == std::string::npos) e = s.size();
    if (e > b) out.push_back(s.substr(b, e - b));
    b = e + 1;
  }
  return out;
}

void runMode(const Mode &md, const std::vector<minlp::Problem> &probs) {
  const bool ref = md.refAlgorithm != nullptr;
  const std::string refAlg = !ref ? "" : std::string(md.key) == "hyb" ? S.hybRef : md.refAlgorithm;
  std::printf("\n== %s ==\n", md.title);
  if (ref && refAlg != md.refAlgorithm) std::printf("(reference method %s)\n", refAlg.c_str());
  char hdr[160];
  std::snprintf(hdr, sizeof hdr, CELL_FMT, "status", "objective", "match", "nodes", "NLPs",
                "wall s [min-max]");
  std::printf("%-20s %4s %4s | Vorpex: %s", "instance", "n", "int", hdr);
  if (ref) std::printf(" | Bonmin: %s | ratio", hdr);
  std::printf("\n");
  double logSum = 0, logSumOpt = 0;
  int bothOpt = 0;
  int both = 0, vOk = 0, rOk = 0, vMatch = 0, rMatch = 0, rMatchVMatch = 0;
  for (size_t k = 0; k < probs.size(); k++) {
    const minlp::Problem &p = probs[k];
    Side v, r;
    double used = 0;
    for (int rep = 0; rep < S.reps; rep++) {
      if (rep > 0 && used * (double)(rep + 1) / rep > S.repBudget) break;
      // Alternate which side goes first, by instance and by repeat.
      const bool vorpexFirst = (k + (size_t)rep) % 2 == 0;
      for (int turn = 0; turn < 2; turn++) {
        const bool doVorpex = (turn == 0) == vorpexFirst;
        if (!doVorpex && !ref) continue;
        Outcome o = doVorpex ? inChild([&] { return solveVorpex(p, md.method); })
                             : inChild([&] { return solveReference(p, refAlg.c_str()); });
        Side &s = doVorpex ? v : r;
        if (rep == 0) s.first = o;
        if (o.ran && std::isfinite(o.wall)) {
          s.wall.push_back(o.wall);
          used += o.wall;
        } else {
          used += S.repBudget;  // no repeat after a crash
        }
      }
    }
    // Reaching f_opt: within 1e-6 relative, or below it at a feasible point.
    const bool vm = v.ok() && (matches(v.first.obj, p.fOpt) || v.first.obj < p.fOpt);
    const bool rm = r.ok() && (matches(r.first.obj, p.fOpt) || r.first.obj < p.fOpt);
    vOk += v.ok();
    rOk += r.ok();
    vMatch += vm;
    rMatch += rm;
    rMatchVMatch += rm && vm;
    std::printf("%-20s %4d %4d | Vorpex: %s", p.name.c_str(), p.n, p.numIntegers(),
                cell(v, p, true).c_str());
    if (ref) {
      std::printf(" | Bonmin: %s | ", cell(r, p, false).c_str());
      if (v.ok() && r.ok() && !v.wall.empty() && !r.wall.empty()) {
        const double ratio = median(v.wall) / median(r.wall);
        logSum += std::log(ratio);
        both++;
        if (vm && rm) logSumOpt += std::log(ratio), bothOpt++;
        std::printf("%6.3g", ratio);
      } else {
        std::printf("%6s", "-");
      }
    }
    std::printf("\n");
    if (v.first.error[0]) std::printf("    Vorpex: %s\n", v.first.error);
    if (r.first.error[0]) std::printf("    Bonmin: %s\n", r.first.error);
    std::fflush(stdout);
  }
  std::printf("Vorpex: %d of %zu finished with a feasible point, %d at f_opt", vOk, probs.size(),
              vMatch);
  if (ref) {
    std::printf("; Bonmin: %d finished, %d at f_opt; both at f_opt: %d\n", rOk, rMatch,
                rMatchVMatch);
    if (bothOpt)
      std::printf("geometric-mean time ratio Vorpex / Bonmin over the %d instances both solve to "
                  "f_opt: %.3g\n",
                  bothOpt, std::exp(logSumOpt / bothOpt));
    if (both)
      std::printf("geometric-mean time ratio Vorpex / Bonmin over the %d instances both finish: "
                  "%.3g\n",
                  both, std::exp(logSum / both));
    else
      std::printf("geometric-mean time ratio: no instance that both finish\n");
  } else {
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchPinOneThread(argv);  // one thread for the reference's BLAS as well
  std::vector<std::string> modes = {"bb", "hyb", "misqp"}, only, skip;
  for (int a = 1; a < argc; a++) {
    std::string k = argv[a];
    auto val = [&]() -> std::string {
      if (a + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", k.c_str());
        std::exit(2);
      }
      return argv[++a];
    };
    if (k == "--mode") modes = splitList(val());
    else if (k == "--instances") only = splitList(val());
    else if (k == "--skip") skip.push_back(val());
    else if (k == "--dir") S.dir = val();
    else if (k == "--time-limit") S.timeLimit = std::atof(val().c_str());
    else if (k == "--reps") S.reps = std::max(1, std::atoi(val().c_str()));
    else if (k == "--rep-budget") S.repBudget = std::atof(val().c_str());
    else if (k == "--gap-rel") S.gapRel = std::atof(val().c_str());
    else if (k == "--gap-abs") S.gapAbs = std::atof(val().c_str());
    else if (k == "--nlp-tol") S.nlpTol = std::atof(val().c_str());
    else if (k == "--verbose") S.verbose = true;
    else if (k == "--hyb-ref") S.hybRef = val();
    else if (k == "--vorpex-opt") {
      const std::string kv = val();
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "--vorpex-opt needs NAME=VALUE\n");
        return 2;
      }
      S.vorpexOpts.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    }
    else {
      std::fprintf(stderr,
                   "usage: %s [--mode bb,hyb,misqp] [--instances NAME,...] [--skip SUBSTRING]... "
                   "[--dir PATH] [--time-limit S] [--reps R] [--rep-budget S] [--gap-rel G] "
                   "[--gap-abs G] [--nlp-tol T] [--hyb-ref B-Hyb|B-QG|B-OA] [--vorpex-opt NAME=VALUE]... "
                   "[--verbose]\n",
                   argv[0]);
      return 2;
    }
  }
  for (const std::string &m : modes)
    if (m != "bb" && m != "hyb" && m != "misqp") {
      std::fprintf(stderr, "unknown mode %s (bb, hyb, misqp)\n", m.c_str());
      return 2;
    }
  std::vector<std::string> names = only.empty() ? minlp::listInstances(S.dir) : only;
  std::vector<minlp::Problem> probs;
  for (const std::string &nm : names) {
    bool drop = false;
    for (const std::string &s : skip) drop = drop || nm.find(s) != std::string::npos;
    if (drop) continue;
    try {
      probs.push_back(minlp::load(S.dir + "/" + nm + ".json"));
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s: %s\n", nm.c_str(), e.what());
      return 1;
    }
  }
  if (probs.empty()) {
    std::fprintf(stderr, "no instances in %s\n", S.dir.c_str());
    return 1;
  }
  char release[64] = "";
  VPR_get_release(sizeof release, release);
  std::printf("MINLP comparison on %zu instances of %s\n", probs.size(), S.dir.c_str());
  std::printf("%s; reference: Bonmin (TMINLP interface, its default NLP solver)\n", release);
  std::printf("settings (both sides): 1 thread (OMP_NUM_THREADS=%s OPENBLAS_NUM_THREADS=%s, "
              "par_numthreads 1); relative gap %g (mip_integral_gap_rel / allowable_fraction_gap); "
              "absolute gap %g (mip_integral_gap_abs / allowable_gap, cutoff_decr); integer "
              "tolerance %g (mip_integer_tol / integer_tolerance); NLP tolerance %g (opttol, "
              "feastol / tol); time limit %g s per solve (mip_maxtime_real / time_limit); start 0 "
              "projected onto the bounds and pushed 1e-2 max(1, |bound|) inside them\n",
              getenv("OMP_NUM_THREADS"), getenv("OPENBLAS_NUM_THREADS"), S.gapRel, S.gapAbs,
              S.intTol, S.nlpTol, S.timeLimit);
  std::printf("wall time: median of up to %d alternating repeats (repeats stop after %g s per "
              "instance); match = objective at the returned point against f_opt: yes within 1e-6 "
              "relative, low below, no above ('!' = point infeasible by more than 1e-5)\n",
              S.reps, S.repBudget);
  for (const auto &kv : S.vorpexOpts)
    std::printf("Vorpex option %s %s\n", kv.first.c_str(), kv.second.c_str());
  const double t0 = wallNow();
  for (const Mode &md : kModes)
    if (std::find(modes.begin(), modes.end(), md.key) != modes.end()) runMode(md, probs);
  std::printf("\nwhole benchmark: %.1f s wall\n", wallNow() - t0);
  return 0;
}
