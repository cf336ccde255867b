// The active-set debug tables of real solves: the files are read back and their columns checked
// against facts known without them (the returned objective and counters, the known optimum and
// its active constraints, the distance the iterates had to travel).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "context/context.h"
#include "test_support/nlp_problems.h"

namespace {

std::string readFile(const std::string &path) {
  std::string text;
  if (FILE *f = fopen(path.c_str(), "r")) {
    char buf[4096];
    for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, k);
    fclose(f);
  }
  return text;
}

// One iteration line of a table: accepted or not, and its fields after the "Acc"/"Rej" code
// (the working-set table has no code: its fields follow the iteration prefix).
struct DebugRow {
  bool accepted = false;
  std::vector<std::string> f;
  double d(size_t k) const { return std::strtod(f.at(k).c_str(), nullptr); }
  long i(size_t k) const { return std::strtol(f.at(k).c_str(), nullptr, 10); }
};

// Iteration lines: a prefix of ten characters (the iteration number or blanks), then the fields.
std::vector<DebugRow> iterationRows(const std::string &text, bool withCode) {
  std::vector<DebugRow> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 13) continue;
    const std::string prefix = line.substr(0, 10);
    if (prefix.find_first_not_of(" 0123456789") != std::string::npos) continue;
    DebugRow r;
    std::istringstream fields(line.substr(10));
    for (std::string w; fields >> w;) r.f.push_back(w);
    if (r.f.empty()) continue;
    if (withCode) {
      if (r.f[0] != "Acc" && r.f[0] != "Rej") continue;
      r.accepted = r.f[0] == "Acc";
      r.f.erase(r.f.begin());
    } else {
      if (r.f[0] == "---" || r.f[0].find_first_not_of("0123456789") != std::string::npos)
        continue;
      r.accepted = prefix.find_first_not_of(' ') != std::string::npos;
    }
    rows.push_back(r);
  }
  return rows;
}

// The integer after the label of a final-block line ("Total LP iterations   %8d", or the count
// after the '/' of a "time/count" line); -1 when the line is missing.
long finalCount(const std::string &text, const std::string &label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  const size_t end = text.find('\n', at);
  std::string line = text.substr(at + label.size(), end - at - label.size());
  const size_t slash = line.find('/');
  if (label.find("time/count") != std::string::npos && slash != std::string::npos)
    line = line.substr(slash + 1);
  return std::strtol(line.c_str(), nullptr, 10);
}

struct DebugRun {
  int rc = 0;
  double obj = 0;
  std::vector<double> x;
  int majors = 0, minors = 0, cgIters = 0;
  long long lpSolves = 0, lpIters = 0, qpSolves = 0;
  std::string summ, step, lp, eqp, actset, profile;
};

DebugRun solveWithDebug(const std::string &name, const char *algorithm) {
  DebugRun r;
  auto p = nlp::byName(name);
  EXPECT_TRUE(p) << name;
  if (!p) return r;
  char tmpl[] = "/tmp/vpr_asdbg_XXXXXX";
  const char *dir = mkdtemp(tmpl);
  EXPECT_NE(dir, nullptr);
  if (!dir) return r;
  VPR_context *ctx = VPR_new_puts([](const char *, void *) { return 0; }, nullptr);
  VPR_set_int_param(ctx, VPR_PARAM_PAR_NUMTHREADS, 1);
  EXPECT_EQ(VPR_set_char_param_by_name(ctx, "outlev", "3"), 0);
  EXPECT_EQ(VPR_set_char_param_by_name(ctx, "debug", "1"), 0);
  EXPECT_EQ(VPR_set_char_param_by_name(ctx, "algorithm", algorithm), 0);
  EXPECT_EQ(VPR_set_char_param_by_name(ctx, "outdir", dir), 0);
  EXPECT_EQ(nlp::defineClassic(ctx, *p), 0);
  r.x.assign(p->n, 0.0);
  std::vector<double> lambda(p->n + p->m, 0.0);
  r.rc = VPR_solve(ctx, r.x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, p.get());
  r.majors = VPR_get_number_major_iters(ctx);
  r.minors = VPR_get_number_minor_iters(ctx);
  r.cgIters = VPR_get_number_cg_iters(ctx);
  r.lpSolves = ctx->ps.lp.numLPSolves;
  r.lpIters = ctx->ps.lp.numLPIters;
  r.qpSolves = ctx->ps.lp.numQPSolvesTotal;
  VPR_free(&ctx);
  const std::string d = std::string(dir) + "/";
  r.summ = readFile(d + "vdbg_summAS.log");
  r.step = readFile(d + "vdbg_stepAS.log");
  r.lp = readFile(d + "vdbg_lpAS.log");
  r.eqp = readFile(d + "vdbg_eqpAS.log");
  r.actset = readFile(d + "vdbg_actsetAS.log");
  r.profile = readFile(d + "vdbg_profileAS.log");
  const std::string cmd = "rm -rf " + std::string(dir);
  EXPECT_EQ(system(cmd.c_str()), 0);
  return r;
}

bool near(double a, double b, double tol) {
  return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Checks every table can be held to without knowing the problem: one line per iteration in each
// table, "Acc" exactly on the accepted ones, the last accepted objective is the returned one,
// accepted steps have a length and together cover the distance from the start to the answer,
// and the LP, CG and EQP columns add up to the solve's totals in the final blocks.
void checkTables(const DebugRun &r, const std::vector<double> &x0, const char *what) {
  SCOPED_TRACE(what);
  const std::vector<DebugRow> summ = iterationRows(r.summ, true), step = iterationRows(r.step, true),
                         lp = iterationRows(r.lp, true), eqp = iterationRows(r.eqp, true),
                         ws = iterationRows(r.actset, false);
  ASSERT_GT(r.minors, 0);
  for (const auto *t : {&summ, &step, &lp, &eqp, &ws}) ASSERT_EQ((int)t->size(), r.minors);
  int accepted = 0;
  double travelled = 0.0;
  long cgSum = 0, lpSum = 0, lpItSum = 0, eqpSum = 0;
  for (int k = 0; k < r.minors; k++) {
    SCOPED_TRACE(k);
    const DebugRow &s = summ[k];
    EXPECT_EQ(step[k].accepted, s.accepted);
    EXPECT_EQ(lp[k].accepted, s.accepted);
    EXPECT_EQ(ws[k].accepted, s.accepted);
    // Summary: objective, PrimFeas, DualFeas, Comp, CGits, ared, pred, ||d||, ||lmbda||, nu.
    ASSERT_EQ(s.f.size(), 11u);
    EXPECT_EQ(step[k].d(0), s.d(0));  // the same trial objective in both tables
    EXPECT_EQ(step[k].d(1), s.d(1));
    // Step: objective, PrimFeas, DeltaLP, alphaLP, ||dLP||, ||dN||, DeltaEQP, alphaEQP, ||dEQP||,
    // Delta, ||d||, ||dSOC||, tauPLP, type (and "F" after a fallback).
    ASSERT_GE(step[k].f.size(), 14u);
    EXPECT_EQ(step[k].d(10), s.d(7));  // ||d||
    if (s.accepted) {
      accepted++;
      EXPECT_GT(s.d(7), 0.0) << "an accepted step has a length";
      EXPECT_GT(step[k].d(9), 0.0) << "trust radius";
      EXPECT_GT(s.d(9), 0.0) << "penalty parameter";
      travelled += s.d(7);
    }
    cgSum += s.i(4);
    // LP: LPobj, LPinfeas, DeltaLP, ||dLP||, #LP, #QP, LPits, status.
    ASSERT_EQ(lp[k].f.size(), 8u);
    EXPECT_EQ(lp[k].d(2), step[k].d(2));  // DeltaLP
    EXPECT_EQ(lp[k].d(3), step[k].d(4));  // ||dLP||
    lpSum += lp[k].i(4);
    lpItSum += lp[k].i(6);
    // EQP: EQPobj, DeltaEQP, ||dEQP||, tol, #EQP, CGits, ...
    eqpSum += eqp[k].i(4);
    // Working set: #work = #eq + #ineq + #bnds.
    ASSERT_EQ(ws[k].f.size(), 13u);  // the '|' is a field of its own
    EXPECT_EQ(ws[k].i(0), ws[k].i(1) + ws[k].i(2) + ws[k].i(3));
  }
  EXPECT_EQ(accepted, r.majors);
  // The last accepted line shows the returned objective (six significant digits).
  int last = r.minors - 1;
  while (last >= 0 && !summ[last].accepted) last--;
  ASSERT_GE(last, 0);
  EXPECT_TRUE(near(summ[last].d(0), r.obj, 1e-5)) << summ[last].d(0) << " vs " << r.obj;
  // The accepted steps lead from the start point to the answer.
  double dist = 0.0;
  for (size_t j = 0; j < x0.size(); j++) dist += (r.x[j] - x0[j]) * (r.x[j] - x0[j]);
  EXPECT_GE(travelled * (1 + 1e-3), std::sqrt(dist));
  // CG iterations of the iterations add up to the solve's count.
  EXPECT_EQ(cgSum, r.cgIters);
  // Final blocks: the solve's LP and QP totals, and the sums of the iteration columns.
  EXPECT_EQ(finalCount(r.lp, "Total LP subproblems"), r.lpSolves);
  EXPECT_EQ(finalCount(r.lp, "Total LP iterations"), r.lpIters);
  EXPECT_EQ(finalCount(r.lp, "Total IQP subproblems"), r.qpSolves);
  EXPECT_EQ(finalCount(r.profile, "LP solve time/count"), r.lpSolves);
  EXPECT_EQ(finalCount(r.profile, "IQP solve time/count"), r.qpSolves);
  EXPECT_EQ(lpSum, r.lpSolves);
  EXPECT_EQ(lpItSum, r.lpIters);
  EXPECT_EQ(finalCount(r.profile, "EQP solve time/count"), eqpSum);
}

// HS071 by SLQP: besides the common checks, the answer is the known optimum, the EQP ran with
// CG iterations, and the last working set holds the active constraints of the optimum (the
// equality, the product row and the lower bound of x0).
TEST(SlqpDebugTables, Hs071Active) {
  const DebugRun r = solveWithDebug("hs071", "active");
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, 17.014017140224, 1e-6);
  checkTables(r, {1, 5, 5, 1}, "hs071");
  EXPECT_GT(r.lpSolves, 0);
  EXPECT_GT(r.lpIters, 0);
  EXPECT_EQ(r.qpSolves, 0);
  EXPECT_GT(r.cgIters, 0);
  EXPECT_GT(finalCount(r.profile, "EQP solve time/count"), 0);
  const std::vector<DebugRow> ws = iterationRows(r.actset, false);
  ASSERT_FALSE(ws.empty());
  const DebugRow &w = ws.back();
  EXPECT_EQ(w.i(1), 1) << r.actset;  // #eq
  EXPECT_EQ(w.i(2), 1) << r.actset;  // #ineq
  EXPECT_EQ(w.i(3), 1) << r.actset;  // #bnds
}

// The LP min -x0 - x1 s.t. x0 + 2 x1 <= 4, 3 x0 + x1 <= 6, x >= 0: LP steps only (step type
// Cauchy, no EQP, no CG), ending at (1.6, 1.2) with objective -2.8.
TEST(SlqpDebugTables, LinearProgramActive) {
  const DebugRun r = solveWithDebug("lp_two_rows", "active");
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, -2.8, 1e-9);
  checkTables(r, {0, 0}, "lp_two_rows");
  EXPECT_GT(r.lpSolves, 0);
  for (const DebugRow &s : iterationRows(r.step, true)) {
    if (!s.accepted) continue;
    EXPECT_EQ(s.f.at(13), "CGCHY");  // an LP takes its LP step whole
    EXPECT_EQ(s.d(3), 1.0);          // alphaLP
    EXPECT_GT(s.d(4), 0.0);          // ||dLP||
  }
  // The first LP, from x0 = 0 in a box that does not bind, is the problem itself: its objective
  // is f(x*) - f(x0) = -2.8 and it is feasible.
  const std::vector<DebugRow> lp = iterationRows(r.lp, true);
  ASSERT_FALSE(lp.empty());
  EXPECT_NEAR(lp[0].d(0), -2.8, 1e-9);
  EXPECT_EQ(lp[0].d(1), 0.0);
  EXPECT_EQ(lp[0].i(4), 1);  // one LP solve
}

// SQP on HS071: the QP solves are counted in the LP table and in the final blocks, and the
// accepted QP steps carry the QP step types.
TEST(SlqpDebugTables, Hs071Sqp) {
  const DebugRun r = solveWithDebug("hs071", "sqp");
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.obj, 17.014017140224, 1e-6);
  EXPECT_GT(r.qpSolves, 0);
  EXPECT_EQ(finalCount(r.lp, "Total IQP subproblems"), r.qpSolves);
  long qpSum = 0;
  bool qpStepSeen = false;
  for (const DebugRow &l : iterationRows(r.lp, true)) qpSum += l.i(5);
  for (const DebugRow &s : iterationRows(r.step, true))
    if (s.accepted && s.f.at(13)[0] == 'D') qpStepSeen = true;
  EXPECT_GT(qpSum, 0);
  EXPECT_LE(qpSum, r.qpSolves);
  EXPECT_TRUE(qpStepSeen) << r.step;
  int accepted = 0;
  for (const DebugRow &s : iterationRows(r.summ, true)) accepted += s.accepted;
  EXPECT_EQ(accepted, r.majors);
}

}  // namespace
