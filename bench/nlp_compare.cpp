// Vorpex against an independent interior-point solver (Debian's Ipopt, through its C interface)
// on the same problems, coded once with exact derivatives (tests/test_support/nlp_problems.h).
// For each problem and solver: status, iterations, function evaluations, wall time (median of
// alternating repeats, with min-max), peak resident memory during the solve, and the final KKT
// error measured here on the application problem, so that the two solvers' own tolerances
// compare fairly. Ratios are Vorpex / reference.
//
//   bench_nlp_compare [--min-n N] [--max-n N] [--reps R] [--linsolver NAME]
//                     [--algorithm NAME[,NAME...]] [--no-small] [--skip SUBSTRING]...
// --min-n and --max-n bound the sizes of the scalable problems (10^3, 10^4, ...); --no-small
// leaves out the small fixed-size problems; every --skip leaves out the problems whose name
// contains its text (the chained Rosenbrock at 10^5 takes the reference hours, for one).
// Each algorithm of the list gets its own table (direct, then cg, by default).
#include <IpStdCInterface.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/nlp_problems.h"
#include "vorpex.h"

namespace {

struct Outcome {
  int status = 0;
  bool ok = false;  // a solution was reported
  int iters = 0;
  long long fevals = 0;
  double seconds = 0;
  double peakMb = 0;
  double kkt = NAN;
  double obj = NAN;
};

// Counts the objective evaluations of both solvers the same way.
struct Counted {
  nlp::Problem *p = nullptr;
  long long fevals = 0;
  int iters = 0;
  std::vector<double> c;  // scratch for the objective-only calls of the reference
};

// Resets the process's peak resident set, then reads it back after a solve (Linux).
void resetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}
double peakMb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return NAN;
}

double kktError(const nlp::Problem &p, const double *x, const double *lambda) {
  nlp::Kkt k = nlp::kktResiduals(p, x, lambda);
  if (k.evalRc) return INFINITY;
  return std::max({k.feas, k.stat / k.gradScale, k.compl_ / k.gradScale, k.sign / k.gradScale});
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- Vorpex ---------------------------------------------------------------------------------

int vpxFc(const int, const int, const int, const int, const int, const double *const x,
          const double *const, double *const obj, double *const c, double *const, double *const,
          double *const, double *const, void *up) {
  Counted *cc = static_cast<Counted *>(up);
  cc->fevals++;
  return cc->p->fc(x, obj, c);
}
int vpxGa(const int, const int, const int, const int, const int, const double *const x,
          const double *const, double *const, double *const, double *const g, double *const jac,
          double *const, double *const, void *up) {
  return static_cast<Counted *>(up)->p->ga(x, g, jac);
}
int vpxH(const int req, const int, const int, const int, const int, const double *const x,
         const double *const lambda, double *const, double *const, double *const, double *const,
         double *const hess, double *const, void *up) {
  return static_cast<Counted *>(up)->p->h(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess);
}
int quiet(const char *, void *) { return 0; }

Outcome runVorpex(nlp::Problem &p, const std::string &algorithm, const std::string &linsolver) {
  Outcome o;
  Counted cc;
  cc.p = &p;
  VPR_context *ctx = VPR_new_puts(quiet, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_OUTLEV, 0);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  VPR_set_char_param_by_name(ctx, "algorithm", algorithm.c_str());
  if (!linsolver.empty()) VPR_set_char_param_by_name(ctx, "linsolver", linsolver.c_str());
  VPR_init_problem64(ctx, p.n, p.objGoal, p.objType, p.xLo.data(), p.xUp.data(), p.m,
                     p.cType.data(), p.cLo.data(), p.cUp.data(), p.nnzJ(), p.jacVars.data(),
                     p.jacCons.data(), p.nnzH(), p.hessRows.data(), p.hessCols.data(),
                     p.x0.data(), nullptr);
  VPR_set_func_callback(ctx, vpxFc);
  VPR_set_grad_callback(ctx, vpxGa);
  VPR_set_hess_callback(ctx, vpxH);
  std::vector<double> x(p.n), lambda(p.m + p.n);
  double obj = NAN;
  resetPeak();
  double t0 = now();
  o.status = VPR_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &cc);
  o.seconds = now() - t0;
  o.peakMb = peakMb();
  o.iters = VPR_get_number_iters(ctx);
  o.fevals = cc.fevals;
  o.ok = o.status > -500 && o.status != VPR_RC_INTERNAL_FAILURE;
  o.obj = obj;
  if (o.ok) o.kkt = kktError(p, x.data(), lambda.data());
  VPR_free(&ctx);
  return o;
}

// ---- Reference solver -----------------------------------------------------------------------

Bool refF(Index, Number *x, Bool, Number *obj, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  cc->fevals++;
  return cc->p->fc(x, obj, cc->c.data()) == 0;
}
Bool refGradF(Index, Number *x, Bool, Number *g, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  std::vector<double> J(cc->p->jacCons.size());
  return cc->p->ga(x, g, J.data()) == 0;
}
Bool refG(Index, Number *x, Bool, Index, Number *g, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  double f;
  return cc->p->fc(x, &f, g) == 0;
}
Bool refJac(Index n, Number *x, Bool, Index, Index nele, Index *iRow, Index *jCol, Number *vals,
            UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  if (!vals) {
    for (Index e = 0; e < nele; e++) iRow[e] = cc->p->jacCons[e], jCol[e] = cc->p->jacVars[e];
    return 1;
  }
  std::vector<double> g(n);
  return cc->p->ga(x, g.data(), vals) == 0;
}
Bool refH(Index, Number *x, Bool, Number sigma, Index, Number *lambda, Bool, Index nele,
          Index *iRow, Index *jCol, Number *vals, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  if (!vals) {  // lower triangle: the transpose of our upper-triangle pattern
    for (Index e = 0; e < nele; e++) iRow[e] = cc->p->hessCols[e], jCol[e] = cc->p->hessRows[e];
    return 1;
  }
  std::vector<double> zero(std::max(cc->p->m, 1), 0.0);
  return cc->p->h(x, sigma, cc->p->m ? lambda : zero.data(), vals) == 0;
}
Bool refIter(Index, Index iter, Number, Number, Number, Number, Number, Number, Number, Number,
             Index, UserDataPtr ud) {
  static_cast<Counted *>(ud)->iters = iter;
  return 1;
}

Outcome runReference(nlp::Problem &p) {
  Outcome o;
  Counted cc;
  cc.p = &p;
  cc.c.resize(std::max(p.m, 1));
  std::vector<double> xL = p.xLo, xU = p.xUp, gL = p.cLo, gU = p.cUp;
  IpoptProblem ip = CreateIpoptProblem(p.n, xL.data(), xU.data(), p.m, gL.data(), gU.data(),
                                       (Index)p.nnzJ(), (Index)p.nnzH(), 0, refF, refG, refGradF,
                                       refJac, refH);
  AddIpoptIntOption(ip, (char *)"print_level", 0);
  AddIpoptStrOption(ip, (char *)"sb", (char *)"yes");
  SetIntermediateCallback(ip, refIter);
  std::vector<double> x = p.x0, g(std::max(p.m, 1)), mg(std::max(p.m, 1)), zL(p.n), zU(p.n);
  double obj = NAN;
  resetPeak();
  double t0 = now();
  o.status = IpoptSolve(ip, x.data(), g.data(), &obj, mg.data(), zL.data(), zU.data(), &cc);
  o.seconds = now() - t0;
  o.peakMb = peakMb();
  o.iters = cc.iters;
  o.fevals = cc.fevals;
  o.obj = obj;
  o.ok = o.status == 0 || o.status == 1;
  // Its bound multipliers z_L, z_U >= 0 enter as - z_L + z_U.
  std::vector<double> lambda(p.m + p.n);
  for (int i = 0; i < p.m; i++) lambda[i] = mg[i];
  for (int j = 0; j < p.n; j++) lambda[p.m + j] = zU[j] - zL[j];
  if (o.ok) o.kkt = kktError(p, x.data(), lambda.data());
  FreeIpoptProblem(ip);
  return o;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  int minN = 1000, maxN = 100000, reps = 3;
  bool small = true;
  std::vector<std::string> skips;
  std::string linsolver = "mklpardiso", algorithmList = "direct,cg";
  for (int a = 1; a < argc; a++) {
    if (!strcmp(argv[a], "--no-small")) {
      small = false;
      continue;
    }
    if (a + 1 >= argc) break;
    if (!strcmp(argv[a], "--skip")) skips.push_back(argv[++a]);
    else if (!strcmp(argv[a], "--min-n")) minN = std::max(1000, std::atoi(argv[++a]));
    else if (!strcmp(argv[a], "--max-n")) maxN = std::atoi(argv[++a]);
    else if (!strcmp(argv[a], "--reps")) reps = std::max(1, std::atoi(argv[++a]));
    else if (!strcmp(argv[a], "--linsolver")) linsolver = argv[++a];
    else if (!strcmp(argv[a], "--algorithm")) algorithmList = argv[++a];
  }
  std::vector<std::string> names = {"hs071",       "rosenbrock",      "hs035",
                                    "transport_lp", "convex_qp",      "range_fixed",
                                    "sqrt_region", "twin_equalities",
                                    "saddle"};
  if (!small) names.clear();
  for (int n = 1000; n <= maxN; n *= 10) {
    if (n < minN) continue;
    names.push_back("chained_rosenbrock_" + std::to_string(n));
    names.push_back("elliptic_control_" + std::to_string(n));
    names.push_back("sparse_qp_" + std::to_string(n));
    names.push_back("transport_lp_" + std::to_string(n));
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string &nm) {
                               for (const std::string &k : skips)
                                 if (nm.find(k) != std::string::npos) return true;
                               return false;
                             }),
              names.end());
  std::vector<std::string> algorithms;
  for (size_t s0 = 0; s0 <= algorithmList.size();) {
    size_t e = algorithmList.find(',', s0);
    if (e == std::string::npos) e = algorithmList.size();
    if (e > s0) algorithms.push_back(algorithmList.substr(s0, e - s0));
    s0 = e + 1;
  }
  for (const std::string &algorithm : algorithms) {
    std::printf("Vorpex (algorithm %s, linsolver %s) against the reference, 1 thread, %d repeats\n",
                algorithm.c_str(), linsolver.c_str(), reps);
    std::printf("%-26s %7s | %6s %5s %6s %10s %8s %9s | %6s %5s %6s %10s %8s %9s | %6s %6s\n",
                "problem", "n", "vpx rc", "it", "fev", "time s", "peak MB", "kkt", "ref rc", "it",
                "fev", "time s", "peak MB", "kkt", "it x", "time x");
    std::vector<double> iterRatios, bigTimeRatios;
    int refSolved = 0, bothSolved = 0;
    for (const std::string &name : names) {
      auto p = nlp::byName(name);
      std::vector<double> tv, tr;
      Outcome ov, orf;
      // Alternate the two solvers so that both see the same machine load.
      for (int r = 0; r < reps; r++) {
        ov = runVorpex(*p, algorithm, linsolver);
        tv.push_back(ov.seconds);
        orf = runReference(*p);
        tr.push_back(orf.seconds);
        if (orf.seconds > 20 && ov.seconds > 20) break;  // large cases: one sample is all we take
      }
      double mv = median(tv), mr = median(tr);
      double itRatio = orf.iters > 0 ? (double)ov.iters / orf.iters : NAN;
      double timeRatio = mr > 0 ? mv / mr : NAN;
      if (orf.ok) refSolved++;
      if (orf.ok && ov.ok && ov.status == 0) {
        bothSolved++;
        iterRatios.push_back(itRatio);
        if (p->n >= 10000) bigTimeRatios.push_back(timeRatio);
      }
      std::printf("%-26s %7d | %6d %5d %6lld %10.4f %8.1f %9.1e | %6d %5d %6lld %10.4f %8.1f %9.1e |"
                  " %6.2f %6.2f   time ranges %.4f-%.4f / %.4f-%.4f\n",
                  name.c_str(), p->n, ov.status, ov.iters, ov.fevals, mv, ov.peakMb, ov.kkt,
                  orf.status, orf.iters, orf.fevals, mr, orf.peakMb, orf.kkt,
                  ov.ok ? itRatio : NAN, ov.ok ? timeRatio : NAN,
                  *std::min_element(tv.begin(), tv.end()), *std::max_element(tv.begin(), tv.end()),
                  *std::min_element(tr.begin(), tr.end()), *std::max_element(tr.begin(), tr.end()));
      std::fflush(stdout);
    }
    std::printf("reference solved %d problems, Vorpex solved %d of them with code 0\n", refSolved,
                bothSolved);
    if (!iterRatios.empty()) std::printf("median iteration ratio: %.2f\n", median(iterRatios));
    if (!bigTimeRatios.empty())
      std::printf("median wall-time ratio at n >= 10^4: %.2f\n", median(bigTimeRatios));
  }
  return 0;
}
