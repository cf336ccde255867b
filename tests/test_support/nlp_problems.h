// A collection of small and scalable nonlinear programs with exact derivatives, coded once and
// handed to Vorpex through the classic interface by the end-to-end tests, and to other solvers
// by the comparison benchmark. Each problem knows its optimal objective where it is known in
// closed form (or by hand), and kktResiduals() measures feasibility and first-order optimality
// of a returned point and multipliers on the problem as the application defined it.
//
// Conventions are those of the classic interface: the Lagrangian is f + sum lambda_i c_i +
// sum lambda_{m+j} x_j, so that grad f + J^T lambda_c + lambda_x = 0 at a solution; when
// minimizing, the multiplier of an active lower bound is <= 0 and of an active upper bound >= 0
// (reversed when maximizing). Hessians are the upper triangle (row <= column) of
// sigma * grad^2 f + sum lambda_i grad^2 c_i.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vorpex.h"

namespace nlp {

constexpr double kInf = VPR_INFBOUND;
constexpr int kEvalError = VPR_RC_EVALUATION_FAILURE;

struct Problem {
  std::string name;
  int n = 0, m = 0;
  int objGoal = VPR_OBJGOAL_MINIMIZE;
  int objType = VPR_OBJTYPE_GENERAL;
  std::vector<double> xLo, xUp, cLo, cUp, x0;
  std::vector<int> cType;
  std::vector<int> jacCons, jacVars;    // Jacobian pattern (constraint, variable)
  std::vector<int> hessRows, hessCols;  // upper triangle of the Lagrangian Hessian
  // Values: each returns 0, or kEvalError where the functions are undefined.
  std::function<int(const double *x, double *obj, double *c)> fc;
  std::function<int(const double *x, double *grad, double *jac)> ga;
  std::function<int(const double *x, double sigma, const double *lambda, double *hess)> h;
  double fOpt = std::numeric_limits<double>::quiet_NaN();  // known optimal objective
  // Complementarity pairs (x[cc1[k]] >= 0, x[cc2[k]] >= 0, product 0), set after the definition.
  std::vector<int> cc1, cc2;

  // Least squares (defined through VPR_lsq_init_problem): nRes residuals, residual Jacobian
  // pattern (variable, residual); fc/ga/h above are unused and the objective is 0.5 sum r^2.
  bool lsq = false;
  int nRes = 0;
  std::vector<int> rjacVars, rjacRsds;
  std::function<int(const double *x, double *r)> res;
  std::function<int(const double *x, double *rjac)> rjac;

  long long nnzJ() const { return lsq ? (long long)rjacVars.size() : (long long)jacCons.size(); }
  long long nnzH() const { return (long long)hessRows.size(); }
};

// ---- Small problems -------------------------------------------------------------------------

// min x0 x3 (x0 + x1 + x2) + x2  s.t.  x0 x1 x2 x3 >= 25,  sum x^2 = 40,  1 <= x <= 5.
inline Problem hs071() {
  Problem p;
  p.name = "hs071";
  p.n = 4, p.m = 2;
  p.xLo = {1, 1, 1, 1}, p.xUp = {5, 5, 5, 5};
  p.cLo = {25, 40}, p.cUp = {kInf, 40};
  p.cType = {VPR_CONTYPE_GENERAL, VPR_CONTYPE_QUADRATIC};
  p.x0 = {1, 5, 5, 1};
  p.jacCons = {0, 0, 0, 0, 1, 1, 1, 1};
  p.jacVars = {0, 1, 2, 3, 0, 1, 2, 3};
  for (int i = 0; i < 4; i++)
    for (int j = i; j < 4; j++) p.hessRows.push_back(i), p.hessCols.push_back(j);
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
    J[0] = x[1] * x[2] * x[3], J[1] = x[0] * x[2] * x[3];
    J[2] = x[0] * x[1] * x[3], J[3] = x[0] * x[1] * x[2];
    for (int j = 0; j < 4; j++) J[4 + j] = 2 * x[j];
    return 0;
  };
  p.h = [](const double *x, double s, const double *l, double *H) {
    // Order: (0,0) (0,1) (0,2) (0,3) (1,1) (1,2) (1,3) (2,2) (2,3) (3,3).
    H[0] = s * 2 * x[3] + 2 * l[1];
    H[1] = s * x[3] + l[0] * x[2] * x[3];
    H[2] = s * x[3] + l[0] * x[1] * x[3];
    H[3] = s * (2 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
    H[4] = 2 * l[1];
    H[5] = l[0] * x[0] * x[3];
    H[6] = s * x[0] + l[0] * x[0] * x[2];
    H[7] = 2 * l[1];
    H[8] = s * x[0] + l[0] * x[0] * x[1];
    H[9] = 2 * l[1];
    return 0;
  };
  p.fOpt = 17.014017140224;
  return p;
}

// Rosenbrock: min 100 (x1 - x0^2)^2 + (1 - x0)^2 from (-1.2, 1); optimum 0 at (1, 1).
inline Problem rosenbrock() {
  Problem p;
  p.name = "rosenbrock";
  p.n = 2;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.x0 = {-1.2, 1};
  p.hessRows = {0, 0, 1}, p.hessCols = {0, 1, 1};
  p.fc = [](const double *x, double *f, double *) {
    *f = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
    return 0;
  };
  p.ga = [](const double *x, double *g, double *) {
    g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
    g[1] = 200 * (x[1] - x[0] * x[0]);
    return 0;
  };
  p.h = [](const double *x, double s, const double *, double *H) {
    H[0] = s * (1200 * x[0] * x[0] - 400 * x[1] + 2);
    H[1] = s * (-400 * x[0]);
    H[2] = s * 200;
    return 0;
  };
  p.fOpt = 0;
  return p;
}

// HS035: min 9 - 8x0 - 6x1 - 4x2 + 2x0^2 + 2x1^2 + x2^2 + 2x0x1 + 2x0x2
//        s.t. x0 + x1 + 2x2 <= 3, x >= 0; optimum 1/9 at (4/3, 7/9, 4/9).
inline Problem hs035() {
  Problem p;
  p.name = "hs035";
  p.n = 3, p.m = 1, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo = {0, 0, 0}, p.xUp = {kInf, kInf, kInf};
  p.cLo = {-kInf}, p.cUp = {3}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {0.5, 0.5, 0.5};
  p.jacCons = {0, 0, 0}, p.jacVars = {0, 1, 2};
  p.hessRows = {0, 0, 0, 1, 2}, p.hessCols = {0, 1, 2, 1, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
         2 * x[0] * x[1] + 2 * x[0] * x[2];
    c[0] = x[0] + x[1] + 2 * x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    g[1] = -6 + 4 * x[1] + 2 * x[0];
    g[2] = -4 + 2 * x[2] + 2 * x[0];
    J[0] = 1, J[1] = 1, J[2] = 2;
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = 4 * s, H[1] = 2 * s, H[2] = 2 * s, H[3] = 4 * s, H[4] = 2 * s;
    return 0;
  };
  p.fOpt = 1.0 / 9.0;
  return p;
}

// Transportation LP with S supplies a_i and D demands b_j (balanced), costs c_ij:
// min sum c_ij x_ij  s.t.  sum_j x_ij <= a_i,  sum_i x_ij >= b_j,  x >= 0.
inline Problem transportLp(int S, int D, const std::vector<double> &a, const std::vector<double> &b,
                           const std::vector<double> &cost, double fOpt, std::string name) {
  Problem p;
  p.name = std::move(name);
  p.n = S * D, p.m = S + D, p.objType = VPR_OBJTYPE_LINEAR;
  p.xLo.assign(p.n, 0.0), p.xUp.assign(p.n, kInf);
  p.x0.assign(p.n, 0.0);
  p.cType.assign(p.m, VPR_CONTYPE_LINEAR);
  for (int i = 0; i < S; i++) p.cLo.push_back(-kInf), p.cUp.push_back(a[i]);
  for (int j = 0; j < D; j++) p.cLo.push_back(b[j]), p.cUp.push_back(kInf);
  for (int i = 0; i < S; i++)
    for (int j = 0; j < D; j++) {
      p.jacCons.push_back(i), p.jacVars.push_back(i * D + j);
      p.jacCons.push_back(S + j), p.jacVars.push_back(i * D + j);
    }
  p.fc = [S, D, cost](const double *x, double *f, double *c) {
    double s = 0;
    for (int k = 0; k < S * D; k++) s += cost[k] * x[k];
    *f = s;
    for (int i = 0; i < S + D; i++) c[i] = 0;
    for (int i = 0; i < S; i++)
      for (int j = 0; j < D; j++) c[i] += x[i * D + j], c[S + j] += x[i * D + j];
    return 0;
  };
  p.ga = [S, D, cost](const double *, double *g, double *J) {
    for (int k = 0; k < S * D; k++) g[k] = cost[k];
    for (long long k = 0; k < 2LL * S * D; k++) J[k] = 1;
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  p.fOpt = fOpt;
  return p;
}

// Supplies (20, 30), demands (10, 25, 15), costs [[8 6 10] [9 12 13]]: optimum 465
// (x12 = 20, x21 = 10, x22 = 5, x23 = 15; every other move raises the cost).
inline Problem transportSmall() {
  return transportLp(2, 3, {20, 30}, {10, 25, 15}, {8, 6, 10, 9, 12, 13}, 465.0, "transport_lp");
}

// Convex QP: min 0.5 (x0^2 + 2 x1^2 + 3 x2^2) + x2  s.t.  x0 + x1 + x2 = 1, x >= 0.
// Optimum at (2/3, 1/3, 0) with f = 1/3 (the bound on x2 is active, multiplier -1/3).
inline Problem convexQp() {
  Problem p;
  p.name = "convex_qp";
  p.n = 3, p.m = 1, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo = {0, 0, 0}, p.xUp = {kInf, kInf, kInf};
  p.cLo = {1}, p.cUp = {1}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {0.2, 0.2, 0.2};
  p.jacCons = {0, 0, 0}, p.jacVars = {0, 1, 2};
  p.hessRows = {0, 1, 2}, p.hessCols = {0, 1, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = 0.5 * (x[0] * x[0] + 2 * x[1] * x[1] + 3 * x[2] * x[2]) + x[2];
    c[0] = x[0] + x[1] + x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = x[0], g[1] = 2 * x[1], g[2] = 3 * x[2] + 1;
    J[0] = J[1] = J[2] = 1;
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = s, H[1] = 2 * s, H[2] = 3 * s;
    return 0;
  };
  p.fOpt = 1.0 / 3.0;
  return p;
}

// A two-sided range row and a fixed variable:
// min (x0-2)^2 + (x1-1)^2 + x2^2  s.t.  1 <= x0 + x1 + x3 <= 2.5,  x3 fixed at 1.
// The upper side binds: x0 + x1 = 1.5 gives (1.25, 0.25, 0, 1) and f = 1.125.
inline Problem rangeFixed() {
  Problem p;
  p.name = "range_fixed";
  p.n = 4, p.m = 1, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo = {-10, -10, -10, 1}, p.xUp = {10, 10, 10, 1};
  p.cLo = {1}, p.cUp = {2.5}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {0, 0, 1, 1};
  p.jacCons = {0, 0, 0}, p.jacVars = {0, 1, 3};
  p.hessRows = {0, 1, 2}, p.hessCols = {0, 1, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = std::pow(x[0] - 2, 2) + std::pow(x[1] - 1, 2) + x[2] * x[2];
    c[0] = x[0] + x[1] + x[3];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * (x[0] - 2), g[1] = 2 * (x[1] - 1), g[2] = 2 * x[2], g[3] = 0;
    J[0] = J[1] = J[2] = 1;
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = H[1] = H[2] = 2 * s;
    return 0;
  };
  p.fOpt = 1.125;
  return p;
}

// A nonlinear constraint with neither bound finite must not constrain the solution:
// min (x0-1)^2 + (x1-2)^2  s.t.  -inf <= x0^2 + x1^2 <= inf; optimum 0 at (1, 2).
inline Problem freeConstraint() {
  Problem p;
  p.name = "free_constraint";
  p.n = 2, p.m = 1;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.cLo = {-kInf}, p.cUp = {kInf}, p.cType = {VPR_CONTYPE_QUADRATIC};
  p.x0 = {0.5, 0.5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = std::pow(x[0] - 1, 2) + std::pow(x[1] - 2, 2);
    c[0] = x[0] * x[0] + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * (x[0] - 1), g[1] = 2 * (x[1] - 2);
    J[0] = 2 * x[0], J[1] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double s, const double *l, double *H) {
    H[0] = 2 * s + 2 * l[0], H[1] = 2 * s + 2 * l[0];
    return 0;
  };
  p.fOpt = 0;
  return p;
}

// Evaluation errors: min -sqrt(x0) + x0/4 + (x1-1)^2 with x0 in [-1, 10]; the routines fail
// with VPR_RC_EVALUATION_FAILURE for x0 < 0. Optimum -1 at (4, 1).
inline Problem sqrtRegion() {
  Problem p;
  p.name = "sqrt_region";
  p.n = 2;
  p.xLo = {-1, -kInf}, p.xUp = {10, kInf};
  p.x0 = {0.5, 0};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *) {
    if (x[0] < 0) return kEvalError;
    *f = -std::sqrt(x[0]) + x[0] / 4 + std::pow(x[1] - 1, 2);
    return 0;
  };
  p.ga = [](const double *x, double *g, double *) {
    if (x[0] <= 0) return kEvalError;
    g[0] = -0.5 / std::sqrt(x[0]) + 0.25, g[1] = 2 * (x[1] - 1);
    return 0;
  };
  p.h = [](const double *x, double s, const double *, double *H) {
    if (x[0] <= 0) return kEvalError;
    H[0] = s * 0.25 * std::pow(x[0], -1.5), H[1] = 2 * s;
    return 0;
  };
  p.fOpt = -1;
  return p;
}

// Two identical nonlinear equalities (a rank-deficient Jacobian):
// min x0^2 + x1^2  s.t.  x0 + x1^2 = 1 (twice). Optimum 0.75 at (0.5, +-sqrt(0.5)).
inline Problem twinEqualities() {
  Problem p;
  p.name = "twin_equalities";
  p.n = 2, p.m = 2;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.cLo = {1, 1}, p.cUp = {1, 1}, p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_QUADRATIC};
  p.x0 = {0.2, 0.6};
  p.jacCons = {0, 0, 1, 1}, p.jacVars = {0, 1, 0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] * x[0] + x[1] * x[1];
    c[0] = c[1] = x[0] + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * x[0], g[1] = 2 * x[1];
    J[0] = 1, J[1] = 2 * x[1], J[2] = 1, J[3] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double s, const double *l, double *H) {
    H[0] = 2 * s, H[1] = 2 * s + 2 * (l[0] + l[1]);
    return 0;
  };
  p.fOpt = 0.75;
  return p;
}

// Two disjoint disks: x in the unit disk around (0, 0) and in the unit disk around (3, 0);
// no point satisfies both (the nearest points to both lie on the segment between the centres).
inline Problem disjointDisks() {
  Problem p;
  p.name = "disjoint_disks";
  p.n = 2, p.m = 2;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.cLo = {-kInf, -kInf}, p.cUp = {1, 1};
  p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_QUADRATIC};
  p.x0 = {1.5, 0.5};
  p.jacCons = {0, 0, 1, 1}, p.jacVars = {0, 1, 0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] + x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
    c[1] = (x[0] - 3) * (x[0] - 3) + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 1, g[1] = 1;
    J[0] = 2 * x[0], J[1] = 2 * x[1], J[2] = 2 * (x[0] - 3), J[3] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = 2 * (l[0] + l[1]), H[1] = 2 * (l[0] + l[1]);
    return 0;
  };
  return p;
}

// An unbounded LP: min -x0 - x1 with x >= 0 and -1 <= x0 - x1 <= 1 (feasible along x0 = x1).
inline Problem unboundedLp() {
  Problem p;
  p.name = "unbounded_lp";
  p.n = 2, p.m = 1, p.objType = VPR_OBJTYPE_LINEAR;
  p.xLo = {0, 0}, p.xUp = {kInf, kInf};
  p.cLo = {-1}, p.cUp = {1}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {1, 1};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = -x[0] - x[1];
    c[0] = x[0] - x[1];
    return 0;
  };
  p.ga = [](const double *, double *g, double *J) {
    g[0] = g[1] = -1;
    J[0] = 1, J[1] = -1;
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  return p;
}

// A linear program whose cost 1e26 lies beyond the LP solver's range (without scaling it
// reaches the LP as it is): min 1e26 x0 + x1, x0 + x1 >= 1, 0 <= x <= 10.
inline Problem hugeCostLp() {
  Problem p;
  p.name = "huge_cost_lp";
  p.n = 2, p.m = 1, p.objType = VPR_OBJTYPE_LINEAR;
  p.xLo = {0, 0}, p.xUp = {10, 10};
  p.cLo = {1}, p.cUp = {kInf}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {1, 1};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = 1e26 * x[0] + x[1];
    c[0] = x[0] + x[1];
    return 0;
  };
  p.ga = [](const double *, double *g, double *J) {
    g[0] = 1e26, g[1] = 1;
    J[0] = 1, J[1] = 1;
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  return p;
}

// An equality without a real root, x0^2 + x1^2 = -1: no slacks, no bounds.
inline Problem noRealRoot() {
  Problem p;
  p.name = "no_real_root";
  p.n = 2, p.m = 1;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.cLo = {-1}, p.cUp = {-1}, p.cType = {VPR_CONTYPE_QUADRATIC};
  p.x0 = {1, 0.5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = (x[0] - 1) * (x[0] - 1) + x[1] * x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * (x[0] - 1), g[1] = 2 * x[1];
    J[0] = 2 * x[0], J[1] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double s, const double *l, double *H) {
    H[0] = 2 * s + 2 * l[0], H[1] = 2 * s + 2 * l[0];
    return 0;
  };
  return p;
}

// Two inconsistent copies of one equality, x0 + x1^2 = 1 and x0 + x1^2 = 2: every point with
// x0 + x1^2 = 1.5 is a stationary point of the infeasibility (J^T c = 0, |c| = 0.5).
inline Problem inconsistentTwins() {
  Problem p = twinEqualities();
  p.name = "inconsistent_twins";
  p.cLo = {1, 2}, p.cUp = {1, 2};
  p.fOpt = std::numeric_limits<double>::quiet_NaN();
  return p;
}

// A nonconvex objective that needs inertia correction: min -x0^2 + x1^2 with x in [-1, 1]^2
// from (0.1, 0.5). Optimum -1 at x0 = +-1, x1 = 0.
inline Problem saddle() {
  Problem p;
  p.name = "saddle";
  p.n = 2, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo = {-1, -1}, p.xUp = {1, 1};
  p.x0 = {0.1, 0.5};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *) {
    *f = -x[0] * x[0] + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *) {
    g[0] = -2 * x[0], g[1] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = -2 * s, H[1] = 2 * s;
    return 0;
  };
  p.fOpt = -1;
  return p;
}

// Least squares through VPR_lsq_init_problem: fit a + b t to (0,1) (1,2) (2,2) (3,4) with
// b <= 0.5. The bound binds: a = 1.5, b = 0.5, f = 0.5 * 1.5 = 0.75.
inline Problem lsqLine() {
  Problem p;
  p.name = "lsq_line";
  p.lsq = true;
  p.n = 2, p.nRes = 4;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, 0.5};
  p.x0 = {0, 0};
  for (int i = 0; i < 4; i++) {
    p.rjacVars.push_back(0), p.rjacRsds.push_back(i);
    p.rjacVars.push_back(1), p.rjacRsds.push_back(i);
  }
  p.res = [](const double *x, double *r) {
    const double y[4] = {1, 2, 2, 4};
    for (int i = 0; i < 4; i++) r[i] = x[0] + x[1] * i - y[i];
    return 0;
  };
  p.rjac = [](const double *, double *J) {
    for (int i = 0; i < 4; i++) J[2 * i] = 1, J[2 * i + 1] = i;
    return 0;
  };
  p.fOpt = 0.75;
  return p;
}

// ---- Scalable problems ----------------------------------------------------------------------

// Chained Rosenbrock: sum_{i<n-1} 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2 from x = -1.2, 1, ...
inline Problem chainedRosenbrock(int n) {
  Problem p;
  p.name = "chained_rosenbrock_" + std::to_string(n);
  p.n = n;
  p.xLo.assign(n, -kInf), p.xUp.assign(n, kInf);
  p.x0.resize(n);
  for (int i = 0; i < n; i++) p.x0[i] = i % 2 ? 1.0 : -1.2;
  for (int i = 0; i < n; i++) {
    p.hessRows.push_back(i), p.hessCols.push_back(i);
    if (i + 1 < n) p.hessRows.push_back(i), p.hessCols.push_back(i + 1);
  }
  p.fc = [n](const double *x, double *f, double *) {
    double s = 0;
    for (int i = 0; i + 1 < n; i++)
      s += 100 * std::pow(x[i + 1] - x[i] * x[i], 2) + std::pow(1 - x[i], 2);
    *f = s;
    return 0;
  };
  p.ga = [n](const double *x, double *g, double *) {
    for (int i = 0; i < n; i++) g[i] = 0;
    for (int i = 0; i + 1 < n; i++) {
      double t = x[i + 1] - x[i] * x[i];
      g[i] += -400 * x[i] * t - 2 * (1 - x[i]);
      g[i + 1] += 200 * t;
    }
    return 0;
  };
  p.h = [n](const double *x, double s, const double *, double *H) {
    // Entries in pattern order: (i,i) then (i,i+1) for each i.
    long long k = 0;
    for (int i = 0; i < n; i++) {
      double d = 0;
      if (i + 1 < n) d += 1200 * x[i] * x[i] - 400 * x[i + 1] + 2;
      if (i > 0) d += 200;
      H[k++] = s * d;
      if (i + 1 < n) H[k++] = s * (-400 * x[i]);
    }
    return 0;
  };
  p.fOpt = 0;
  return p;
}

// Semilinear elliptic control on the unit square, k x k interior grid, h = 1/(k+1): states u,
// controls v (|v| <= 10), min 0.5 h^2 sum (u - t)^2 + 0.5 alpha h^2 sum v^2 subject to
// (4u_p - sum of neighbours)/h^2 + u_p^3 - v_p = 0 at every grid point (zero boundary values),
// with t(x, y) = sin(pi x) sin(pi y) and alpha = 1e-3. Optimum not known in closed form.
// With a weight w != 1 the objective is w times the above (same solution, named
// scaled_elliptic_control_<n>): a small w gives at a small grid the objective magnitude that
// the factor h^2 gives on a fine one.
inline Problem ellipticControl(int k, double weight = 1.0) {
  Problem p;
  const int N = k * k;
  const double h = 1.0 / (k + 1), alpha = 1e-3, w = weight;
  p.name = (weight == 1.0 ? "elliptic_control_" : "scaled_elliptic_control_") +
           std::to_string(2 * N);
  p.n = 2 * N, p.m = N;
  p.xLo.assign(2 * N, -kInf), p.xUp.assign(2 * N, kInf);
  for (int q = N; q < 2 * N; q++) p.xLo[q] = -10, p.xUp[q] = 10;
  p.x0.assign(2 * N, 0.0);
  p.cLo.assign(N, 0.0), p.cUp.assign(N, 0.0), p.cType.assign(N, VPR_CONTYPE_GENERAL);
  auto idx = [k](int i, int j) { return i * k + j; };
  for (int i = 0; i < k; i++)
    for (int j = 0; j < k; j++) {
      int r = idx(i, j);
      p.jacCons.push_back(r), p.jacVars.push_back(r);
      if (i > 0) p.jacCons.push_back(r), p.jacVars.push_back(idx(i - 1, j));
      if (i + 1 < k) p.jacCons.push_back(r), p.jacVars.push_back(idx(i + 1, j));
      if (j > 0) p.jacCons.push_back(r), p.jacVars.push_back(idx(i, j - 1));
      if (j + 1 < k) p.jacCons.push_back(r), p.jacVars.push_back(idx(i, j + 1));
      p.jacCons.push_back(r), p.jacVars.push_back(N + r);
    }
  for (int q = 0; q < 2 * N; q++) p.hessRows.push_back(q), p.hessCols.push_back(q);
  std::vector<double> t(N);
  for (int i = 0; i < k; i++)
    for (int j = 0; j < k; j++)
      t[idx(i, j)] = std::sin(M_PI * (i + 1) * h) * std::sin(M_PI * (j + 1) * h);
  p.fc = [k, N, h, alpha, w, t, idx](const double *x, double *f, double *c) {
    double s = 0;
    for (int q = 0; q < N; q++)
      s += 0.5 * h * h * (std::pow(x[q] - t[q], 2) + alpha * x[N + q] * x[N + q]);
    *f = w * s;
    for (int i = 0; i < k; i++)
      for (int j = 0; j < k; j++) {
        int r = idx(i, j);
        double lap = 4 * x[r];
        if (i > 0) lap -= x[idx(i - 1, j)];
        if (i + 1 < k) lap -= x[idx(i + 1, j)];
        if (j > 0) lap -= x[idx(i, j - 1)];
        if (j + 1 < k) lap -= x[idx(i, j + 1)];
        c[r] = lap / (h * h) + x[r] * x[r] * x[r] - x[N + r];
      }
    return 0;
  };
  p.ga = [k, N, h, alpha, w, t](const double *x, double *g, double *J) {
    for (int q = 0; q < N; q++)
      g[q] = w * h * h * (x[q] - t[q]), g[N + q] = w * h * h * alpha * x[N + q];
    long long e = 0;
    for (int i = 0; i < k; i++)
      for (int j = 0; j < k; j++) {
        int r = i * k + j;
        J[e++] = 4 / (h * h) + 3 * x[r] * x[r];
        if (i > 0) J[e++] = -1 / (h * h);
        if (i + 1 < k) J[e++] = -1 / (h * h);
        if (j > 0) J[e++] = -1 / (h * h);
        if (j + 1 < k) J[e++] = -1 / (h * h);
        J[e++] = -1;
      }
    return 0;
  };
  p.h = [N, h, alpha, w](const double *x, double s, const double *l, double *H) {
    for (int q = 0; q < N; q++)
      H[q] = s * w * h * h + 6 * x[q] * l[q], H[N + q] = s * w * h * h * alpha;
    return 0;
  };
  return p;
}

// Sparse convex QP: min sum 0.5 (x_i - a_i)^2 + 0.25 x_i x_{i+1} subject to
// x_i + x_{i+1} + x_{i+2} >= 1 (i < n-2), x >= 0, with a_i = sin(i) (some bounds bind).
inline Problem sparseQp(int n) {
  Problem p;
  p.name = "sparse_qp_" + std::to_string(n);
  p.n = n, p.m = n - 2, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo.assign(n, 0.0), p.xUp.assign(n, kInf);
  p.x0.assign(n, 0.5);
  p.cLo.assign(n - 2, 1.0), p.cUp.assign(n - 2, kInf), p.cType.assign(n - 2, VPR_CONTYPE_LINEAR);
  for (int i = 0; i + 2 < n; i++)
    for (int d = 0; d < 3; d++) p.jacCons.push_back(i), p.jacVars.push_back(i + d);
  for (int i = 0; i < n; i++) {
    p.hessRows.push_back(i), p.hessCols.push_back(i);
    if (i + 1 < n) p.hessRows.push_back(i), p.hessCols.push_back(i + 1);
  }
  p.fc = [n](const double *x, double *f, double *c) {
    double s = 0;
    for (int i = 0; i < n; i++) {
      s += 0.5 * std::pow(x[i] - std::sin((double)i), 2);
      if (i + 1 < n) s += 0.25 * x[i] * x[i + 1];
    }
    *f = s;
    for (int i = 0; i + 2 < n; i++) c[i] = x[i] + x[i + 1] + x[i + 2];
    return 0;
  };
  p.ga = [n](const double *x, double *g, double *J) {
    for (int i = 0; i < n; i++) {
      g[i] = x[i] - std::sin((double)i);
      if (i + 1 < n) g[i] += 0.25 * x[i + 1];
      if (i > 0) g[i] += 0.25 * x[i - 1];
    }
    for (long long k = 0; k < 3LL * (n - 2); k++) J[k] = 1;
    return 0;
  };
  p.h = [n](const double *, double s, const double *, double *H) {
    long long k = 0;
    for (int i = 0; i < n; i++) {
      H[k++] = s;
      if (i + 1 < n) H[k++] = 0.25 * s;
    }
    return 0;
  };
  return p;
}

// Transportation LP with S = D = sqrt(n) (rounded) and pseudo-random costs.
inline Problem transportScaled(int n) {
  int S = std::max(2, (int)std::lround(std::sqrt((double)n)));
  int D = S;
  std::vector<double> a(S), b(D), cost((size_t)S * D);
  for (int i = 0; i < S; i++) a[i] = 10 + (i * 7) % 13;
  double total = 0;
  for (double v : a) total += v;
  for (int j = 0; j < D; j++) b[j] = total / D;
  for (long long q = 0; q < (long long)S * D; q++) cost[q] = 1 + (double)((q * 2654435761LL) % 97);
  return transportLp(S, D, a, b, cost, std::numeric_limits<double>::quiet_NaN(),
                     "transport_lp_" + std::to_string(S * D));
}

// Equality rows in duplicate pairs (a rank-deficient Jacobian at every point): the convex QP
// min sum 0.5 (x_i - sin(i))^2 + 0.25 x_i x_{i+1}  s.t.  x >= 0 and, for r < k = (n - 1) / 3,
// x_{3r} + x_{3r+1} + x_{3r+2} + x_{3r+3} = 1 stated twice (rows 2r and 2r+1), so m = 2k and
// consecutive groups share a variable. Unique optimum, not known in closed form.
inline Problem twinRows(int n) {
  Problem p;
  const int k = (n - 1) / 3;
  p.name = "twin_rows_" + std::to_string(n);
  p.n = n, p.m = 2 * k, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo.assign(n, 0.0), p.xUp.assign(n, kInf);
  p.x0.assign(n, 0.5);
  p.cLo.assign(2 * k, 1.0), p.cUp.assign(2 * k, 1.0), p.cType.assign(2 * k, VPR_CONTYPE_LINEAR);
  for (int r = 0; r < 2 * k; r++)
    for (int d = 0; d < 4; d++) p.jacCons.push_back(r), p.jacVars.push_back(3 * (r / 2) + d);
  for (int i = 0; i < n; i++) {
    p.hessRows.push_back(i), p.hessCols.push_back(i);
    if (i + 1 < n) p.hessRows.push_back(i), p.hessCols.push_back(i + 1);
  }
  p.fc = [n, k](const double *x, double *f, double *c) {
    double s = 0;
    for (int i = 0; i < n; i++) {
      s += 0.5 * std::pow(x[i] - std::sin((double)i), 2);
      if (i + 1 < n) s += 0.25 * x[i] * x[i + 1];
    }
    *f = s;
    for (int r = 0; r < k; r++) c[2 * r] = c[2 * r + 1] = x[3 * r] + x[3 * r + 1] + x[3 * r + 2] + x[3 * r + 3];
    return 0;
  };
  p.ga = [n, k](const double *x, double *g, double *J) {
    for (int i = 0; i < n; i++) {
      g[i] = x[i] - std::sin((double)i);
      if (i + 1 < n) g[i] += 0.25 * x[i + 1];
      if (i > 0) g[i] += 0.25 * x[i - 1];
    }
    for (long long q = 0; q < 8LL * k; q++) J[q] = 1;
    return 0;
  };
  p.h = [n](const double *, double s, const double *, double *H) {
    long long q = 0;
    for (int i = 0; i < n; i++) {
      H[q++] = s;
      if (i + 1 < n) H[q++] = 0.25 * s;
    }
    return 0;
  };
  return p;
}

// min (x0 - 1)^2 + (x1 - 1)^2  s.t.  x >= 0,  x0 x1 = 0 (a complementarity pair). The optima
// are (1, 0) and (0, 1) with f = 1; (0, 0) (f = 2) is a degenerate stationary point of the pair.
// coupled: the Hessian pattern holds the entry (0, 1) (value 0), else only the diagonal.
inline Problem mpecCorner(double x0, double x1, bool coupled) {
  Problem p;
  p.name = "mpec_corner";
  p.n = 2, p.m = 0;
  p.xLo = {0, 0}, p.xUp = {kInf, kInf}, p.x0 = {x0, x1};
  p.cc1 = {0}, p.cc2 = {1};
  p.hessRows = coupled ? std::vector<int>{0, 0, 1} : std::vector<int>{0, 1};
  p.hessCols = coupled ? std::vector<int>{0, 1, 1} : std::vector<int>{0, 1};
  p.fc = [](const double *x, double *f, double *) {
    return *f = (x[0] - 1) * (x[0] - 1) + (x[1] - 1) * (x[1] - 1), 0;
  };
  p.ga = [](const double *x, double *g, double *) {
    g[0] = 2 * (x[0] - 1), g[1] = 2 * (x[1] - 1);
    return 0;
  };
  p.h = [coupled](const double *, double s, const double *, double *H) {
    if (coupled) H[0] = 2 * s, H[1] = 0, H[2] = 2 * s;
    else H[0] = 2 * s, H[1] = 2 * s;
    return 0;
  };
  p.fOpt = 1.0;
  return p;
}

// min (x0 - 1)^2 + (x1 - 0.1)^2  s.t.  x >= 0,  x0 x1 = 0: optimum (1, 0) with f = 0.01 (the
// other branch gives (0, 0.1), f = 1). From a small penalty the pair is violated until pi > 0.2.
inline Problem mpecLopsided() {
  Problem p;
  p.name = "mpec_lopsided";
  p.n = 2, p.m = 0;
  p.xLo = {0, 0}, p.xUp = {kInf, kInf}, p.x0 = {0.5, 0.5};
  p.cc1 = {0}, p.cc2 = {1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *) {
    return *f = (x[0] - 1) * (x[0] - 1) + (x[1] - 0.1) * (x[1] - 0.1), 0;
  };
  p.ga = [](const double *x, double *g, double *) {
    g[0] = 2 * (x[0] - 1), g[1] = 2 * (x[1] - 0.1);
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = H[1] = 2 * s;
    return 0;
  };
  p.fOpt = 0.01;
  return p;
}

// min x0^2 + x1^2 - 3 x0 x1 + (x0 + x1)^4  s.t.  x >= 0,  x0 x1 = 0: the pair is degenerate at
// the optimum (0, 0), f = 0, while without the pair the diagonal x0 = x1 = 1/sqrt(32) is better.
inline Problem mpecDegenerate() {
  Problem p;
  p.name = "mpec_degenerate";
  p.n = 2, p.m = 0;
  p.xLo = {0, 0}, p.xUp = {kInf, kInf}, p.x0 = {0.3, 0.2};
  p.cc1 = {0}, p.cc2 = {1};
  p.hessRows = {0, 0, 1}, p.hessCols = {0, 1, 1};
  p.fc = [](const double *x, double *f, double *) {
    const double s = x[0] + x[1];
    return *f = x[0] * x[0] + x[1] * x[1] - 3 * x[0] * x[1] + s * s * s * s, 0;
  };
  p.ga = [](const double *x, double *g, double *) {
    const double s = x[0] + x[1];
    g[0] = 2 * x[0] - 3 * x[1] + 4 * s * s * s;
    g[1] = 2 * x[1] - 3 * x[0] + 4 * s * s * s;
    return 0;
  };
  p.h = [](const double *x, double sg, const double *, double *H) {
    const double q = 12 * (x[0] + x[1]) * (x[0] + x[1]);
    H[0] = sg * (2 + q), H[1] = sg * (-3 + q), H[2] = sg * (2 + q);
    return 0;
  };
  p.fOpt = 0.0;
  return p;
}

// min (x0 - 1)(x0 - 2)(x0 - 3) + x2  s.t.  x2^2 - x0^2 - x1^2 >= 0,  x0^2 + x1^2 + x2^2 >= 4,
// x >= 0, x2 <= 5, from (0, 0, 3). Optimum (0, sqrt 2, sqrt 2), f = sqrt 2 - 6. The point
// (0, 0, 2) is a saddle with f = -4: the bound x1 >= 0 is active with a zero multiplier and
// the Lagrangian curves down along x1.
inline Problem hs33() {
  Problem p;
  p.name = "hs33";
  p.n = 3, p.m = 2;
  p.xLo = {0, 0, 0}, p.xUp = {kInf, kInf, 5};
  p.cLo = {0, 4}, p.cUp = {kInf, kInf}, p.cType = {VPR_CONTYPE_QUADRATIC, VPR_CONTYPE_QUADRATIC};
  p.x0 = {0, 0, 3};
  p.jacCons = {0, 0, 0, 1, 1, 1}, p.jacVars = {0, 1, 2, 0, 1, 2};
  p.hessRows = {0, 1, 2}, p.hessCols = {0, 1, 2};
  p.fc = [](const double *x, double *f, double *c) {
    *f = (x[0] - 1) * (x[0] - 2) * (x[0] - 3) + x[2];
    c[0] = x[2] * x[2] - x[0] * x[0] - x[1] * x[1];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 3 * x[0] * x[0] - 12 * x[0] + 11, g[1] = 0, g[2] = 1;
    J[0] = -2 * x[0], J[1] = -2 * x[1], J[2] = 2 * x[2];
    J[3] = 2 * x[0], J[4] = 2 * x[1], J[5] = 2 * x[2];
    return 0;
  };
  p.h = [](const double *x, double s, const double *l, double *H) {
    H[0] = s * (6 * x[0] - 12) - 2 * l[0] + 2 * l[1];
    H[1] = -2 * l[0] + 2 * l[1];
    H[2] = 2 * l[0] + 2 * l[1];
    return 0;
  };
  p.fOpt = std::sqrt(2.0) - 6;
  return p;
}

// min -x0 s.t. x0 x1 <= 1, 0 <= x1 <= 1, x0 free: unbounded along x1 = 0.
inline Problem unboundedNlp() {
  Problem p;
  p.name = "unbounded_nlp";
  p.n = 2, p.m = 1;
  p.xLo = {-kInf, 0}, p.xUp = {kInf, 1};
  p.cLo = {-kInf}, p.cUp = {1}, p.cType = {VPR_CONTYPE_QUADRATIC};
  p.x0 = {0, 0.5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0}, p.hessCols = {1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = -x[0];
    c[0] = x[0] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = -1, g[1] = 0, J[0] = x[1], J[1] = x[0];
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = l[0];
    return 0;
  };
  return p;
}

// The Maratos example: min 2 (x0^2 + x1^2 - 1) - x0  s.t.  x0^2 + x1^2 = 1, from the point at
// angle theta on the circle. Optimum (1, 0), f = -1, multiplier -1.5. Near the optimum the
// Newton step raises both the objective and the constraint violation (by sin^2 theta each), so
// a merit line search refuses it unless a second-order correction pulls it back to the circle.
inline Problem maratos(double theta) {
  Problem p;
  p.name = "maratos";
  p.n = 2, p.m = 1;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.cLo = {1}, p.cUp = {1};
  p.cType = {VPR_CONTYPE_GENERAL};
  p.x0 = {std::cos(theta), std::sin(theta)};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    c[0] = x[0] * x[0] + x[1] * x[1];
    *f = 2 * (c[0] - 1) - x[0];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 4 * x[0] - 1, g[1] = 4 * x[1];
    J[0] = 2 * x[0], J[1] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double s, const double *l, double *H) {
    H[0] = H[1] = 4 * s + 2 * l[0];
    return 0;
  };
  p.fOpt = -1.0;
  return p;
}

// ---- Optimality measures on the application problem -----------------------------------------

struct Kkt {
  double feas = 0;    // largest bound or constraint violation
  double stat = 0;    // largest entry of grad f + J^T lambda_c + lambda_x
  double compl_ = 0;  // largest product of a multiplier with its distance to the bound it holds
  double sign = 0;    // largest multiplier of the wrong sign for its active side
  double gradScale = 1;  // max(1, largest gradient entry), for relative stationarity
  double obj = 0;
  int evalRc = 0;
};

// The measures of a point x (n) and multipliers lambda (m + n, constraints first).
inline Kkt kktResiduals(const Problem &p, const double *x, const double *lambda) {
  Kkt k;
  const int n = p.n;
  const int m = p.lsq ? 0 : p.m;
  std::vector<double> grad(n, 0.0), c(m, 0.0);
  if (p.lsq) {
    std::vector<double> r(p.nRes), J(p.rjacVars.size());
    k.evalRc = p.res(x, r.data());
    if (!k.evalRc) k.evalRc = p.rjac(x, J.data());
    if (k.evalRc) return k;
    double s = 0;
    for (double v : r) s += v * v;
    k.obj = 0.5 * s;
    for (size_t e = 0; e < J.size(); e++) grad[p.rjacVars[e]] += J[e] * r[p.rjacRsds[e]];
  } else {
    std::vector<double> J(p.jacCons.size());
    k.evalRc = p.fc(x, &k.obj, c.data());
    if (!k.evalRc) k.evalRc = p.ga(x, grad.data(), J.data());
    if (k.evalRc) return k;
    for (double g : grad) k.gradScale = std::max(k.gradScale, std::fabs(g));
    for (size_t e = 0; e < J.size(); e++) grad[p.jacVars[e]] += J[e] * lambda[p.jacCons[e]];
  }
  if (p.lsq)
    for (double g : grad) k.gradScale = std::max(k.gradScale, std::fabs(g));
  for (int j = 0; j < n; j++) k.stat = std::max(k.stat, std::fabs(grad[j] + lambda[m + j]));
  const double sgn = p.objGoal == VPR_OBJGOAL_MAXIMIZE ? -1.0 : 1.0;
  // One item: value v in [lo, up] with multiplier l (sgn-adjusted: lower side <= 0).
  auto item = [&](double v, double lo, double up, double l) {
    const bool loFin = lo > -kInf, upFin = up < kInf;
    if (loFin) k.feas = std::max(k.feas, lo - v);
    if (upFin) k.feas = std::max(k.feas, v - up);
    l *= sgn;
    if (loFin && upFin && lo == up) return;  // equalities take either sign
    if (l < 0) {
      if (!loFin) k.sign = std::max(k.sign, -l);
      else k.compl_ = std::max(k.compl_, -l * std::fabs(v - lo));
    } else if (l > 0) {
      if (!upFin) k.sign = std::max(k.sign, l);
      else k.compl_ = std::max(k.compl_, l * std::fabs(up - v));
    }
  };
  for (int i = 0; i < m; i++) item(c[i], p.cLo[i], p.cUp[i], lambda[i]);
  for (int j = 0; j < n; j++) item(x[j], p.xLo[j], p.xUp[j], lambda[m + j]);
  return k;
}

// ---- Hand-over to the classic interface -----------------------------------------------------

// Evaluation routines of the classic interface; userParams is the Problem.
inline int classicFc(const int, const int, const int, const int, const int, const double *const x,
                     const double *const, double *const obj, double *const c, double *const,
                     double *const, double *const, double *const, void *up) {
  return static_cast<Problem *>(up)->fc(x, obj, c);
}
inline int classicGa(const int, const int, const int, const int, const int, const double *const x,
                     const double *const, double *const, double *const, double *const objGrad,
                     double *const jac, double *const, double *const, void *up) {
  return static_cast<Problem *>(up)->ga(x, objGrad, jac);
}
inline int classicH(const int req, const int, const int, const int, const int,
                    const double *const x, const double *const lambda, double *const,
                    double *const, double *const, double *const, double *const hess,
                    double *const, void *up) {
  return static_cast<Problem *>(up)->h(x, req == VPR_EVALH_NO_F ? 0.0 : 1.0, lambda, hess);
}
inline int classicRes(const int, const int, const int, const double *const x, double *const r,
                      double *const, void *up) {
  return static_cast<Problem *>(up)->res(x, r);
}
inline int classicRjac(const int, const int, const int, const double *const x, double *const,
                       double *const jac, void *up) {
  return static_cast<Problem *>(up)->rjac(x, jac);
}

// Defines p in ctx and registers its routines; returns the definition's code.
inline int defineClassic(VPR_context *ctx, Problem &p) {
  int rc;
  if (p.lsq) {
    rc = VPR_lsq_init_problem(ctx, p.n, p.xLo.data(), p.xUp.data(), p.nRes, nullptr,
                              (int)p.rjacVars.size(), p.rjacVars.data(), p.rjacRsds.data(),
                              p.x0.data(), nullptr);
    if (rc) return rc;
    VPR_lsq_set_res_callback(ctx, classicRes);
    VPR_lsq_set_jac_callback(ctx, classicRjac);
    return 0;
  }
  rc = VPR_init_problem64(ctx, p.n, p.objGoal, p.objType, p.xLo.data(), p.xUp.data(), p.m,
                          p.cType.data(), p.cLo.data(), p.cUp.data(), p.nnzJ(), p.jacVars.data(),
                          p.jacCons.data(), p.nnzH(), p.hessRows.data(), p.hessCols.data(),
                          p.x0.data(), nullptr);
  if (rc) return rc;
  VPR_set_func_callback(ctx, classicFc);
  VPR_set_grad_callback(ctx, classicGa);
  VPR_set_hess_callback(ctx, classicH);
  if (!p.cc1.empty()) return VPR_set_compcons(ctx, (int)p.cc1.size(), p.cc1.data(), p.cc2.data());
  return 0;
}

}  // namespace nlp
#include "test_support/as_problems.h"
namespace nlp {

// Every problem by name, for a manifest ("chained_rosenbrock_1000" and the like take a size).
inline std::unique_ptr<Problem> byName(const std::string &name) {
  std::unique_ptr<Problem> p;
  auto sized = [&](const std::string &prefix) -> int {
    if (name.rfind(prefix, 0) != 0) return -1;
    return std::stoi(name.substr(prefix.size()));
  };
  if (name == "hs071") p.reset(new Problem(hs071()));
  else if (name == "rosenbrock") p.reset(new Problem(rosenbrock()));
  else if (name == "hs035") p.reset(new Problem(hs035()));
  else if (name == "transport_lp") p.reset(new Problem(transportSmall()));
  else if (name == "convex_qp") p.reset(new Problem(convexQp()));
  else if (name == "range_fixed") p.reset(new Problem(rangeFixed()));
  else if (name == "free_constraint") p.reset(new Problem(freeConstraint()));
  else if (name == "sqrt_region") p.reset(new Problem(sqrtRegion()));
  else if (name == "twin_equalities") p.reset(new Problem(twinEqualities()));
  else if (name == "saddle") p.reset(new Problem(saddle()));
  else if (name == "lsq_line") p.reset(new Problem(lsqLine()));
  else if (name == "disjoint_disks") p.reset(new Problem(disjointDisks()));
  else if (name == "unbounded_lp") p.reset(new Problem(unboundedLp()));
  else if (name == "huge_cost_lp") p.reset(new Problem(hugeCostLp()));
  else if (name == "no_real_root") p.reset(new Problem(noRealRoot()));
  else if (name == "inconsistent_twins") p.reset(new Problem(inconsistentTwins()));
  else if (name == "mpec_corner") p.reset(new Problem(mpecCorner(1.5, 0.5, false)));
  else if (name == "mpec_corner_coupled") p.reset(new Problem(mpecCorner(0.5, 1.5, true)));
  else if (name == "mpec_lopsided") p.reset(new Problem(mpecLopsided()));
  else if (name == "mpec_degenerate") p.reset(new Problem(mpecDegenerate()));
  else if (name == "maratos") p.reset(new Problem(maratos(0.3)));
  else if (int s = sized("chained_rosenbrock_"); s > 0) p.reset(new Problem(chainedRosenbrock(s)));
  else if (int s2 = sized("elliptic_control_"); s2 > 0) {
    int k = std::max(1, (int)std::lround(std::sqrt(s2 / 2.0)));
    p.reset(new Problem(ellipticControl(k)));
  } else if (int s5 = sized("scaled_elliptic_control_"); s5 > 0) {
    int k = std::max(1, (int)std::lround(std::sqrt(s5 / 2.0)));
    p.reset(new Problem(ellipticControl(k, 1e-3)));
  } else if (int s3 = sized("sparse_qp_"); s3 > 0) p.reset(new Problem(sparseQp(s3)));
  else if (int s4 = sized("transport_lp_"); s4 > 0) p.reset(new Problem(transportScaled(s4)));
  if (!p) p = activeSetProblem(name);
  return p;
}

}  // namespace nlp
