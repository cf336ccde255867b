// The Hock-Schittkowski test problems, each written once as a template over the scalar type:
// hs::HD (a hyper-dual number) gives exact first and second derivatives of the same code that
// double evaluates. Form of the collection: minimize f(x) subject to g_j(x) >= 0 ('g') and
// h_j(x) = 0 ('e'), with bounds, from the standard start point; f* is the published optimal
// objective value.
#pragma once

#include <cmath>
#include <deque>
#include <vector>

namespace hs {

// a + a' e1 + b' e2 + ab' e1 e2 with e1^2 = e2^2 = 0: seeding e1 with direction u and e2 with
// direction v gives the value, the derivatives along u and v and the second derivative u'Hv.
struct HD {
  // Seeding picks the derivative: with x[i].a = 1 and x[j].b = 1 and the other parts zero, a
  // problem function leaves its value in v, df/dx_i in a, df/dx_j in b and the Hessian entry (i,
  // j) in ab. For a diagonal entry both seeds go on the same variable.
  double v = 0, a = 0, b = 0, ab = 0;
  HD() = default;
  // Implicit on purpose: in a problem body such as 1 - x[0] the literal turns into an HD with zero
  // derivative parts, so the same text compiles for double and for HD.
  HD(double x) : v(x) {}  // NOLINT: constants mix with variables in the problem code
  HD(double v_, double a_, double b_, double ab_) : v(v_), a(a_), b(b_), ab(ab_) {}
  // The compound operators build the full result first and assign it afterwards, so an operand
  // that aliases the target, as in y *= y, is still read unchanged.
  HD &operator+=(const HD &y) { return *this = *this + y; }
  HD &operator-=(const HD &y) { return *this = *this - y; }
  HD &operator*=(const HD &y) { return *this = *this * y; }
  HD &operator/=(const HD &y) { return *this = *this / y; }
  friend HD operator+(const HD &x, const HD &y) { return {x.v + y.v, x.a + y.a, x.b + y.b, x.ab + y.ab}; }
  friend HD operator-(const HD &x, const HD &y) { return {x.v - y.v, x.a - y.a, x.b - y.b, x.ab - y.ab}; }
  friend HD operator-(const HD &x) { return {-x.v, -x.a, -x.b, -x.ab}; }
  friend HD operator*(const HD &x, const HD &y) {
    // Product rule in both directions; the ab part needs the two cross terms as well as the two
    // outer ones. Squaring x = {3, 1, 1, 0} gives {9, 6, 6, 2}: value 9, slope 6 and second
    // derivative 2 from 1*1 + 1*1.
    return {x.v * y.v, x.v * y.a + x.a * y.v, x.v * y.b + x.b * y.v,
            x.v * y.ab + x.a * y.b + x.b * y.a + x.ab * y.v};
  }
  // Division multiplies by the reciprocal, so the value part can differ from the plain double
  // quotient in the last bits. Compare values from the two instantiations with a tolerance, not
  // for equality.
  friend HD operator/(const HD &x, const HD &y) { return x * inv(y); }
  // g(x) from g(v), g'(v) and g''(v).
  static HD chain(const HD &x, double g, double g1, double g2) {
    // Chain rule for a function of one variable: the first-order parts scale with g', while ab
    // also collects g'' times the product of both slopes. Each elementary function below only has
    // to supply g, g' and g'' at x.v; a wrong g'' would spoil second derivatives while values and
    // gradients stay right.
    return {g, g1 * x.a, g1 * x.b, g1 * x.ab + g2 * x.a * x.b};
  }
  // The derivatives of 1/v are -1/v^2 and 2/v^3; for v = 2 that is 0.5, -0.25 and 0.25. At v = 0
  // the parts are no longer finite, so a problem that divides by a variable relies on its bounds
  // to stay away from zero.
  friend HD inv(const HD &x) { return chain(x, 1 / x.v, -1 / (x.v * x.v), 2 / (x.v * x.v * x.v)); }
};

// The exponential is its own first and second derivative, so one call to std::exp serves for all
// three arguments.
inline HD exp(const HD &x) {
  const double e = std::exp(x.v);
  return HD::chain(x, e, e, e);
}
// Needs x.v > 0; the slopes 1/v and -1/v^2 grow without limit as v approaches zero.
inline HD log(const HD &x) { return HD::chain(x, std::log(x.v), 1 / x.v, -1 / (x.v * x.v)); }
// The second derivative -1/4 v^(-3/2) is written through s to avoid another power: for v = 4, s =
// 2, the slopes are 0.25 and -0.25 / 8 = -0.03125. At v = 0 the value exists but both derivatives
// divide by zero.
inline HD sqrt(const HD &x) {
  const double s = std::sqrt(x.v);
  return HD::chain(x, s, 0.5 / s, -0.25 / (s * x.v));
}
// For sine and cosine the second derivative is minus the function value, which is why the last
// argument repeats the first with its sign changed.
inline HD sin(const HD &x) { return HD::chain(x, std::sin(x.v), std::cos(x.v), -std::sin(x.v)); }
inline HD cos(const HD &x) { return HD::chain(x, std::cos(x.v), -std::sin(x.v), -std::cos(x.v)); }
// x^p for a constant p (x > 0 unless p is a whole number).
inline HD pow(const HD &x, double p) {
  // With p = -1 and v = 2 this gives 0.5, -0.25 and (-1)(-2) / 8 = 0.25, the same numbers as inv.
  // A plain numeric exponent selects this overload rather than the one below, which keeps negative
  // bases usable for whole powers.
  return HD::chain(x, std::pow(x.v, p), p * std::pow(x.v, p - 1), p * (p - 1) * std::pow(x.v, p - 2));
}
// A variable exponent goes through the logarithm, so x.v must be positive here even when y happens
// to hold a whole number. HS 25 is the problem that needs it.
inline HD pow(const HD &x, const HD &y) { return exp(y * log(x)); }
// The standard normal distribution function, and its hyper-dual form (density and its slope).
inline double normalCdf(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }
// The value comes from the double overload above; the slope is the density d, and the derivative
// of d is -v * d. Far out in either tail both derivatives fade to zero.
inline HD normalCdf(const HD &x) {
  const double d = std::exp(-0.5 * x.v * x.v) / std::sqrt(2 * M_PI);
  return HD::chain(x, normalCdf(x.v), d, -x.v * d);
}
using std::cos;
using std::exp;
using std::log;
using std::pow;
using std::sin;
using std::sqrt;

// Whole powers are plain products rather than calls to pow, so they hold for negative and zero
// arguments and their derivatives follow from the product rule alone.
template <class T> T sq(const T &x) { return x * x; }
template <class T> T cube(const T &x) { return x * x * x; }
// The fourth power has zero first and second derivatives where its argument is zero, so terms
// built on it leave the Hessian without curvature at such a point.
template <class T> T p4(const T &x) { return sq(x) * sq(x); }

using EvalD = void (*)(const double *x, double *r);
using EvalHD = void (*)(const HD *x, HD *r);

// r[0] = f, r[1..m] the constraints in the order of kinds.
struct Def {
  // The number also becomes part of the function and registration names built by HS_PROBLEM, and
  // it is the key that knownLocalMin switches on.
  int id;
  int n;
  // The length of this string defines the number of constraints, so it must match the entries that
  // the body writes after r[0]. An empty string means no constraints.
  const char *kinds;  // one letter per constraint: 'g' (>= 0) or 'e' (= 0)
  // Whoever reads a Def has to expand the short forms: HS_V(2) with n = 4 stands for (2, 2, 2, 2),
  // and an empty lo or up means no bound on that side. The start point may lie outside the bounds,
  // as in HS 21, where x1 starts at -1 with lower bound 2.
  std::vector<double> x0, lo, up;  // one value: the same for every variable; lo/up empty: free
  // The reference is an objective value and not a point, because several problems reach it at more
  // than one x.
  double fopt;
  // Both pointers refer to one template instantiated twice, so values and derivatives cannot drift
  // apart when a formula is edited. The caller provides r with room for 1 + m() entries.
  EvalD fd;
  EvalHD fh;
  // Counts the letters at each call, so m() is 0 for the problems that have only bounds.
  int m() const { return (int)std::char_traits<char>::length(kinds); }
};

// A function-local static is constructed on first use, so registrations that run during static
// initialization find the container ready. A deque keeps references to earlier entries valid while
// later ones are appended.
inline std::deque<Def> &registry() {
  static std::deque<Def> r;
  return r;
}
// The return value carries no information; it exists so that the call can initialize a
// namespace-scope constant and thereby run before main.
inline bool add(Def d) {
  registry().push_back(d);
  return true;
}
// Read-only view of the registrations. Take it after static initialization has finished; another
// static initializer that calls it could see a partial list.
inline const std::deque<Def> &all() { return registry(); }

// Fills the free positions of a bound list in which other variables are bounded: HS_V(-I, 1.5)
// leaves x1 without a lower bound. When no variable is bounded on a side, the list is left empty
// instead.
constexpr double I = 1e20;  // no bound
// The parentheses of HS_V( ) protect the commas, so that a whole list passes as one argument of
// HS_PROBLEM. The braces matter too: HS_V(9) is one element with value 9, not nine elements.
#define HS_V(...) std::vector<double>{__VA_ARGS__}
// Three steps: declare the template, so that its address can be taken; register a Def holding the
// double and the HD instantiation; then open the definition, whose body is the brace block written
// after the macro call. The registration is an inline variable, so including the header in several
// translation units still adds the problem once. A second use of the same ID does not compile.
#define HS_PROBLEM(ID, N, KINDS, X0, LO, UP, FOPT)                                           \
  template <class T> void hs##ID(const T *x, T *r);                                         \
  inline const bool hsReg##ID = add(Def{ID, N, KINDS, X0, LO, UP, FOPT, &hs##ID<double>, &hs##ID<HD>}); \
  template <class T> void hs##ID(const T *x, T *r)

// ---- Problems 1-30 ---------------------------------------------------------------------------

HS_PROBLEM(1, 2, "", HS_V(-2, 1), HS_V(-I, -1.5), HS_V(), 0) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
}
// f* is the value at (1.2243707, 1.5); from the start point a method may end at the local
// minimum near (-1.2243707, 1.5) instead (knownLocalMin below).
HS_PROBLEM(2, 2, "", HS_V(-2, 1), HS_V(-I, 1.5), HS_V(), 0.0504261879) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
}
HS_PROBLEM(3, 2, "", HS_V(10, 1), HS_V(-I, 0), HS_V(), 0) {
  // The weight 1e-5 leaves f almost flat in x1: at (10, 0) it is only 1e-3 above the optimum at
  // the origin. A small objective error therefore does not mean that x1 is accurate.
  r[0] = x[1] + 1e-5 * sq(x[1] - x[0]);
}
HS_PROBLEM(4, 2, "", HS_V(1.125, 0.125), HS_V(1, 0), HS_V(), 8.0 / 3) {
  // Both lower bounds are active at the solution (1, 0), where f = 2^3 / 3 = 8/3.
  r[0] = cube(x[0] + 1) / 3 + x[1];
}
HS_PROBLEM(5, 2, "", HS_V(0, 0), HS_V(-1.5, -3), HS_V(4, 3), -0.5 * std::sqrt(3.0) - M_PI / 3) {
  // The optimum lies at (1/2 - pi/3, -1/2 - pi/3), inside the bounds, where the sine equals
  // -sqrt(3)/2.
  r[0] = sin(x[0] + x[1]) + sq(x[0] - x[1]) - 1.5 * x[0] + 2.5 * x[1] + 1;
}
HS_PROBLEM(6, 2, "e", HS_V(-1.2, 1), HS_V(), HS_V(), 0) {
  r[0] = sq(1 - x[0]);
  r[1] = 10 * (x[1] - sq(x[0]));
}
HS_PROBLEM(7, 2, "e", HS_V(2, 2), HS_V(), HS_V(), -std::sqrt(3.0)) {
  r[0] = log(1 + sq(x[0])) - x[1];
  r[1] = sq(1 + sq(x[0])) + sq(x[1]) - 4;
}
HS_PROBLEM(8, 2, "ee", HS_V(2, 1), HS_V(), HS_V(), -1) {
  // The objective is constant, so this is purely a system of two equations and any feasible point
  // is optimal. The zero multiple of x[0] adds nothing to the value -1 or to its derivatives at a
  // finite x.
  r[0] = T(-1) + 0 * x[0];
  r[1] = sq(x[0]) + sq(x[1]) - 25;
  r[2] = x[0] * x[1] - 9;
}
HS_PROBLEM(9, 2, "e", HS_V(0, 0), HS_V(), HS_V(), -0.5) {
  // Periodic along the constraint: (-3, -4) gives sin(-pi/4) * cos(-pi/4) = -0.5, and moving by
  // (12, 16) flips the sign of both factors and keeps the line satisfied. Runs may therefore end
  // at different x with the same f.
  r[0] = sin(M_PI * x[0] / 12) * cos(M_PI * x[1] / 16);
  r[1] = 4 * x[0] - 3 * x[1];
}
HS_PROBLEM(10, 2, "g", HS_V(-10, 10), HS_V(), HS_V(), -1) {
  r[0] = x[0] - x[1];
  r[1] = -3 * sq(x[0]) + 2 * x[0] * x[1] - sq(x[1]) + 1;
}
HS_PROBLEM(11, 2, "g", HS_V(4.9, 0.1), HS_V(), HS_V(), -8.498464223) {
  r[0] = sq(x[0] - 5) + sq(x[1]) - 25;
  r[1] = -sq(x[0]) + x[1];
}
HS_PROBLEM(12, 2, "g", HS_V(0, 0), HS_V(), HS_V(), -30) {
  r[0] = 0.5 * sq(x[0]) + sq(x[1]) - x[0] * x[1] - 7 * x[0] - 7 * x[1];
  r[1] = 25 - 4 * sq(x[0]) - sq(x[1]);
}
HS_PROBLEM(13, 2, "g", HS_V(-2, -2), HS_V(0), HS_V(), 1) {
  r[0] = sq(x[0] - 2) + sq(x[1]);
  // At the solution (1, 0) the gradient of this constraint is (0, -1), parallel to that of the
  // bound x2 >= 0, while the objective's gradient is (-2, 0). No multipliers can balance them, so
  // a stopping test based on such multipliers cannot be met exactly there.
  r[1] = cube(1 - x[0]) - x[1];
}
HS_PROBLEM(14, 2, "ge", HS_V(2, 2), HS_V(), HS_V(), 9 - 2.875 * std::sqrt(7.0)) {
  r[0] = sq(x[0] - 2) + sq(x[1] - 1);
  r[1] = -0.25 * sq(x[0]) - sq(x[1]) + 1;
  r[2] = x[0] - 2 * x[1] + 1;
}
// Only x1 has an upper bound. It is active at the solution (0.5, 2), where x1 * x2 = 1 also holds
// with equality and f = 100 * 1.75^2 + 0.25 = 306.5.
HS_PROBLEM(15, 2, "gg", HS_V(-2, 1), HS_V(), HS_V(0.5, I), 306.5) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
  r[1] = x[0] * x[1] - 1;
  r[2] = x[0] + sq(x[1]);
}
HS_PROBLEM(16, 2, "gg", HS_V(-2, 1), HS_V(-0.5, -I), HS_V(0.5, 1), 0.25) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
  r[1] = x[0] + sq(x[1]);
  r[2] = sq(x[0]) + x[1];
}
HS_PROBLEM(17, 2, "gg", HS_V(-2, 1), HS_V(-0.5, -I), HS_V(0.5, 1), 1) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
  r[1] = sq(x[1]) - x[0];
  r[2] = sq(x[0]) - x[1];
}
HS_PROBLEM(18, 2, "gg", HS_V(2, 2), HS_V(2, 0), HS_V(50, 50), 5) {
  r[0] = 0.01 * sq(x[0]) + sq(x[1]);
  r[1] = x[0] * x[1] - 25;
  r[2] = sq(x[0]) + sq(x[1]) - 25;
}
HS_PROBLEM(19, 2, "gg", HS_V(20.1, 5.84), HS_V(13, 0), HS_V(100, 100), -6961.81381) {
  r[0] = cube(x[0] - 10) + cube(x[1] - 20);
  // Feasible points lie outside the circle of radius 10 about (5, 5) and inside the one of radius
  // 9.1 about (6, 5), since 82.81 = 9.1^2. What remains is a thin crescent, only 0.1 wide at x2 =
  // 5, and the start point is outside it.
  r[1] = sq(x[0] - 5) + sq(x[1] - 5) - 100;
  r[2] = -sq(x[1] - 5) - sq(x[0] - 6) + 82.81;
}
HS_PROBLEM(20, 2, "ggg", HS_V(-2, 1), HS_V(-0.5, -I), HS_V(0.5, I), 81.5 - 25 * std::sqrt(3.0)) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
  r[1] = x[0] + sq(x[1]);
  r[2] = sq(x[0]) + x[1];
  r[3] = sq(x[0]) + sq(x[1]) - 1;
}
HS_PROBLEM(21, 2, "g", HS_V(-1, -1), HS_V(2, -50), HS_V(50, 50), -99.96) {
  r[0] = 0.01 * sq(x[0]) + sq(x[1]) - 100;
  r[1] = 10 * x[0] - x[1] - 10;
}
HS_PROBLEM(22, 2, "gg", HS_V(2, 2), HS_V(), HS_V(), 1) {
  r[0] = sq(x[0] - 2) + sq(x[1] - 1);
  r[1] = -x[0] - x[1] + 2;
  r[2] = -sq(x[0]) + x[1];
}
HS_PROBLEM(23, 2, "ggggg", HS_V(3, 1), HS_V(-50), HS_V(50), 2) {
  r[0] = sq(x[0]) + sq(x[1]);
  r[1] = x[0] + x[1] - 1;
  r[2] = sq(x[0]) + sq(x[1]) - 1;
  r[3] = 9 * sq(x[0]) + sq(x[1]) - 9;
  r[4] = sq(x[0]) - x[1];
  r[5] = sq(x[1]) - x[0];
}
HS_PROBLEM(24, 2, "ggg", HS_V(1, 0.5), HS_V(0), HS_V(), -1) {
  // s3 stays a plain double because it is a constant; it becomes an HD with zero derivatives only
  // where it meets a variable. At (3, sqrt(3)) the objective is -9 * 3 * s3 / (27 * s3) = -1.
  const double s3 = std::sqrt(3.0);
  r[0] = (sq(x[0] - 3) - 9) * cube(x[1]) / (27 * s3);
  r[1] = x[0] / s3 - x[1];
  r[2] = x[0] + s3 * x[1];
  r[3] = -x[0] - s3 * x[1] + 6;
}
HS_PROBLEM(25, 3, "", HS_V(100, 12.5, 3), HS_V(0.1, 0, 0), HS_V(100, 25.6, 5), 0) {
  // The accumulator has type T, so derivatives are summed together with the values; a double could
  // not take the HD terms.
  T f = T(0);
  for (int i = 1; i <= 99; i++) {
    // The data points are generated so that x = (50, 25, 1.5) makes each of the 99 residuals zero.
    // The smallest u, at i = 99, is about 25.632, just above the upper bound 25.6 of x2, so the
    // base of the power below stays positive within the bounds.
    const double u = 25 + std::pow(-50 * std::log(0.01 * i), 2.0 / 3);
    f += sq(-0.01 * i + exp(-pow(T(u) - x[1], x[2]) / x[0]));
  }
  r[0] = f;
}
HS_PROBLEM(26, 3, "e", HS_V(-2.6, 2, 2), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] - x[1]) + p4(x[1] - x[2]);
  r[1] = (1 + sq(x[1])) * x[0] + p4(x[2]) - 3;
}
HS_PROBLEM(27, 3, "e", HS_V(2, 2, 2), HS_V(), HS_V(), 0.04) {
  r[0] = 0.01 * sq(x[0] - 1) + sq(x[1] - sq(x[0]));
  r[1] = x[0] + sq(x[2]) + 1;
}
HS_PROBLEM(28, 3, "e", HS_V(-4, 1, 1), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] + x[1]) + sq(x[1] + x[2]);
  r[1] = x[0] + 2 * x[1] + 3 * x[2] - 1;
}
HS_PROBLEM(29, 3, "g", HS_V(1, 1, 1), HS_V(), HS_V(), -16 * std::sqrt(2.0)) {
  // Flipping the signs of two variables changes neither function, so the value at (4, 2 sqrt(2),
  // 2) is also reached at its sign-flipped copies.
  r[0] = -x[0] * x[1] * x[2];
  r[1] = -sq(x[0]) - 2 * sq(x[1]) - 4 * sq(x[2]) + 48;
}
HS_PROBLEM(30, 3, "g", HS_V(1, 1, 1), HS_V(1, -10, -10), HS_V(10), 1) {
  r[0] = sq(x[0]) + sq(x[1]) + sq(x[2]);
  // The bound x1 >= 1 already implies this constraint, so it cannot be violated within the bounds.
  // At the solution (1, 0, 0) both are active together.
  r[1] = sq(x[0]) + sq(x[1]) - 1;
}

// ---- Problems 31-60 --------------------------------------------------------------------------

HS_PROBLEM(31, 3, "g", HS_V(1, 1, 1), HS_V(-10, 1, -10), HS_V(10, 10, 1), 6) {
  r[0] = 9 * sq(x[0]) + sq(x[1]) + 9 * sq(x[2]);
  r[1] = x[0] * x[1] - 1;
}
HS_PROBLEM(32, 3, "ge", HS_V(0.1, 0.7, 0.2), HS_V(0), HS_V(), 1) {
  r[0] = sq(x[0] + 3 * x[1] + x[2]) + 4 * sq(x[0] - x[1]);
  r[1] = 6 * x[1] + 4 * x[2] - cube(x[0]) - 3;
  r[2] = 1 - x[0] - x[1] - x[2];
}
HS_PROBLEM(33, 3, "gg", HS_V(0, 0, 3), HS_V(0), HS_V(I, I, 5), std::sqrt(2.0) - 6) {
  r[0] = (x[0] - 1) * (x[0] - 2) * (x[0] - 3) + x[2];
  r[1] = sq(x[2]) - sq(x[0]) - sq(x[1]);
  r[2] = sq(x[0]) + sq(x[1]) + sq(x[2]) - 4;
}
HS_PROBLEM(34, 3, "gg", HS_V(0, 1.05, 2.9), HS_V(0), HS_V(100, 100, 10), -std::log(std::log(10.0))) {
  r[0] = -x[0];
  // The two constraints chain exponentials: x2 >= exp(x1) and x3 >= exp(x2). With x3 at its bound
  // 10, x1 can rise to log(log(10)), which is minus f*.
  r[1] = x[1] - exp(x[0]);
  r[2] = x[2] - exp(x[1]);
}
HS_PROBLEM(35, 3, "g", HS_V(0.5, 0.5, 0.5), HS_V(0), HS_V(), 1.0 / 9) {
  r[0] = 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * sq(x[0]) + 2 * sq(x[1]) + sq(x[2]) +
         2 * x[0] * x[1] + 2 * x[0] * x[2];
  r[1] = 3 - x[0] - x[1] - 2 * x[2];
}
HS_PROBLEM(36, 3, "g", HS_V(10, 10, 10), HS_V(0), HS_V(20, 11, 42), -3300) {
  r[0] = -x[0] * x[1] * x[2];
  r[1] = 72 - x[0] - 2 * x[1] - 2 * x[2];
}
HS_PROBLEM(37, 3, "gg", HS_V(10, 10, 10), HS_V(0), HS_V(42), -3456) {
  r[0] = -x[0] * x[1] * x[2];
  r[1] = 72 - x[0] - 2 * x[1] - 2 * x[2];
  // Redundant within the bounds, since no variable can be negative. The other constraint is the
  // active one at (24, 12, 12), where 24 + 24 + 24 = 72 and f = -3456.
  r[2] = x[0] + 2 * x[1] + 2 * x[2];
}
HS_PROBLEM(38, 4, "", HS_V(-3, -1, -3, -1), HS_V(-10), HS_V(10), 0) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]) + 90 * sq(x[3] - sq(x[2])) + sq(1 - x[2]) +
         10.1 * (sq(x[1] - 1) + sq(x[3] - 1)) + 19.8 * (x[1] - 1) * (x[3] - 1);
}
HS_PROBLEM(39, 4, "ee", HS_V(2), HS_V(), HS_V(), -1) {
  r[0] = -x[0];
  // x3 and x4 enter only as squares and act as slacks: the two equations say x2 >= x1^3 and x1^2
  // >= x2. Together they force x1 <= 1, hence f* = -1.
  r[1] = x[1] - cube(x[0]) - sq(x[2]);
  r[2] = sq(x[0]) - x[1] - sq(x[3]);
}
HS_PROBLEM(40, 4, "eee", HS_V(0.8), HS_V(), HS_V(), -0.25) {
  r[0] = -x[0] * x[1] * x[2] * x[3];
  r[1] = cube(x[0]) + sq(x[1]) - 1;
  r[2] = sq(x[0]) * x[3] - x[2];
  r[3] = sq(x[3]) - x[1];
}
HS_PROBLEM(41, 4, "e", HS_V(2), HS_V(0), HS_V(1, 1, 1, 2), 52.0 / 27) {
  r[0] = 2 - x[0] * x[1] * x[2];
  r[1] = x[0] + 2 * x[1] + 2 * x[2] - x[3];
}
HS_PROBLEM(42, 4, "ee", HS_V(1), HS_V(), HS_V(), 28 - 10 * std::sqrt(2.0)) {
  r[0] = sq(x[0] - 1) + sq(x[1] - 2) + sq(x[2] - 3) + sq(x[3] - 4);
  r[1] = x[0] - 2;
  // x1 is fixed at 2 and costs 1, x2 is free to reach 2, and (x3, x4) must lie on the circle of
  // radius sqrt(2), whose nearest point to (3, 4) is 5 - sqrt(2) away. That gives 1 + (5 -
  // sqrt(2))^2 = 28 - 10 sqrt(2).
  r[2] = sq(x[2]) + sq(x[3]) - 2;
}
HS_PROBLEM(43, 4, "ggg", HS_V(0), HS_V(), HS_V(), -44) {
  r[0] = sq(x[0]) + sq(x[1]) + 2 * sq(x[2]) + sq(x[3]) - 5 * x[0] - 5 * x[1] - 21 * x[2] + 7 * x[3];
  r[1] = 8 - sq(x[0]) - sq(x[1]) - sq(x[2]) - sq(x[3]) - x[0] + x[1] - x[2] + x[3];
  r[2] = 10 - sq(x[0]) - 2 * sq(x[1]) - sq(x[2]) - 2 * sq(x[3]) + x[0] + x[3];
  r[3] = 5 - 2 * sq(x[0]) - sq(x[1]) - sq(x[2]) - 2 * x[0] + x[1] + x[3];
}
HS_PROBLEM(44, 4, "gggggg", HS_V(0), HS_V(0), HS_V(), -15) {
  r[0] = x[0] - x[1] - x[2] - x[0] * x[2] + x[0] * x[3] + x[1] * x[2] - x[1] * x[3];
  r[1] = 8 - x[0] - 2 * x[1];
  r[2] = 12 - 4 * x[0] - x[1];
  r[3] = 12 - 3 * x[0] - 4 * x[1];
  r[4] = 8 - 2 * x[2] - x[3];
  r[5] = 8 - x[2] - 2 * x[3];
  r[6] = 5 - x[2] - x[3];
}
// The solution is the corner (1, 2, 3, 4, 5) of the upper bounds, where the product is 120 and f =
// 1. The start value 2 exceeds the upper bound 1 of x1.
HS_PROBLEM(45, 5, "", HS_V(2), HS_V(0), HS_V(1, 2, 3, 4, 5), 1) {
  r[0] = 2 - x[0] * x[1] * x[2] * x[3] * x[4] / 120;
}
HS_PROBLEM(46, 5, "ee", HS_V(0.5 * std::sqrt(2.0), 1.75, 0.5, 2, 2), HS_V(), HS_V(), 0) {
  // The last term is a sixth power. At the solution, all ones, it and the fourth power have zero
  // second derivatives, so the curvature in x4 and x5 vanishes and Newton-type steps converge
  // slowly in those directions.
  r[0] = sq(x[0] - x[1]) + sq(x[2] - 1) + p4(x[3] - 1) + sq(cube(x[4] - 1));
  r[1] = sq(x[0]) * x[3] + sin(x[3] - x[4]) - 1;
  r[2] = x[1] + p4(x[2]) * sq(x[3]) - 2;
}
// The start satisfies the three equations up to rounding: 2 + 2 - 1 = 3, sqrt(2) - 1 + 2 - sqrt(2)
// = 1 and 2 * 0.5 = 1. Rounding the entries by hand would lose that.
HS_PROBLEM(47, 5, "eee", HS_V(2, std::sqrt(2.0), -1, 2 - std::sqrt(2.0), 0.5), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] - x[1]) + cube(x[1] - x[2]) + p4(x[2] - x[3]) + p4(x[3] - x[4]);
  r[1] = x[0] + sq(x[1]) + cube(x[2]) - 3;
  r[2] = x[1] - sq(x[2]) + x[3] - 1;
  r[3] = x[0] * x[4] - 1;
}
HS_PROBLEM(48, 5, "ee", HS_V(3, 5, -3, 2, -2), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] - 1) + sq(x[1] - x[2]) + sq(x[3] - x[4]);
  r[1] = x[0] + x[1] + x[2] + x[3] + x[4] - 5;
  r[2] = x[2] - 2 * (x[3] + x[4]) + 3;
}
HS_PROBLEM(49, 5, "ee", HS_V(10, 7, 2, -3, 0.8), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] - x[1]) + sq(x[2] - 1) + p4(x[3] - 1) + sq(cube(x[4] - 1));
  r[1] = x[0] + x[1] + x[2] + 4 * x[3] - 7;
  r[2] = x[2] + 5 * x[4] - 6;
}
HS_PROBLEM(50, 5, "eee", HS_V(35, -31, 11, 5, -5), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] - x[1]) + sq(x[1] - x[2]) + p4(x[2] - x[3]) + sq(x[3] - x[4]);
  r[1] = x[0] + 2 * x[1] + 3 * x[2] - 6;
  r[2] = x[1] + 2 * x[2] + 3 * x[3] - 6;
  r[3] = x[2] + 2 * x[3] + 3 * x[4] - 6;
}
HS_PROBLEM(51, 5, "eee", HS_V(2.5, 0.5, 2, -1, 0.5), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] - x[1]) + sq(x[1] + x[2] - 2) + sq(x[3] - 1) + sq(x[4] - 1);
  r[1] = x[0] + 3 * x[1] - 4;
  r[2] = x[2] + x[3] - 2 * x[4];
  r[3] = x[1] - x[4];
}
HS_PROBLEM(52, 5, "eee", HS_V(2), HS_V(), HS_V(), 1859.0 / 349) {
  r[0] = sq(4 * x[0] - x[1]) + sq(x[1] + x[2] - 2) + sq(x[3] - 1) + sq(x[4] - 1);
  r[1] = x[0] + 3 * x[1];
  r[2] = x[2] + x[3] - 2 * x[4];
  r[3] = x[1] - x[4];
}
HS_PROBLEM(53, 5, "eee", HS_V(2), HS_V(-10), HS_V(10), 176.0 / 43) {
  r[0] = sq(x[0] - x[1]) + sq(x[1] + x[2] - 2) + sq(x[3] - 1) + sq(x[4] - 1);
  r[1] = x[0] + 3 * x[1];
  r[2] = x[2] + x[3] - 2 * x[4];
  r[3] = x[1] - x[4];
}
HS_PROBLEM(54, 6, "e", HS_V(6e3, 1.5, 4e6, 2, 3e-3, 5e7), HS_V(0, -10, 0, 0, -1, 0),
           HS_V(2e4, 10, 1e7, 20, 1, 2e8), -std::exp(-27.0 / 280)) {
  // Each squared deviation is divided by its own scale, because the variables range from about
  // 1e-3 to 1e8. The centre of the quadratic violates the equation below, as 1e4 + 4e3 is not
  // 1.76e4, so h stays positive at the optimum: h = 27/140 there.
  const T h = (sq(x[0] - 1e4) / 6.4e7 + (x[0] - 1e4) * (x[1] - 1) / 2e4 + sq(x[1] - 1)) / 0.96 +
              sq(x[2] - 2e6) / 4.9e13 + sq(x[3] - 10) / 2.5e3 + sq(x[4] - 1e-3) / 2.5e-3 +
              sq(x[5] - 1e8) / 2.5e17;
  r[0] = -exp(-0.5 * h);
  r[1] = x[0] + 4e3 * x[1] - 1.76e4;
}
HS_PROBLEM(55, 6, "eeeeee", HS_V(1, 2, 0, 0, 0, 2), HS_V(0), HS_V(1, I, I, 1, I, I), 19.0 / 3) {
  r[0] = x[0] + 2 * x[1] + 4 * x[4] + exp(x[0] * x[3]);
  // The six equations are dependent: r[2] + r[3] equals r[4] + r[5] + r[6] for every x, as both
  // sums are x1 + ... + x6 - 5. The Jacobian never has full row rank, so a solver must cope with a
  // singular linear system.
  r[1] = x[0] + 2 * x[1] + 5 * x[4] - 6;
  r[2] = x[0] + x[1] + x[2] - 3;
  r[3] = x[3] + x[4] + x[5] - 2;
  r[4] = x[0] + x[3] - 1;
  r[5] = x[1] + x[4] - 2;
  r[6] = x[2] + x[5] - 2;
}
HS_PROBLEM(56, 7, "eeee",
           HS_V(1, 1, 1, std::asin(std::sqrt(1 / 4.2)), std::asin(std::sqrt(1 / 4.2)),
                std::asin(std::sqrt(1 / 4.2)), std::asin(std::sqrt(5 / 7.2))),
           HS_V(), HS_V(), -3.456) {
  r[0] = -x[0] * x[1] * x[2];
  // The sine squares stand in for bounds: they confine x1, x2 and x3 to [0, 4.2] and, in the last
  // equation, x1 + 2 x2 + 2 x3 to [0, 7.2]. The arcsines in the start point are chosen so that the
  // equations hold for x1 = x2 = x3 = 1.
  r[1] = x[0] - 4.2 * sq(sin(x[3]));
  r[2] = x[1] - 4.2 * sq(sin(x[4]));
  r[3] = x[2] - 4.2 * sq(sin(x[5]));
  r[4] = x[0] + 2 * x[1] + 2 * x[2] - 7.2 * sq(sin(x[6]));
}
HS_PROBLEM(57, 2, "g", HS_V(0.42, 5), HS_V(0.4, -4), HS_V(), 0.02845966972) {
  static const double a[44] = {8,  8,  10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 16, 16,
                               16, 18, 18, 20, 20, 20, 22, 22, 22, 24, 24, 24, 26, 26, 26,
                               28, 28, 30, 30, 30, 32, 32, 34, 36, 36, 38, 38, 40, 42};
  static const double b[44] = {.49, .49, .48, .47, .48, .47, .46, .46, .45, .43, .45,
                               .43, .43, .44, .43, .43, .46, .45, .42, .42, .43, .41,
                               .41, .40, .42, .40, .40, .41, .40, .41, .41, .40, .40,
                               .40, .38, .41, .40, .40, .41, .38, .40, .40, .39, .39};
  T f = T(0);
  // Least squares over the 44 pairs (a, b). Where a = 8 the exponential is 1 and the model gives
  // 0.49 whatever x is, so the first two terms are zero and carry no information about x.
  for (int i = 0; i < 44; i++) f += sq(b[i] - x[0] - (0.49 - x[0]) * exp(-x[1] * (a[i] - 8)));
  r[0] = f;
  r[1] = 0.49 * x[1] - x[0] * x[1] - 0.09;
}
HS_PROBLEM(60, 3, "e", HS_V(2), HS_V(-10), HS_V(10), 0.03256820025) {
  r[0] = sq(x[0] - 1) + sq(x[0] - x[1]) + p4(x[1] - x[2]);
  r[1] = x[0] * (1 + sq(x[1])) + p4(x[2]) - 4 - 3 * std::sqrt(2.0);
}


// ---- Problems 61-89 --------------------------------------------------------------------------

HS_PROBLEM(61, 3, "ee", HS_V(0), HS_V(), HS_V(), -143.6461422) {
  r[0] = 4 * sq(x[0]) + 2 * sq(x[1]) + 2 * sq(x[2]) - 33 * x[0] + 16 * x[1] - 24 * x[2];
  // At the start point, the origin, the gradients of the two equations are (3, 0, 0) and (4, 0,
  // 0). They are parallel, so the first linearization is rank deficient and generally has no
  // solution.
  r[1] = 3 * x[0] - 2 * sq(x[1]) - 7;
  r[2] = 4 * x[0] - sq(x[2]) - 11;
}
HS_PROBLEM(62, 3, "e", HS_V(0.7, 0.2, 0.1), HS_V(0), HS_V(1), -26272.51448) {
  // The 0.03 keeps numerators and denominators positive even where variables are zero. Each
  // numerator is at least its denominator within the bounds, so the logarithms are not negative.
  r[0] = -32.174 * (255 * log((x[0] + x[1] + x[2] + 0.03) / (0.09 * x[0] + x[1] + x[2] + 0.03)) +
                    280 * log((x[1] + x[2] + 0.03) / (0.07 * x[1] + x[2] + 0.03)) +
                    290 * log((x[2] + 0.03) / (0.13 * x[2] + 0.03)));
  r[1] = x[0] + x[1] + x[2] - 1;
}
HS_PROBLEM(63, 3, "ee", HS_V(2), HS_V(0), HS_V(), 961.7151721) {
  r[0] = 1000 - sq(x[0]) - 2 * sq(x[1]) - sq(x[2]) - x[0] * x[1] - x[0] * x[2];
  r[1] = 8 * x[0] + 14 * x[1] + 7 * x[2] - 56;
  r[2] = sq(x[0]) + sq(x[1]) + sq(x[2]) - 25;
}
HS_PROBLEM(64, 3, "g", HS_V(1), HS_V(1e-5), HS_V(), 6299.842428) {
  // The lower bound 1e-5 keeps the divisions finite; an evaluation at zero would not be. The start
  // (1, 1, 1) is far from feasible, with r[1] = 1 - 156 = -155.
  r[0] = 5 * x[0] + 50000 / x[0] + 20 * x[1] + 72000 / x[1] + 10 * x[2] + 144000 / x[2];
  r[1] = 1 - 4 / x[0] - 32 / x[1] - 120 / x[2];
}
HS_PROBLEM(65, 3, "g", HS_V(-5, 5, 0), HS_V(-4.5, -4.5, -5), HS_V(4.5, 4.5, 5), 0.9535288567) {
  r[0] = sq(x[0] - x[1]) + sq(x[0] + x[1] - 10) / 9 + sq(x[2] - 5);
  r[1] = 48 - sq(x[0]) - sq(x[1]) - sq(x[2]);
}
HS_PROBLEM(66, 3, "gg", HS_V(0, 1.05, 2.9), HS_V(0), HS_V(100, 100, 10), 0.5181632741) {
  // Constraints, bounds and start are those of HS 34; only the objective differs.
  r[0] = 0.2 * x[2] - 0.8 * x[0];
  r[1] = x[1] - exp(x[0]);
  r[2] = x[2] - exp(x[1]);
}
// HS 68 and 69 differ in their constants a, b, d and n.
template <class T> void hs68and69(const T *x, T *r, double a, double b, double d, double n) {
  // Both denominators depend on bounds: x1 >= 0.0001 keeps x1 and e positive, and x4 >= 0 then
  // keeps e + x4 positive.
  const T e = exp(x[0]) - 1;
  r[0] = (a * n - (b * e - x[2]) * x[3] / (e + x[3])) / x[0];
  // This equation and the next give x3 and x4 explicitly as functions of x2, so only x1 and x2 are
  // really free.
  r[1] = x[2] - 2 * normalCdf(-x[1]);
  r[2] = x[3] - normalCdf(-x[1] + d * std::sqrt(n)) - normalCdf(-x[1] - d * std::sqrt(n));
}
HS_PROBLEM(68, 4, "ee", HS_V(1), HS_V(0.0001, 0, 0, 0), HS_V(100, 100, 2, 2), -0.920425026) {
  hs68and69(x, r, 0.0001, 1, 1, 24);
}
HS_PROBLEM(69, 4, "ee", HS_V(1), HS_V(0.0001, 0, 0, 0), HS_V(100, 100, 2, 2), -956.7128867) {
  hs68and69(x, r, 0.1, 1000, 1, 4);
}
HS_PROBLEM(71, 4, "ge", HS_V(1, 5, 5, 1), HS_V(1), HS_V(5), 17.0140173) {
  r[0] = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  // The start (1, 5, 5, 1) meets this constraint with equality, 25 - 25 = 0, but misses the
  // equation below, where 1 + 25 + 25 + 1 - 40 = 12.
  r[1] = x[0] * x[1] * x[2] * x[3] - 25;
  r[2] = sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) - 40;
}
HS_PROBLEM(72, 4, "gg", HS_V(1), HS_V(0.001), HS_V(4e5, 3e5, 2e5, 1e5), 727.67937) {
  r[0] = 1 + x[0] + x[1] + x[2] + x[3];
  r[1] = 0.0401 - 4 / x[0] - 2.25 / x[1] - 1 / x[2] - 0.25 / x[3];
  r[2] = 0.010085 - 0.16 / x[0] - 0.36 / x[1] - 0.64 / x[2] - 0.64 / x[3];
}
HS_PROBLEM(73, 4, "gge", HS_V(1), HS_V(0), HS_V(), 29.894378) {
  r[0] = 24.55 * x[0] + 26.75 * x[1] + 39 * x[2] + 40.5 * x[3];
  r[1] = 2.3 * x[0] + 5.6 * x[1] + 11.1 * x[2] + 1.3 * x[3] - 5;
  // The square root is not differentiable where its argument is zero, that is at x = 0.
  // Nonnegative variables that sum to 1, as r[3] requires, cannot reach that point, but an
  // infeasible iterate could.
  r[2] = 12 * x[0] + 11.9 * x[1] + 41.8 * x[2] + 52.1 * x[3] - 21 -
         1.645 * sqrt(0.28 * sq(x[0]) + 0.19 * sq(x[1]) + 20.5 * sq(x[2]) + 0.62 * sq(x[3]));
  r[3] = x[0] + x[1] + x[2] + x[3] - 1;
}
// HS 74 and 75 differ in the bound a on |x3 - x4| and on x3, x4.
template <class T> void hs74and75(const T *x, T *r, double a) {
  r[0] = 3 * x[0] + 1e-6 * cube(x[0]) + 2 * x[1] + 2e-6 / 3 * cube(x[1]);
  // Two inequalities express |x4 - x3| <= a.
  r[1] = x[3] - x[2] + a;
  r[2] = x[2] - x[3] + a;
  r[3] = 1000 * sin(-x[2] - 0.25) + 1000 * sin(-x[3] - 0.25) + 894.8 - x[0];
  r[4] = 1000 * sin(x[2] - 0.25) + 1000 * sin(x[2] - x[3] - 0.25) + 894.8 - x[1];
  r[5] = 1000 * sin(x[3] - 0.25) + 1000 * sin(x[3] - x[2] - 0.25) + 1294.8;
}
// The value 0.55 appears as the bound on x3 and x4 and again as the argument a in the body; a
// change has to be made in both places. The same holds for 0.48 in HS 75.
HS_PROBLEM(74, 4, "ggeee", HS_V(0), HS_V(0, 0, -0.55, -0.55), HS_V(1200, 1200, 0.55, 0.55), 5126.4981) {
  hs74and75(x, r, 0.55);
}
HS_PROBLEM(75, 4, "ggeee", HS_V(0), HS_V(0, 0, -0.48, -0.48), HS_V(1200, 1200, 0.48, 0.48), 5174.4129) {
  hs74and75(x, r, 0.48);
}
HS_PROBLEM(76, 4, "ggg", HS_V(0.5), HS_V(0), HS_V(), -4.681818181) {
  r[0] = sq(x[0]) + 0.5 * sq(x[1]) + sq(x[2]) + 0.5 * sq(x[3]) - x[0] * x[2] + x[2] * x[3] - x[0] -
         3 * x[1] + x[2] - x[3];
  r[1] = 5 - x[0] - 2 * x[1] - x[2] - x[3];
  r[2] = 4 - 3 * x[0] - x[1] - 2 * x[2] + x[3];
  r[3] = x[1] + 4 * x[2] - 1.5;
}
HS_PROBLEM(77, 5, "ee", HS_V(2), HS_V(), HS_V(), 0.24150513) {
  r[0] = sq(x[0] - 1) + sq(x[0] - x[1]) + sq(x[2] - 1) + p4(x[3] - 1) + sq(cube(x[4] - 1));
  r[1] = sq(x[0]) * x[3] + sin(x[3] - x[4]) - 2 * std::sqrt(2.0);
  r[2] = x[1] + p4(x[2]) * sq(x[3]) - 8 - std::sqrt(2.0);
}
HS_PROBLEM(78, 5, "eee", HS_V(-2, 1.5, 2, -1, -1), HS_V(), HS_V(), -2.91970041) {
  r[0] = x[0] * x[1] * x[2] * x[3] * x[4];
  r[1] = sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) + sq(x[4]) - 10;
  r[2] = x[1] * x[2] - 5 * x[3] * x[4];
  r[3] = cube(x[0]) + cube(x[1]) + 1;
}
HS_PROBLEM(79, 5, "eee", HS_V(2), HS_V(), HS_V(), 0.0787768209) {
  r[0] = sq(x[0] - 1) + sq(x[0] - x[1]) + sq(x[1] - x[2]) + p4(x[2] - x[3]) + p4(x[3] - x[4]);
  r[1] = x[0] + sq(x[1]) + cube(x[2]) - 2 - 3 * std::sqrt(2.0);
  r[2] = x[1] - sq(x[2]) + x[3] + 2 - 2 * std::sqrt(2.0);
  r[3] = x[0] * x[4] - 2;
}
HS_PROBLEM(80, 5, "eee", HS_V(-2, 2, 2, -1, -1), HS_V(-2.3, -2.3, -3.2, -3.2, -3.2),
           HS_V(2.3, 2.3, 3.2, 3.2, 3.2), 0.0539498478) {
  r[0] = exp(x[0] * x[1] * x[2] * x[3] * x[4]);
  r[1] = sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) + sq(x[4]) - 10;
  r[2] = x[1] * x[2] - 5 * x[3] * x[4];
  r[3] = cube(x[0]) + cube(x[1]) + 1;
}
HS_PROBLEM(81, 5, "eee", HS_V(-2, 2, 2, -1, -1), HS_V(-2.3, -2.3, -3.2, -3.2, -3.2),
           HS_V(2.3, 2.3, 3.2, 3.2, 3.2), 0.0539498478) {
  // The subtracted square is built from r[3], which is zero at feasible points. The objective
  // there equals that of HS 80, so f* is the same, but gradients and Hessians differ away from the
  // constraint.
  r[0] = exp(x[0] * x[1] * x[2] * x[3] * x[4]) - 0.5 * sq(cube(x[0]) + cube(x[1]) + 1);
  r[1] = sq(x[0]) + sq(x[1]) + sq(x[2]) + sq(x[3]) + sq(x[4]) - 10;
  r[2] = x[1] * x[2] - 5 * x[3] * x[4];
  r[3] = cube(x[0]) + cube(x[1]) + 1;
}
HS_PROBLEM(83, 5, "gggggg", HS_V(78, 33, 27, 27, 27), HS_V(78, 33, 27, 27, 27),
           HS_V(102, 45, 45, 45, 45), -30665.53867) {
  r[0] = 5.3578547 * sq(x[2]) + 0.8356891 * x[0] * x[4] + 37.293239 * x[0] - 40792.141;
  const T a = 85.334407 + 0.0056858 * x[1] * x[4] + 0.0006262 * x[0] * x[3] - 0.0022053 * x[2] * x[4];
  const T b = 80.51249 + 0.0071317 * x[1] * x[4] + 0.0029955 * x[0] * x[1] + 0.0021813 * sq(x[2]);
  const T c = 9.300961 + 0.0047026 * x[2] * x[4] + 0.0012547 * x[0] * x[2] + 0.0019085 * x[2] * x[3];
  // A two-sided range becomes a pair of inequalities, because a constraint here knows only a zero
  // lower limit: 0 <= a <= 92, 90 <= b <= 110 and 20 <= c <= 25.
  r[1] = a;
  r[2] = 92 - a;
  r[3] = b - 90;
  r[4] = 110 - b;
  r[5] = c - 20;
  r[6] = 25 - c;
}
HS_PROBLEM(84, 5, "gggggg", HS_V(2.52, 2, 37.5, 9.25, 6.8), HS_V(0, 1.2, 20, 9, 6.5),
           HS_V(1000, 2.4, 60, 9.3, 7), -5280335.133) {
  static const double a[21] = {-24345,      -8720288.849, 150512.5253, -156.6950325, 476470.3222,
                               729482.8271, -145421.402,  2931.1506,   -40.427932,   5106.192,
                               15711.36,    -155011.1084, 4360.53352,  12.9492344,   10236.884,
                               13176.786,   -326669.5104, 7390.68412,  -27.8986976,  16643.076,
                               30988.146};
  r[0] = -a[0] - a[1] * x[0] - a[2] * x[0] * x[1] - a[3] * x[0] * x[2] - a[4] * x[0] * x[3] -
         a[5] * x[0] * x[4];
  const T g[3] = {a[6] * x[0] + a[7] * x[0] * x[1] + a[8] * x[0] * x[2] + a[9] * x[0] * x[3] +
                      a[10] * x[0] * x[4],
                  a[11] * x[0] + a[12] * x[0] * x[1] + a[13] * x[0] * x[2] + a[14] * x[0] * x[3] +
                      a[15] * x[0] * x[4],
                  a[16] * x[0] + a[17] * x[0] * x[1] + a[18] * x[0] * x[2] + a[19] * x[0] * x[3] +
                      a[20] * x[0] * x[4]};
  static const double top[3] = {294000, 294000, 277200};
  for (int i = 0; i < 3; i++) {
    // Range i fills two neighbouring slots: i = 0 writes r[1] and r[2], i = 2 writes r[5] and
    // r[6]. The pair means 0 <= g[i] <= top[i].
    r[1 + 2 * i] = g[i];
    r[2 + 2 * i] = top[i] - g[i];
  }
}
// The data of HS 86 and of its dual, HS 117.
namespace hs86data {
constexpr double e[5] = {-15, -27, -36, -18, -12};
// The matrix is symmetric, and HS 117 depends on it: its constraints use 2 * c as the gradient of
// the quadratic form. An edit to one entry needs the same edit to its mirror.
constexpr double c[5][5] = {{30, -20, -10, 32, -10},
                            {-20, 39, -6, -31, 32},
                            {-10, -6, 10, -6, -10},
                            {32, -31, -6, 39, -20},
                            {-10, 32, -10, -20, 30}};
constexpr double d[5] = {4, 8, 10, 6, 2};
constexpr double a[10][5] = {{-16, 2, 0, 1, 0},  {0, -2, 0, 0.4, 2}, {-3.5, 0, 2, 0, 0},
                             {0, -2, 0, -4, -1}, {0, -9, -2, 1, -2.8}, {2, 0, -4, 0, 0},
                             {-1, -1, -1, -1, -1}, {-1, -2, -3, -2, -1}, {1, 2, 3, 4, 5},
                             {1, 1, 1, 1, 1}};
constexpr double b[10] = {-40, -2, -0.25, -4, -4, -1, -40, -60, 5, 1};
}  // namespace hs86data
HS_PROBLEM(86, 5, "gggggggggg", HS_V(0, 0, 0, 0, 1), HS_V(0), HS_V(), -32.34867897) {
  using namespace hs86data;
  T f = T(0);
  for (int j = 0; j < 5; j++) {
    f += e[j] * x[j] + d[j] * cube(x[j]);
    for (int i = 0; i < 5; i++) f += c[i][j] * x[i] * x[j];
  }
  r[0] = f;
  for (int i = 0; i < 10; i++) {
    // Each constraint is row i of a times x, minus b[i]. The start (0, 0, 0, 0, 1) is feasible,
    // with the last two exactly at zero: 5 - 5 and 1 - 1.
    T g = T(-b[i]);
    for (int j = 0; j < 5; j++) g += a[i][j] * x[j];
    r[1 + i] = g;
  }
}

// ---- Problems 93-119 -------------------------------------------------------------------------

HS_PROBLEM(93, 6, "gg", HS_V(5.54, 4.4, 12.02, 11.82, 0.702, 0.852), HS_V(0), HS_V(), 135.075961) {
  // s and t occur in the objective and in the second constraint, so they are evaluated once per
  // call.
  const T s = x[0] + x[1] + x[2], t = x[0] + 1.57 * x[1] + x[3];
  r[0] = 0.0204 * x[0] * x[3] * s + 0.0187 * x[1] * x[2] * t + 0.0607 * x[0] * x[3] * sq(x[4]) * s +
         0.0437 * x[1] * x[2] * sq(x[5]) * t;
  // The start point barely satisfies this: the scaled product is about 2.0714, which leaves a
  // margin of about 0.0014.
  r[1] = 0.001 * x[0] * x[1] * x[2] * x[3] * x[4] * x[5] - 2.07;
  r[2] = 1 - 0.00062 * x[0] * x[3] * sq(x[4]) * s - 0.00058 * x[1] * x[2] * sq(x[5]) * t;
}
// HS 95 to 98 share the functions and differ in the right-hand sides b.
template <class T> void hs95to98(const T *x, T *r, const double *b) {
  r[0] = 4.3 * x[0] + 31.8 * x[1] + 63.3 * x[2] + 15.8 * x[3] + 68.5 * x[4] + 4.7 * x[5];
  // The right-hand sides are subtracted here, so a smaller b loosens a constraint. HS 96 differs
  // from HS 95 only in lower b[2] and b[3] and has the same f*.
  r[1] = 17.1 * x[0] + 38.2 * x[1] + 204.2 * x[2] + 212.3 * x[3] + 623.4 * x[4] + 1495.5 * x[5] -
         169 * x[0] * x[2] - 3580 * x[2] * x[4] - 3810 * x[3] * x[4] - 18500 * x[3] * x[5] -
         24300 * x[4] * x[5] - b[0];
  r[2] = 17.9 * x[0] + 36.8 * x[1] + 113.9 * x[2] + 169.7 * x[3] + 337.8 * x[4] + 1385.2 * x[5] -
         139 * x[0] * x[2] - 2450 * x[3] * x[4] - 16600 * x[3] * x[5] - 17200 * x[4] * x[5] - b[1];
  r[3] = -273 * x[1] - 70 * x[3] - 819 * x[4] + 26000 * x[3] * x[4] - b[2];
  r[4] = 159.9 * x[0] - 311 * x[1] + 587 * x[3] + 391 * x[4] + 2198 * x[5] - 14000 * x[0] * x[5] - b[3];
}
// Bounds and start are shared by the four problems; just the right-hand sides and f* vary. The
// start, the origin, gives r = -b, so in each of them the first constraint is violated at the
// beginning.
#define HS_95_98(ID, B1, B2, B3, B4, FOPT)                                                       \
  HS_PROBLEM(ID, 6, "gggg", HS_V(0), HS_V(0), HS_V(0.31, 0.046, 0.068, 0.042, 0.028, 0.0134), \
             FOPT) {                                                                          \
    static const double b[4] = {B1, B2, B3, B4};                                              \
    hs95to98(x, r, b);                                                                        \
  }
HS_95_98(95, 4.97, -1.88, -29.08, -78.02, 0.015619514)
HS_95_98(96, 4.97, -1.88, -69.08, -118.02, 0.015619514)
HS_95_98(97, 32.97, 25.12, -29.08, -78.02, 3.1358091)
HS_95_98(98, 32.97, 25.12, -124.08, -173.02, 3.1358091)
HS_PROBLEM(99, 7, "ee", HS_V(0.5), HS_V(0), HS_V(1.58), -0.831079892e9) {
  static const double a[8] = {0, 50, 50, 75, 75, 75, 100, 100};
  static const double t[8] = {0, 25, 50, 100, 150, 200, 290, 380};
  const double b = 32;
  T rr = T(0), s = T(0), q = T(0);
  // Entry 0 of a and t is only the starting state; step i uses control x[i - 1] over the interval
  // from t[i - 1] to t[i].
  for (int i = 1; i < 8; i++) {
    const double dt = t[i] - t[i - 1];
    const T sn = a[i] * sin(x[i - 1]) - b;
    rr = a[i] * dt * cos(x[i - 1]) + rr;
    // q has to be updated before s, since it needs the value of s at the start of the interval. In
    // step 1 with x1 = 0.5, sn is about -8.03, so q becomes about -2509 and then s about -201.
    q = 0.5 * dt * dt * sn + dt * s + q;
    s = dt * sn + s;
  }
  r[0] = -sq(rr);
  r[1] = q - 1e5;
  r[2] = s - 1000;
}
HS_PROBLEM(100, 7, "gggg", HS_V(1, 2, 0, 4, 0, 1, 1), HS_V(), HS_V(), 680.6300573) {
  r[0] = sq(x[0] - 10) + 5 * sq(x[1] - 12) + p4(x[2]) + 3 * sq(x[3] - 11) + 10 * sq(cube(x[4])) +
         7 * sq(x[5]) + p4(x[6]) - 4 * x[5] * x[6] - 10 * x[5] - 8 * x[6];
  r[1] = 127 - 2 * sq(x[0]) - 3 * p4(x[1]) - x[2] - 4 * sq(x[3]) - 5 * x[4];
  r[2] = 282 - 7 * x[0] - 3 * x[1] - 10 * sq(x[2]) - x[3] + x[4];
  r[3] = 196 - 23 * x[0] - sq(x[1]) - 6 * sq(x[5]) + 8 * x[6];
  r[4] = -4 * sq(x[0]) - sq(x[1]) + 3 * x[0] * x[1] - 2 * sq(x[2]) - 5 * x[5] + 11 * x[6];
}
// HS 101 to 103 differ in the exponent a of x7 in the objective's first term.
template <class T> T hs101to103f(const T *x, double a) {
  // A sum of products of powers, many of them negative or fractional, so the variables must be
  // positive. The lower bounds 0.1 and, for x7, 0.01 guarantee that within the box.
  return 10 * x[0] * pow(x[3], -1.0) * sq(x[5]) * pow(x[6], a) +
         15 * pow(x[0], -1.0) * pow(x[1], -2.0) * x[2] * x[3] * pow(x[6], -0.5) +
         20 * pow(x[0], -2.0) * x[1] * pow(x[3], -1.0) * pow(x[4], -2.0) * x[5] +
         25 * sq(x[0]) * sq(x[1]) * pow(x[2], -1.0) * pow(x[4], 0.5) * pow(x[5], -2.0) * x[6];
}
template <class T> void hs101to103(const T *x, T *r, double a) {
  const T f = hs101to103f(x, a);
  r[0] = f;
  r[1] = 1 - 0.5 * pow(x[0], 0.5) * pow(x[2], -1.0) * pow(x[5], -2.0) * x[6] -
         0.7 * cube(x[0]) * x[1] * pow(x[2], -2.0) * x[5] * pow(x[6], 0.5) -
         0.2 * pow(x[1], -1.0) * x[2] * pow(x[3], -0.5) * pow(x[5], 2.0 / 3) * pow(x[6], 0.25);
  r[2] = 1 - 1.3 * pow(x[0], -0.5) * x[1] * pow(x[2], -1.0) * pow(x[4], -1.0) * x[5] -
         0.8 * x[2] * pow(x[3], -1.0) * pow(x[4], -1.0) * sq(x[5]) -
         3.1 * pow(x[0], -1.0) * pow(x[1], 0.5) * pow(x[3], -2.0) * pow(x[4], -1.0) * pow(x[5], 1.0 / 3);
  r[3] = 1 - 2 * x[0] * pow(x[2], -1.5) * x[4] * pow(x[5], -1.0) * pow(x[6], 1.0 / 3) -
         0.1 * x[1] * pow(x[2], -0.5) * x[4] * pow(x[5], -1.0) * pow(x[6], -0.5) -
         pow(x[0], -1.0) * x[1] * pow(x[2], 0.5) * x[4] -
         0.65 * pow(x[1], -2.0) * x[2] * x[4] * pow(x[5], -1.0) * x[6];
  r[4] = 1 - 0.2 * pow(x[0], -2.0) * x[1] * pow(x[3], -1.0) * pow(x[4], 0.5) * pow(x[6], 1.0 / 3) -
         0.3 * pow(x[0], 0.5) * sq(x[1]) * x[2] * pow(x[3], 1.0 / 3) * pow(x[4], -2.0 / 3) * pow(x[6], 0.25) -
         0.4 * pow(x[0], -3.0) * pow(x[1], -2.0) * x[2] * x[4] * pow(x[6], 0.75) -
         0.5 * pow(x[2], -2.0) * x[3] * pow(x[6], 0.5);
  // The objective is itself constrained to 100 <= f <= 3000, which is why it is computed once and
  // kept in f.
  r[5] = f - 100;
  r[6] = 3000 - f;
}
HS_PROBLEM(101, 7, "gggggg", HS_V(6), HS_V(0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.01), HS_V(10), 1809.76476) {
  hs101to103(x, r, -0.25);
}
HS_PROBLEM(102, 7, "gggggg", HS_V(6), HS_V(0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.01), HS_V(10), 911.880571) {
  hs101to103(x, r, 0.125);
}
HS_PROBLEM(103, 7, "gggggg", HS_V(6), HS_V(0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.01), HS_V(10), 543.667958) {
  hs101to103(x, r, 0.5);
}
HS_PROBLEM(104, 8, "gggggg", HS_V(6, 3, 0.4, 0.2, 6, 6, 1, 0.5), HS_V(0.1), HS_V(10), 3.9511634396) {
  const T f = 0.4 * pow(x[0], 0.67) * pow(x[6], -0.67) + 0.4 * pow(x[1], 0.67) * pow(x[7], -0.67) +
              10 - x[0] - x[1];
  r[0] = f;
  r[1] = 1 - 0.0588 * x[4] * x[6] - 0.1 * x[0];
  r[2] = 1 - 0.0588 * x[5] * x[7] - 0.1 * x[0] - 0.1 * x[1];
  r[3] = 1 - 4 * x[2] / x[4] - 2 * pow(x[2], -0.71) / x[4] - 0.0588 * pow(x[2], -1.3) * x[6];
  r[4] = 1 - 4 * x[3] / x[5] - 2 * pow(x[3], -0.71) / x[5] - 0.0588 * pow(x[3], -1.3) * x[7];
  // As in HS 101 to 103, the last two constraints limit the objective, here to 0.1 <= f <= 4.2.
  r[5] = f - 0.1;
  r[6] = 4.2 - f;
}
HS_PROBLEM(106, 8, "gggggg", HS_V(5000, 5000, 5000, 200, 350, 150, 225, 425),
           HS_V(100, 1000, 1000, 10, 10, 10, 10, 10), HS_V(10000, 10000, 10000, 1000, 1000, 1000, 1000, 1000),
           7049.330923) {
  r[0] = x[0] + x[1] + x[2];
  // The constraints differ widely in scale: at the start point r[1] is 0.125 while r[4] is about
  // 1.67e5. An absolute feasibility tolerance therefore means very different things for the two
  // groups.
  r[1] = 1 - 0.0025 * (x[3] + x[5]);
  r[2] = 1 - 0.0025 * (x[4] + x[6] - x[3]);
  r[3] = 1 - 0.01 * (x[7] - x[4]);
  r[4] = x[0] * x[5] - 833.33252 * x[3] - 100 * x[0] + 83333.333;
  r[5] = x[1] * x[6] - 1250 * x[4] - x[1] * x[3] + 1250 * x[3];
  r[6] = x[2] * x[7] - 1250000 - x[2] * x[4] + 2500 * x[4];
}
HS_PROBLEM(107, 9, "eeeeee", HS_V(0.8, 0.8, 0.2, 0.2, 1.0454, 1.0454, 1.0454, 0, 0),
           HS_V(0, 0, -I, -I, 0.90909, 0.90909, 0.90909, -I, -I),
           HS_V(I, I, I, I, 1.0909, 1.0909, 1.0909, I, I), 5055.011803) {
  const double c = 48.4 / 50.176 * std::sin(0.25), d = 48.4 / 50.176 * std::cos(0.25);
  // Sines and cosines of the two angles and of their difference are taken once and shared by the
  // six equations, which matters more for HD than for double.
  const T y1 = sin(x[7]), y2 = cos(x[7]), y3 = sin(x[8]), y4 = cos(x[8]), y5 = sin(x[7] - x[8]),
          y6 = cos(x[7] - x[8]);
  r[0] = 3000 * x[0] + 1000 * cube(x[0]) + 2000 * x[1] + 666.667 * cube(x[1]);
  r[1] = 0.4 - x[0] + 2 * c * sq(x[4]) - x[4] * x[5] * (d * y1 + c * y2) - x[4] * x[6] * (d * y3 + c * y4);
  r[2] = 0.4 - x[1] + 2 * c * sq(x[5]) + x[4] * x[5] * (d * y1 - c * y2) + x[5] * x[6] * (d * y5 - c * y6);
  r[3] = 0.8 + 2 * c * sq(x[6]) + x[4] * x[6] * (d * y3 - c * y4) - x[5] * x[6] * (d * y5 + c * y6);
  r[4] = 0.2 - x[2] + 2 * d * sq(x[4]) + x[4] * x[5] * (c * y1 - d * y2) + x[4] * x[6] * (c * y3 - d * y4);
  r[5] = 0.2 - x[3] + 2 * d * sq(x[5]) - x[4] * x[5] * (c * y1 + d * y2) - x[5] * x[6] * (c * y5 + d * y6);
  r[6] = -0.337 + 2 * d * sq(x[6]) - x[4] * x[6] * (c * y3 + d * y4) + x[5] * x[6] * (c * y5 - d * y6);
}
HS_PROBLEM(108, 9, "ggggggggggggg", HS_V(1), HS_V(-I, -I, -I, -I, -I, -I, -I, -I, 0), HS_V(),
           -0.5 * std::sqrt(3.0)) {
  r[0] = -0.5 * (x[0] * x[3] - x[1] * x[2] + x[2] * x[8] - x[4] * x[8] + x[4] * x[7] - x[5] * x[6]);
  r[1] = 1 - sq(x[2]) - sq(x[3]);
  r[2] = 1 - sq(x[8]);
  r[3] = 1 - sq(x[4]) - sq(x[5]);
  r[4] = 1 - sq(x[0]) - sq(x[1] - x[8]);
  r[5] = 1 - sq(x[0] - x[4]) - sq(x[1] - x[5]);
  r[6] = 1 - sq(x[0] - x[6]) - sq(x[1] - x[7]);
  r[7] = 1 - sq(x[2] - x[4]) - sq(x[3] - x[5]);
  r[8] = 1 - sq(x[2] - x[6]) - sq(x[3] - x[7]);
  r[9] = 1 - sq(x[6]) - sq(x[7] - x[8]);
  // The objective is -0.5 times the sum of r[10] to r[13], so these constraints ask each of its
  // four parts to be nonnegative.
  r[10] = x[0] * x[3] - x[1] * x[2];
  r[11] = x[2] * x[8];
  r[12] = -x[4] * x[8];
  r[13] = x[4] * x[7] - x[5] * x[6];
}
HS_PROBLEM(109, 9, "ggggeeeeee", HS_V(0), HS_V(0, 0, -0.55, -0.55, 196, 196, 196, -400, -400),
           HS_V(I, I, 0.55, 0.55, 252, 252, 252, 800, 800), 5362.06928) {
  const double a = 50.176, b = std::sin(0.25), c = std::cos(0.25);
  r[0] = 3 * x[0] + 1e-6 * cube(x[0]) + 2 * x[1] + 0.522074e-6 * cube(x[1]);
  r[1] = x[3] - x[2] + 0.55;
  r[2] = x[2] - x[3] + 0.55;
  // Since 2250000 = 1500^2, this keeps (x1, x8) within a circle of radius 1500; the next line does
  // the same for (x2, x9).
  r[3] = 2250000 - sq(x[0]) - sq(x[7]);
  r[4] = 2250000 - sq(x[1]) - sq(x[8]);
  r[5] = x[4] * x[5] * sin(-x[2] - 0.25) + x[4] * x[6] * sin(-x[3] - 0.25) + 2 * b * sq(x[4]) -
         a * x[0] + 400 * a;
  r[6] = x[4] * x[5] * sin(x[2] - 0.25) + x[5] * x[6] * sin(x[2] - x[3] - 0.25) + 2 * b * sq(x[5]) -
         a * x[1] + 400 * a;
  r[7] = x[4] * x[6] * sin(x[3] - 0.25) + x[5] * x[6] * sin(x[3] - x[2] - 0.25) + 2 * b * sq(x[6]) +
         881.779 * a;
  r[8] = a * x[7] + x[4] * x[5] * cos(-x[2] - 0.25) + x[4] * x[6] * cos(-x[3] - 0.25) - 200 * a -
         2 * c * sq(x[4]) + 0.7533e-3 * a * sq(x[4]);
  r[9] = a * x[8] + x[4] * x[5] * cos(x[2] - 0.25) + x[5] * x[6] * cos(x[2] - x[3] - 0.25) -
         2 * c * sq(x[5]) + 0.7533e-3 * a * sq(x[5]) - 200 * a;
  r[10] = x[4] * x[6] * cos(x[3] - 0.25) + x[5] * x[6] * cos(x[3] - x[2] - 0.25) - 2 * c * sq(x[6]) +
          22.938 * a + 0.7533e-3 * a * sq(x[6]);
}
HS_PROBLEM(110, 10, "", HS_V(9), HS_V(2.001), HS_V(9.999), -45.77846971) {
  T f = T(0), prod = T(1);
  for (int i = 0; i < 10; i++) {
    // The bounds [2.001, 9.999] keep both logarithm arguments at 0.001 or more. A trial point
    // outside them has no finite value.
    f += sq(log(x[i] - 2)) + sq(log(10 - x[i]));
    prod *= x[i];
  }
  // At the start, with ten variables equal to 9, the product is 9^10 and its fifth root 81, so f
  // is about 37.87 - 81 = -43.13.
  r[0] = f - pow(prod, 0.2);
}
// One table for HS 111 and HS 112, which are the same problem in different variables: HS 111 uses
// the logarithms of those in HS 112. Their common f* depends on sharing these numbers.
static const double kHs111c[10] = {-6.089, -17.164, -34.054, -5.914, -24.721,
                                   -14.986, -24.1,   -10.708, -26.662, -22.179};
HS_PROBLEM(111, 10, "eee", HS_V(-2.3), HS_V(-100), HS_V(100), -47.76109026) {
  T e[10], sum = T(0);
  // Stores the exponentials and sums them in one pass; the objective and the three equations below
  // reuse e[j].
  for (int j = 0; j < 10; j++) sum += (e[j] = exp(x[j]));
  const T ls = log(sum);
  T f = T(0);
  for (int j = 0; j < 10; j++) f += e[j] * (kHs111c[j] + x[j] - ls);
  r[0] = f;
  r[1] = e[0] + 2 * e[1] + 2 * e[2] + e[5] + e[9] - 2;
  r[2] = e[3] + 2 * e[4] + e[5] + e[6] - 1;
  r[3] = e[2] + e[6] + e[7] + 2 * e[8] + e[9] - 1;
}
HS_PROBLEM(112, 10, "eee", HS_V(0.1), HS_V(1e-6), HS_V(), -47.76109026) {
  T sum = T(0);
  for (int j = 0; j < 10; j++) sum += x[j];
  T f = T(0);
  // The lower bound 1e-6 keeps the logarithm finite. With x[j] replaced by exp(x[j]), this becomes
  // the term of HS 111, where log(x[j] / sum) splits into x[j] - ls.
  for (int j = 0; j < 10; j++) f += x[j] * (kHs111c[j] + log(x[j] / sum));
  r[0] = f;
  r[1] = x[0] + 2 * x[1] + 2 * x[2] + x[5] + x[9] - 2;
  r[2] = x[3] + 2 * x[4] + x[5] + x[6] - 1;
  r[3] = x[2] + x[6] + x[7] + 2 * x[8] + x[9] - 1;
}
HS_PROBLEM(113, 10, "gggggggg", HS_V(2, 3, 5, 5, 1, 2, 7, 3, 6, 10), HS_V(), HS_V(), 24.3062091) {
  r[0] = sq(x[0]) + sq(x[1]) + x[0] * x[1] - 14 * x[0] - 16 * x[1] + sq(x[2] - 10) +
         4 * sq(x[3] - 5) + sq(x[4] - 3) + 2 * sq(x[5] - 1) + 5 * sq(x[6]) + 7 * sq(x[7] - 11) +
         2 * sq(x[8] - 10) + sq(x[9] - 7) + 45;
  r[1] = 105 - 4 * x[0] - 5 * x[1] + 3 * x[6] - 9 * x[7];
  r[2] = -10 * x[0] + 8 * x[1] + 17 * x[6] - 2 * x[7];
  r[3] = 8 * x[0] - 2 * x[1] - 5 * x[8] + 2 * x[9] + 12;
  r[4] = -3 * sq(x[0] - 2) - 4 * sq(x[1] - 3) - 2 * sq(x[2]) + 7 * x[3] + 120;
  r[5] = -5 * sq(x[0]) - 8 * x[1] - sq(x[2] - 6) + 2 * x[3] + 40;
  r[6] = -0.5 * sq(x[0] - 8) - 2 * sq(x[1] - 4) - 3 * sq(x[4]) + x[5] + 30;
  r[7] = -sq(x[0]) - 2 * sq(x[1] - 2) + 2 * x[0] * x[1] - 14 * x[4] + 6 * x[5];
  r[8] = 3 * x[0] - 6 * x[1] - 12 * sq(x[8] - 8) + 7 * x[9];
}
HS_PROBLEM(114, 10, "ggggggggeee", HS_V(1745, 12000, 110, 3048, 1974, 89.2, 92.8, 8, 3.6, 145),
           HS_V(1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 85, 90, 3, 1.2, 145),
           HS_V(2000, 16000, 120, 5000, 2000, 93, 95, 12, 4, 162), -1768.80696) {
  const double a = 0.99, b = 0.9;
  r[0] = 5.04 * x[0] + 0.035 * x[1] + 10 * x[2] + 3.36 * x[4] - 0.063 * x[3] * x[6];
  const T g1 = 35.82 - 0.222 * x[9] - b * x[8];
  const T g2 = -133 + 3 * x[6] - a * x[9];
  const T g5 = 1.12 * x[0] + 0.13167 * x[0] * x[7] - 0.00667 * x[0] * sq(x[7]) - a * x[3];
  const T g6 = 57.425 + 1.098 * x[7] - 0.038 * sq(x[7]) + 0.325 * x[5] - a * x[6];
  r[1] = g1;
  r[2] = g2;
  // Together with g1 >= 0 this encloses a quantity between two multiples of x9: b * x9 <= 35.82 -
  // 0.222 * x10 <= x9 / b. The pairs for g2, g5 and g6 work the same way with a = 0.99, so their
  // bands are much narrower.
  r[3] = -g1 + x[8] * (1 / b - b);
  r[4] = -g2 + (1 / a - a) * x[9];
  r[5] = g5;
  r[6] = g6;
  r[7] = -g5 + (1 / a - a) * x[3];
  r[8] = -g6 + (1 / a - a) * x[6];
  r[9] = 1.22 * x[3] - x[0] - x[4];
  // Both this division and the one above rely on the positive lower bounds of the variables in
  // their denominators.
  r[10] = 98000 * x[2] / (x[3] * x[8] + 1000 * x[2]) - x[5];
  r[11] = (x[1] + x[4]) / x[0] - x[7];
}
HS_PROBLEM(116, 13, "ggggggggggggggg",
           HS_V(0.5, 0.8, 0.9, 0.1, 0.14, 0.5, 489, 80, 650, 450, 150, 150, 150),
           HS_V(0.1, 0.1, 0.1, 0.0001, 0.1, 0.1, 0.1, 0.1, 500, 0.1, 1, 0.0001, 0.0001),
           HS_V(1, 1, 1, 0.1, 0.9, 0.9, 1000, 1000, 1000, 500, 150, 150, 150), 97.588409) {
  r[0] = x[10] + x[11] + x[12];
  // This constraint and the next order the first three variables: x1 <= x2 <= x3.
  r[1] = x[2] - x[1];
  r[2] = x[1] - x[0];
  r[3] = 1 - 0.002 * x[6] + 0.002 * x[7];
  // The objective is limited to the range from 50 to 250 by this line and the next.
  r[4] = x[10] + x[11] + x[12] - 50;
  r[5] = 250 - x[10] - x[11] - x[12];
  r[6] = x[12] - 1.262626 * x[9] + 1.231059 * x[2] * x[9];
  r[7] = x[4] - 0.03475 * x[1] - 0.975 * x[1] * x[4] + 0.00975 * sq(x[1]);
  r[8] = x[5] - 0.03475 * x[2] - 0.975 * x[2] * x[5] + 0.00975 * sq(x[2]);
  r[9] = x[4] * x[6] - x[0] * x[7] - x[3] * x[6] + x[3] * x[7];
  r[10] = 1 - 0.002 * (x[1] * x[8] + x[4] * x[7] - x[0] * x[7] - x[5] * x[8]) - x[4] - x[5];
  r[11] = x[1] * x[8] - x[2] * x[9] - x[5] * x[8] - 500 * x[1] + 500 * x[5] + x[1] * x[9];
  r[12] = x[1] - 0.9 - 0.002 * (x[1] * x[9] - x[2] * x[9]);
  r[13] = x[3] - 0.03475 * x[0] - 0.975 * x[0] * x[3] + 0.00975 * sq(x[0]);
  r[14] = x[10] - 1.262626 * x[7] + 1.231059 * x[0] * x[7];
  r[15] = x[11] - 1.262626 * x[8] + 1.231059 * x[1] * x[8];
}
// The dual of HS 86, on the same data.
HS_PROBLEM(117, 15, "ggggg", HS_V(0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 60, 0.001, 0.001, 0.001,
                                  0.001, 0.001, 0.001, 0.001, 0.001),
           HS_V(0), HS_V(), 32.34867897) {
  using namespace hs86data;
  // The first ten variables belong to the ten constraints of HS 86 and the last five, seen through
  // y, to its five variables.
  const T *y = x + 10;
  T f = T(0);
  for (int j = 0; j < 10; j++) f -= b[j] * x[j];
  for (int j = 0; j < 5; j++) {
    f += 2 * d[j] * cube(y[j]);
    for (int k = 0; k < 5; k++) f += c[k][j] * y[k] * y[j];
  }
  // f* is the optimum of HS 86 with the opposite sign, so the two problems can be checked against
  // each other.
  r[0] = f;
  for (int j = 0; j < 5; j++) {
    // g is component j of the gradient of the HS 86 objective at y, minus the transposed
    // constraint matrix times x. At the start the seventh variable, 60, meets a row of a that is
    // all -1 and adds 60 to each g, which outweighs e[j] and makes the point feasible.
    T g = 3 * d[j] * sq(y[j]) + e[j];
    for (int k = 0; k < 5; k++) g += 2 * c[k][j] * y[k];
    for (int k = 0; k < 10; k++) g -= a[k][j] * x[k];
    r[1 + j] = g;
  }
}
HS_PROBLEM(118, 15, "ggggggggggggggggggggggggggggg",
           HS_V(20, 55, 15, 20, 60, 20, 20, 60, 20, 20, 60, 20, 20, 60, 20),
           HS_V(8, 43, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
           HS_V(21, 57, 16, 90, 120, 60, 90, 120, 60, 90, 120, 60, 90, 120, 60), 664.8204500) {
  T f = T(0);
  for (int k = 0; k < 5; k++)
    f += 2.3 * x[3 * k] + 0.0001 * sq(x[3 * k]) + 1.7 * x[3 * k + 1] + 0.0001 * sq(x[3 * k + 1]) +
         2.2 * x[3 * k + 2] + 0.00015 * sq(x[3 * k + 2]);
  r[0] = f;
  // c is the next free slot of r, starting after the objective. The first loop writes 4 * 6 = 24
  // entries and the second 5 more, so the last index is 29; the kinds string has to follow this
  // count.
  int c = 1;
  // Ramping limits between consecutive periods: -7 <= x_{3j+i} - x_{3j+i-3} <= 6 (i = 1, 3)
  // and -7 <= ... <= 7 (i = 2), each as two inequalities.
  for (int j = 1; j <= 4; j++) {
    r[c++] = x[3 * j] - x[3 * j - 3] + 7;
    r[c++] = 6 - x[3 * j] + x[3 * j - 3];
    r[c++] = x[3 * j + 1] - x[3 * j - 2] + 7;
    r[c++] = 7 - x[3 * j + 1] + x[3 * j - 2];
    r[c++] = x[3 * j + 2] - x[3 * j - 1] + 7;
    r[c++] = 6 - x[3 * j + 2] + x[3 * j - 1];
  }
  static const double demand[5] = {60, 50, 70, 85, 100};
  // The three variables of period k must together cover its demand. In the first period the start
  // gives 20 + 55 + 15 - 60 = 30.
  for (int k = 0; k < 5; k++) r[c++] = x[3 * k] + x[3 * k + 1] + x[3 * k + 2] - demand[k];
}

// Local minima other than f* that a method may end at from the standard start (f, as computed
// by hand): HS 2 at x = (-1.2243707, 1.5); HS 20 at (-0.5, sqrt(3)/2), 81.5 - 25 sqrt(3) + 2;
// HS 55 at x1 = 1 (its feasible set is the segment x1 in [0, 1]; f = x1/3 + 16/3 +
// exp(x1 - x1^2) decreases into the bound x1 = 1).
inline double knownLocalMin(int id) {
  // A second accepted value helps only for problems listed here; add a case when another local
  // minimum is confirmed.
  switch (id) {
    case 2: return 4.9412293;
    // At x1 = -0.5 instead of 0.5 the term (1 - x1)^2 is 2.25 instead of 0.25, while the other
    // term is unchanged, hence f* + 2.
    case 20: return 83.5 - 25 * std::sqrt(3.0);
    case 55: return 20.0 / 3;
    // NaN compares false with every number, so a test such as |f - value| <= tolerance fails for a
    // problem without an entry, and the caller needs no special case.
    default: return NAN;
  }
}

// The problems of 1-119 not coded here: 67 and 85 (functions computed by an inner iterative
// procedure), 87 (piecewise, not smooth), 82, 94 and 115 (not in the usual selection),
// 88-92 (functions defined through the roots of an equation), and 58, 59, 70, 105, 119 (long
// data tables, or a coding that did not reproduce the published optimum).
inline const char *leftOut() { return "58 59 67 70 82 85 87 88 89 90 91 92 94 105 115 119"; }

}  // namespace hs
