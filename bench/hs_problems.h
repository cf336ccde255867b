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
  double v = 0, a = 0, b = 0, ab = 0;
  HD() = default;
  HD(double x) : v(x) {}  // NOLINT: constants mix with variables in the problem code
  HD(double v_, double a_, double b_, double ab_) : v(v_), a(a_), b(b_), ab(ab_) {}
  HD &operator+=(const HD &y) { return *this = *this + y; }
  HD &operator-=(const HD &y) { return *this = *this - y; }
  HD &operator*=(const HD &y) { return *this = *this * y; }
  HD &operator/=(const HD &y) { return *this = *this / y; }
  friend HD operator+(const HD &x, const HD &y) { return {x.v + y.v, x.a + y.a, x.b + y.b, x.ab + y.ab}; }
  friend HD operator-(const HD &x, const HD &y) { return {x.v - y.v, x.a - y.a, x.b - y.b, x.ab - y.ab}; }
  friend HD operator-(const HD &x) { return {-x.v, -x.a, -x.b, -x.ab}; }
  friend HD operator*(const HD &x, const HD &y) {
    return {x.v * y.v, x.v * y.a + x.a * y.v, x.v * y.b + x.b * y.v,
            x.v * y.ab + x.a * y.b + x.b * y.a + x.ab * y.v};
  }
  friend HD operator/(const HD &x, const HD &y) { return x * inv(y); }
  // g(x) from g(v), g'(v) and g''(v).
  static HD chain(const HD &x, double g, double g1, double g2) {
    return {g, g1 * x.a, g1 * x.b, g1 * x.ab + g2 * x.a * x.b};
  }
  friend HD inv(const HD &x) { return chain(x, 1 / x.v, -1 / (x.v * x.v), 2 / (x.v * x.v * x.v)); }
};

inline HD exp(const HD &x) {
  const double e = std::exp(x.v);
  return HD::chain(x, e, e, e);
}
inline HD log(const HD &x) { return HD::chain(x, std::log(x.v), 1 / x.v, -1 / (x.v * x.v)); }
inline HD sqrt(const HD &x) {
  const double s = std::sqrt(x.v);
  return HD::chain(x, s, 0.5 / s, -0.25 / (s * x.v));
}
inline HD sin(const HD &x) { return HD::chain(x, std::sin(x.v), std::cos(x.v), -std::sin(x.v)); }
inline HD cos(const HD &x) { return HD::chain(x, std::cos(x.v), -std::sin(x.v), -std::cos(x.v)); }
// x^p for a constant p (x > 0 unless p is a whole number).
inline HD pow(const HD &x, double p) {
  return HD::chain(x, std::pow(x.v, p), p * std::pow(x.v, p - 1), p * (p - 1) * std::pow(x.v, p - 2));
}
inline HD pow(const HD &x, const HD &y) { return exp(y * log(x)); }
using std::cos;
using std::exp;
using std::log;
using std::pow;
using std::sin;
using std::sqrt;

template <class T> T sq(const T &x) { return x * x; }
template <class T> T cube(const T &x) { return x * x * x; }
template <class T> T p4(const T &x) { return sq(x) * sq(x); }

using EvalD = void (*)(const double *x, double *r);
using EvalHD = void (*)(const HD *x, HD *r);

// r[0] = f, r[1..m] the constraints in the order of kinds.
struct Def {
  int id;
  int n;
  const char *kinds;  // one letter per constraint: 'g' (>= 0) or 'e' (= 0)
  std::vector<double> x0, lo, up;  // one value: the same for every variable; lo/up empty: free
  double fopt;
  EvalD fd;
  EvalHD fh;
  int m() const { return (int)std::char_traits<char>::length(kinds); }
};

inline std::deque<Def> &registry() {
  static std::deque<Def> r;
  return r;
}
inline bool add(Def d) {
  registry().push_back(d);
  return true;
}
inline const std::deque<Def> &all() { return registry(); }

constexpr double I = 1e20;  // no bound
#define HS_V(...) std::vector<double>{__VA_ARGS__}
#define HS_PROBLEM(ID, N, KINDS, X0, LO, UP, FOPT)                                           \
  template <class T> void hs##ID(const T *x, T *r);                                         \
  inline const bool hsReg##ID = add(Def{ID, N, KINDS, X0, LO, UP, FOPT, &hs##ID<double>, &hs##ID<HD>}); \
  template <class T> void hs##ID(const T *x, T *r)

// ---- Problems 1-30 ---------------------------------------------------------------------------

HS_PROBLEM(1, 2, "", HS_V(-2, 1), HS_V(-I, -1.5), HS_V(), 0) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
}
HS_PROBLEM(2, 2, "", HS_V(-2, 1), HS_V(-I, 1.5), HS_V(), 0.0504261879) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]);
}
HS_PROBLEM(3, 2, "", HS_V(10, 1), HS_V(-I, 0), HS_V(), 0) {
  r[0] = x[1] + 1e-5 * sq(x[1] - x[0]);
}
HS_PROBLEM(4, 2, "", HS_V(1.125, 0.125), HS_V(1, 0), HS_V(), 8.0 / 3) {
  r[0] = cube(x[0] + 1) / 3 + x[1];
}
HS_PROBLEM(5, 2, "", HS_V(0, 0), HS_V(-1.5, -3), HS_V(4, 3), -0.5 * std::sqrt(3.0) - M_PI / 3) {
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
  r[0] = T(-1) + 0 * x[0];
  r[1] = sq(x[0]) + sq(x[1]) - 25;
  r[2] = x[0] * x[1] - 9;
}
HS_PROBLEM(9, 2, "e", HS_V(0, 0), HS_V(), HS_V(), -0.5) {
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
  r[1] = cube(1 - x[0]) - x[1];
}
HS_PROBLEM(14, 2, "ge", HS_V(2, 2), HS_V(), HS_V(), 9 - 2.875 * std::sqrt(7.0)) {
  r[0] = sq(x[0] - 2) + sq(x[1] - 1);
  r[1] = -0.25 * sq(x[0]) - sq(x[1]) + 1;
  r[2] = x[0] - 2 * x[1] + 1;
}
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
  const double s3 = std::sqrt(3.0);
  r[0] = (sq(x[0] - 3) - 9) * cube(x[1]) / (27 * s3);
  r[1] = x[0] / s3 - x[1];
  r[2] = x[0] + s3 * x[1];
  r[3] = -x[0] - s3 * x[1] + 6;
}
HS_PROBLEM(25, 3, "", HS_V(100, 12.5, 3), HS_V(0.1, 0, 0), HS_V(100, 25.6, 5), 0) {
  T f = T(0);
  for (int i = 1; i <= 99; i++) {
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
  r[0] = -x[0] * x[1] * x[2];
  r[1] = -sq(x[0]) - 2 * sq(x[1]) - 4 * sq(x[2]) + 48;
}
HS_PROBLEM(30, 3, "g", HS_V(1, 1, 1), HS_V(1, -10, -10), HS_V(10), 1) {
  r[0] = sq(x[0]) + sq(x[1]) + sq(x[2]);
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
  r[2] = x[0] + 2 * x[1] + 2 * x[2];
}
HS_PROBLEM(38, 4, "", HS_V(-3, -1, -3, -1), HS_V(-10), HS_V(10), 0) {
  r[0] = 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]) + 90 * sq(x[3] - sq(x[2])) + sq(1 - x[2]) +
         10.1 * (sq(x[1] - 1) + sq(x[3] - 1)) + 19.8 * (x[1] - 1) * (x[3] - 1);
}
HS_PROBLEM(39, 4, "ee", HS_V(2), HS_V(), HS_V(), -1) {
  r[0] = -x[0];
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
HS_PROBLEM(45, 5, "", HS_V(2), HS_V(0), HS_V(1, 2, 3, 4, 5), 1) {
  r[0] = 2 - x[0] * x[1] * x[2] * x[3] * x[4] / 120;
}
HS_PROBLEM(46, 5, "ee", HS_V(0.5 * std::sqrt(2.0), 1.75, 0.5, 2, 2), HS_V(), HS_V(), 0) {
  r[0] = sq(x[0] - x[1]) + sq(x[2] - 1) + p4(x[3] - 1) + sq(cube(x[4] - 1));
  r[1] = sq(x[0]) * x[3] + sin(x[3] - x[4]) - 1;
  r[2] = x[1] + p4(x[2]) * sq(x[3]) - 2;
}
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
HS_PROBLEM(55, 6, "eeeeee", HS_V(1, 2, 0, 0, 0, 2), HS_V(0), HS_V(1, I, I, 1, I, I), 19.0 / 3) {
  r[0] = x[0] + 2 * x[1] + 4 * x[4] + exp(x[0] * x[3]);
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
  for (int i = 0; i < 44; i++) f += sq(b[i] - x[0] - (0.49 - x[0]) * exp(-x[1] * (a[i] - 8)));
  r[0] = f;
  r[1] = 0.49 * x[1] - x[0] * x[1] - 0.09;
}
HS_PROBLEM(60, 3, "e", HS_V(2), HS_V(-10), HS_V(10), 0.03256820025) {
  r[0] = sq(x[0] - 1) + sq(x[0] - x[1]) + p4(x[1] - x[2]);
  r[1] = x[0] * (1 + sq(x[1])) + p4(x[2]) - 4 - 3 * std::sqrt(2.0);
}

// Local minima other than f* that a method may end at from the standard start (f, as computed
// by hand): HS 2 at x = (-1.2243707, 1.5); HS 20 at (-0.5, sqrt(3)/2), 81.5 - 25 sqrt(3) + 2;
// HS 55 at x1 = 1 (its feasible set is the segment x1 in [0, 1]; f = x1/3 + 16/3 +
// exp(x1 - x1^2) decreases into the bound x1 = 1).
inline double knownLocalMin(int id) {
  switch (id) {
    case 2: return 4.9412293;
    case 20: return 83.5 - 25 * std::sqrt(3.0);
    case 55: return 20.0 / 3;
    default: return NAN;
  }
}

inline const char *leftOut() { return "54 58 59 61-119 (being coded)"; }

}  // namespace hs
