// Small problems of the active-set end-to-end cases: LPs and QPs whose optimum and multipliers
// are known by hand, an equality on a circle, a degenerate vertex. Included by nlp_problems.h
// after the Problem record; byName finds them through activeSetProblem.
#pragma once

#include <memory>
#include <string>

#include "test_support/nlp_problems.h"

namespace nlp {

// min -x0 - x1  s.t.  x0 + 2 x1 <= 4,  3 x0 + x1 <= 6,  x >= 0 (and, with `third`, the
// redundant row 2 x0 + 1.5 x1 <= 5 through the same vertex). Optimum (1.6, 1.2), f = -2.8,
// multipliers (0.4, 0.2) of the two rows (the third one 0 or shares them: degenerate).
inline Problem lpTwoRows(bool third) {
  Problem p;
  p.name = third ? "lp_degenerate" : "lp_two_rows";
  p.n = 2, p.m = third ? 3 : 2, p.objType = VPR_OBJTYPE_LINEAR;
  p.xLo = {0, 0}, p.xUp = {kInf, kInf};
  p.cLo.assign(p.m, -kInf);
  p.cUp = {4, 6};
  if (third) p.cUp.push_back(5);
  p.cType.assign(p.m, VPR_CONTYPE_LINEAR);
  p.x0 = {0, 0};
  for (int i = 0; i < p.m; i++) p.jacCons.push_back(i), p.jacCons.push_back(i);
  for (int i = 0; i < p.m; i++) p.jacVars.push_back(0), p.jacVars.push_back(1);
  const bool t = third;
  p.fc = [t](const double *x, double *f, double *c) {
    *f = -x[0] - x[1];
    c[0] = x[0] + 2 * x[1];
    c[1] = 3 * x[0] + x[1];
    if (t) c[2] = 2 * x[0] + 1.5 * x[1];
    return 0;
  };
  p.ga = [t](const double *, double *g, double *J) {
    g[0] = g[1] = -1;
    J[0] = 1, J[1] = 2, J[2] = 3, J[3] = 1;
    if (t) J[4] = 2, J[5] = 1.5;
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  p.fOpt = -2.8;
  return p;
}

// min (x0 - 1)^2 + (x1 - 2.5)^2  s.t.  x0 - 2 x1 >= -2,  -x0 - 2 x1 >= -6,  -x0 + 2 x1 >= -2,
// x >= 0, from (2, 0). Optimum (1.4, 1.7), f = 0.8, the first row active (multiplier -0.8).
inline Problem qpThreeRows() {
  Problem p;
  p.name = "qp_three_rows";
  p.n = 2, p.m = 3, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo = {0, 0}, p.xUp = {kInf, kInf};
  p.cLo = {-2, -6, -2}, p.cUp = {kInf, kInf, kInf};
  p.cType.assign(3, VPR_CONTYPE_LINEAR);
  p.x0 = {2, 0};
  p.jacCons = {0, 0, 1, 1, 2, 2}, p.jacVars = {0, 1, 0, 1, 0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = (x[0] - 1) * (x[0] - 1) + (x[1] - 2.5) * (x[1] - 2.5);
    c[0] = x[0] - 2 * x[1];
    c[1] = -x[0] - 2 * x[1];
    c[2] = -x[0] + 2 * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * (x[0] - 1), g[1] = 2 * (x[1] - 2.5);
    J[0] = 1, J[1] = -2, J[2] = -1, J[3] = -2, J[4] = -1, J[5] = 2;
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = 2 * s, H[1] = 2 * s;
    return 0;
  };
  p.fOpt = 0.8;
  return p;
}

// min x0 + x1  s.t.  x0^2 + x1^2 = 2, from (1.5, -0.5). Optimum (-1, -1), f = -2, with the
// multiplier 0.5 of the circle (grad f + 0.5 grad c = 0).
inline Problem circleEquality() {
  Problem p;
  p.name = "circle_equality";
  p.n = 2, p.m = 1;
  p.xLo = {-kInf, -kInf}, p.xUp = {kInf, kInf};
  p.cLo = {2}, p.cUp = {2}, p.cType = {VPR_CONTYPE_QUADRATIC};
  p.x0 = {1.5, -0.5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] + x[1];
    c[0] = x[0] * x[0] + x[1] * x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = g[1] = 1;
    J[0] = 2 * x[0], J[1] = 2 * x[1];
    return 0;
  };
  p.h = [](const double *, double, const double *l, double *H) {
    H[0] = H[1] = 2 * l[0];
    return 0;
  };
  p.fOpt = -2;
  return p;
}

// A nonconvex QP with a row: min x0^2 - x1^2  s.t.  x0 + x1 <= 1, -2 <= x <= 2, from
// (0.5, -0.5). The Hessian diag(2, -2) is indefinite on every working set that leaves x1 free;
// the minimum -4 is at (0, -2) (the other corner candidate (-1, 2) gives -3).
inline Problem nonconvexQpRow() {
  Problem p;
  p.name = "nonconvex_qp_row";
  p.n = 2, p.m = 1, p.objType = VPR_OBJTYPE_QUADRATIC;
  p.xLo = {-2, -2}, p.xUp = {2, 2};
  p.cLo = {-kInf}, p.cUp = {1}, p.cType = {VPR_CONTYPE_LINEAR};
  p.x0 = {0.5, -0.5};
  p.jacCons = {0, 0}, p.jacVars = {0, 1};
  p.hessRows = {0, 1}, p.hessCols = {0, 1};
  p.fc = [](const double *x, double *f, double *c) {
    *f = x[0] * x[0] - x[1] * x[1];
    c[0] = x[0] + x[1];
    return 0;
  };
  p.ga = [](const double *x, double *g, double *J) {
    g[0] = 2 * x[0], g[1] = -2 * x[1];
    J[0] = J[1] = 1;
    return 0;
  };
  p.h = [](const double *, double s, const double *, double *H) {
    H[0] = 2 * s, H[1] = -2 * s;
    return 0;
  };
  p.fOpt = -4;
  return p;
}

// min x3 over x0 in [0, 5], x1 in [0, 1], x2 in [-2, 5], x3 free, s.t.
//   x0 + x1 + x2 <= 4.2,  -a (x0 + x1 + x2) - x3 <= 8.30166...,  -5.4 x0 - 3.1 x1 - x3 <= 0.25,
//   -3.4 x0 - 1.1 x1 - 3.05e-14 x2 - x3 <= 2.25,  a = 0.36666... (three nearby doubles),
// from 0. The tiny entry of the last row makes the LP solver's scaling extreme. By hand: the
// second row with the first gives x3 >= -8.30166... - 4.2 a = -9.841666..., reached for example
// at (2.5, 0, 1.7, -9.841666...), where the last two rows hold; multipliers a and 1 of the
// first two rows.
inline Problem lpTinyEntry() {
  Problem p;
  p.name = "lp_tiny_entry";
  p.n = 4, p.m = 4, p.objType = VPR_OBJTYPE_LINEAR;
  p.xLo = {0, 0, -2, -kInf}, p.xUp = {5, 1, 5, kInf};
  p.cLo.assign(4, -kInf);
  p.cUp = {4.2, 8.3016666666666694, 0.25, 2.2499999999999845};
  p.cType.assign(4, VPR_CONTYPE_LINEAR);
  p.x0 = {0, 0, 0, 0};
  p.jacCons = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
  p.jacVars = {0, 1, 2, 0, 1, 2, 3, 0, 1, 3, 0, 1, 2, 3};
  static const double a[14] = {1, 1, 1, -0.36666666666666625, -0.36666666666666714,
                               -0.36666666666666692, -1, -5.4, -3.1, -1, -3.4, -1.1, -3.05e-14,
                               -1};
  const std::vector<int> rows = p.jacCons, cols = p.jacVars;
  p.fc = [rows, cols](const double *x, double *f, double *c) {
    *f = x[3];
    for (int i = 0; i < 4; i++) c[i] = 0;
    for (int k = 0; k < 14; k++) c[rows[k]] += a[k] * x[cols[k]];
    return 0;
  };
  p.ga = [](const double *, double *g, double *J) {
    g[0] = g[1] = g[2] = 0, g[3] = 1;
    for (int k = 0; k < 14; k++) J[k] = a[k];
    return 0;
  };
  p.h = [](const double *, double, const double *, double *) { return 0; };
  p.fOpt = -8.3016666666666694 - 4.2 * 0.36666666666666667;
  return p;
}

// A problem of this file by name, or null.
inline std::unique_ptr<Problem> activeSetProblem(const std::string &name) {
  std::unique_ptr<Problem> p;
  if (name == "lp_two_rows") p.reset(new Problem(lpTwoRows(false)));
  else if (name == "lp_degenerate") p.reset(new Problem(lpTwoRows(true)));
  else if (name == "lp_tiny_entry") p.reset(new Problem(lpTinyEntry()));
  else if (name == "qp_three_rows") p.reset(new Problem(qpThreeRows()));
  else if (name == "circle_equality") p.reset(new Problem(circleEquality()));
  else if (name == "nonconvex_qp_row") p.reset(new Problem(nonconvexQpRow()));
  return p;
}

}  // namespace nlp
