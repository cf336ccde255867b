// Problems for the multistart tests: a separable bounded nonconvex problem (many local minima)
// defined through the classic interface, through the model-building interface and as a
// least-squares problem, with routines that count their calls and can be told to fail at a
// deterministic share of the points.
//
//   minimize f(x) = sum_i ( sin(3 x_i) + 0.1 x_i^2 ),  -3 <= x_i <= 3
//
// Each coordinate has three local minima in [-3, 3]; the global value per coordinate is computed
// by the tests themselves on a fine grid refined by Newton steps.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "parallel/framework.h"
#include "parallel/msrep.h"
#include "parallel/multistart.h"
#include "vorpex.h"

namespace mstest {

inline double f1(double x) { return std::sin(3 * x) + 0.1 * x * x; }
inline double g1(double x) { return 3 * std::cos(3 * x) + 0.2 * x; }
inline double h1(double x) { return -9 * std::sin(3 * x) + 0.2; }

// The smallest value of f1 on [-3, 3]: grid, then Newton steps from the best grid point.
inline double globalMin1() {
  double best = 1e300, bx = 0;
  for (int k = 0; k <= 60000; k++) {
    const double x = -3 + 6.0 * k / 60000;
    if (f1(x) < best) best = f1(x), bx = x;
  }
  for (int it = 0; it < 50; it++) {
    const double nx = bx - g1(bx) / h1(bx);
    if (nx > -3 && nx < 3) bx = nx;
  }
  return std::min(best, f1(bx));
}

// What the routines share: call counts and the failure injection. A point fails when a hash of
// its bits falls in the chosen share; which code it returns depends on the hash too, so a run is
// reproducible whatever the thread count.
struct User {
  std::atomic<int> fc{0}, ga{0}, h{0}, np{0}, process{0}, initpt{0};
  int failPercent = 0;        // share of points whose evaluation fails
  int fixedCode = 0;          // when non-zero, every function evaluation returns it
  std::vector<int> failCodes{VPR_RC_EVALUATION_FAILURE, VPR_RC_CALLBACK_FAILURE, VPR_RC_USER_STOP};
  VPR_context *npContext = nullptr;
  const double *parentGrad = nullptr;  // the parent's own gradient and Jacobian arrays
  const double *parentJac = nullptr;
  bool writeGradInFC = false;          // the function routine also fills the gradient it gets
  std::atomic<int> parentArraysSeen{0};
  std::atomic<int> npFromSub{0};
  std::mutex m;
  std::string log;
  std::vector<std::vector<double>> initPoints;  // generated points handed to the routine
  std::vector<double> processObjs;
};

inline int countOf(const std::string &text, const std::string &piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

inline uint64_t pointHash(const double *x, int n) {
  uint64_t h = 1469598103934665603ULL;
  for (int i = 0; i < n; i++) {
    uint64_t b;
    memcpy(&b, &x[i], sizeof b);
    h = (h ^ b) * 1099511628211ULL;
    h ^= h >> 29;
  }
  return h;
}

inline int injected(const User *u, const double *x, int n) {
  if (u->fixedCode) return u->fixedCode;
  if (u->failPercent <= 0) return 0;
  const uint64_t h = pointHash(x, n);
  if ((int)(h % 100) >= u->failPercent) return 0;
  return u->failCodes[(h / 100) % u->failCodes.size()];
}

inline int logSink(const char *text, void *user) {
  User *u = static_cast<User *>(user);
  std::lock_guard<std::mutex> lock(u->m);
  u->log += text;
  return 0;
}

inline int classicFC(const int, const int n, const int, const int, const int, const double *const x,
                     const double *const, double *const obj, double *const c, double *const g,
                     double *const jac, double *const, double *const, void *user) {
  User *u = static_cast<User *>(user);
  u->fc++;
  double s = 0;
  for (int i = 0; i < n; i++) s += f1(x[i]);
  *obj = s;
  (void)c;
  if ((u->parentGrad && g == u->parentGrad) || (u->parentJac && jac == u->parentJac))
    u->parentArraysSeen++;
  if (u->writeGradInFC && g)
    for (int i = 0; i < n; i++) g[i] = g1(x[i]);
  return injected(u, x, n);
}

inline int classicGA(const int, const int n, const int, const int, const int, const double *const x,
                     const double *const, double *const, double *const, double *const g,
                     double *const, double *const, double *const, void *user) {
  static_cast<User *>(user)->ga++;
  for (int i = 0; i < n; i++) g[i] = g1(x[i]);
  return 0;
}

inline int classicH(const int req, const int n, const int, const int, const int, const double *const x,
                    const double *const lambda, double *const, double *const, double *const,
                    double *const, double *const hess, double *const hv, void *user) {
  static_cast<User *>(user)->h++;
  const double sigma = (req == VPR_EVALH_NO_F || req == VPR_EVALHV_NO_F) ? 0.0 : 1.0;
  (void)lambda;
  if (req == VPR_EVALHV || req == VPR_EVALHV_NO_F) {
    for (int i = 0; i < n; i++) hv[i] = sigma * h1(x[i]) * hv[i];
  } else {
    for (int i = 0; i < n; i++) hess[i] = sigma * h1(x[i]);
  }
  return 0;
}

inline int processRoutine(const int req, const int, const int, const int, const int,
                          const double *const, const double *const, double *const obj,
                          double *const, double *const, double *const, double *const,
                          double *const, void *user) {
  User *u = static_cast<User *>(user);
  EXPECT_EQ(req, 11);
  u->process++;
  std::lock_guard<std::mutex> lock(u->m);
  u->processObjs.push_back(*obj);
  return 0;
}

inline int initPointRoutine(const int, const int n, const int, const double *const,
                            const double *const, double *const x, double *const, void *user) {
  User *u = static_cast<User *>(user);
  u->initpt++;
  std::lock_guard<std::mutex> lock(u->m);
  u->initPoints.emplace_back(x, x + n);
  return 0;
}

// A classic context holding the problem with n variables in [lo, up] (per coordinate).
struct Classic {
  User user;
  VPR_context *ctx = nullptr;
  int n;
  explicit Classic(int nv, double lo = -3, double up = 3, double x0 = 0.3)
      : Classic(std::vector<double>((size_t)nv, lo), std::vector<double>((size_t)nv, up),
                std::vector<double>((size_t)nv, x0)) {}
  Classic(std::vector<double> l, std::vector<double> u, std::vector<double> x) : n((int)l.size()) {
    ctx = VPR_new_puts(logSink, &user);
    std::vector<int> hr((size_t)n), hc((size_t)n);
    for (int i = 0; i < n; i++) hr[(size_t)i] = hc[(size_t)i] = i;
    EXPECT_EQ(VPR_init_problem(ctx, n, VPR_OBJGOAL_MINIMIZE, VPR_OBJTYPE_GENERAL, l.data(), u.data(),
                               0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, n, hr.data(),
                               hc.data(), x.data(), nullptr),
              0);
    VPR_set_func_callback(ctx, classicFC);
    VPR_set_grad_callback(ctx, classicGA);
    VPR_set_hess_callback(ctx, classicH);
    setInt(VPR_PARAM_MS_ENABLE, 1);
    setInt(VPR_PARAM_OUTLEV, 0);
    setInt(VPR_PARAM_PAR_NUMTHREADS, 1);
    setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  }
  Classic(const Classic &) = delete;
  Classic &operator=(const Classic &) = delete;
  ~Classic() { VPR_free(&ctx); }
  void setInt(int id, int v) { EXPECT_EQ(VPR_set_int_param(ctx, id, v), 0); }
  void setDouble(int id, double v) { EXPECT_EQ(VPR_set_double_param(ctx, id, v), 0); }
  struct Result {
    int rc;
    double obj;
    std::vector<double> x, lambda;
  };
  Result solve() {
    Result r;
    r.x.assign((size_t)n, 0.0);
    r.lambda.assign((size_t)n, 0.0);
    r.obj = 0;
    r.rc = VPR_solve(ctx, r.x.data(), r.lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &user);
    return r;
  }
};

// The same problem through the model-building interface: one callback structure for the
// objective with its gradient and diagonal Hessian.
struct Model {
  User user;
  VPR_context *ctx = nullptr;
  int n;
  static int obj(VPR_context *c, VXCB *, const evalRequest *req, evalResult *res, void *up) {
    User *u = static_cast<User *>(up);
    u->fc++;
    const int nv = c->prob.n;
    double s = 0;
    for (int i = 0; i < nv; i++) s += f1(req->x[i]);
    *res->obj = s;
    return injected(u, req->x, nv);
  }
  static int grad(VPR_context *c, VXCB *, const evalRequest *req, evalResult *res, void *up) {
    static_cast<User *>(up)->ga++;
    for (int i = 0; i < c->prob.n; i++) res->objGrad[i] = g1(req->x[i]);
    return 0;
  }
  static int hess(VPR_context *c, VXCB *, const evalRequest *req, evalResult *res, void *up) {
    static_cast<User *>(up)->h++;
    const double s = *req->sigma;
    if (req->requestCode == VPR_EVALHV || req->requestCode == VPR_EVALHV_NO_F) {
      for (int i = 0; i < c->prob.n; i++) res->hessVector[i] = s * h1(req->x[i]) * req->vec[i];
    } else {
      for (int i = 0; i < c->prob.n; i++) res->hess[i] = s * h1(req->x[i]);
    }
    return 0;
  }
  explicit Model(int nv, double x0 = 0.3) : n(nv) {
    EXPECT_EQ(VX_new(&ctx), 0);
    VX_set_puts_callback(ctx, logSink, &user);
    EXPECT_EQ(VX_add_vars(ctx, n, nullptr), 0);
    std::vector<double> l((size_t)n, -3), u((size_t)n, 3), x((size_t)n, x0);
    EXPECT_EQ(VX_set_var_lobnds_all(ctx, l.data()), 0);
    EXPECT_EQ(VX_set_var_upbnds_all(ctx, u.data()), 0);
    EXPECT_EQ(VX_set_var_primal_init_values_all(ctx, x.data()), 0);
    VXCB *cb = nullptr;
    EXPECT_EQ(VX_add_eval_callback_one(ctx, -1, obj, &cb), 0);
    std::vector<int> vars((size_t)n);
    for (int i = 0; i < n; i++) vars[(size_t)i] = i;
    EXPECT_EQ(VX_set_cb_grad(ctx, cb, n, vars.data(), 0, nullptr, nullptr, grad), 0);
    EXPECT_EQ(VX_set_cb_hess(ctx, cb, n, vars.data(), vars.data(), hess), 0);
    EXPECT_EQ(VX_set_cb_user_params(ctx, cb, &user), 0);
    setInt(VPR_PARAM_MS_ENABLE, 1);
    setInt(VPR_PARAM_OUTLEV, 0);
    setInt(VPR_PARAM_PAR_NUMTHREADS, 1);
    setInt(VPR_PARAM_ALGORITHM, VPR_ALGORITHM_DIRECT);
  }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;
  ~Model() { VX_free(&ctx); }
  void setInt(int id, int v) { EXPECT_EQ(VPR_set_int_param(ctx, id, v), 0); }
  Classic::Result solve() {
    Classic::Result r;
    r.x.assign((size_t)n, 0.0);
    r.lambda.assign((size_t)n, 0.0);
    r.rc = VX_solve(ctx);
    int status = 0;
    EXPECT_EQ(VX_get_solution(ctx, &status, &r.obj, r.x.data(), r.lambda.data()), 0);
    return r;
  }
};

// Solve lines of the log: solve number -> (status, objective text).
inline std::vector<std::pair<int, std::string>> solveLines(const std::string &log) {
  std::vector<std::pair<int, std::string>> rows;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    unsigned num, tid;
    int status;
    char obj[64];
    if (line.size() > 60 && sscanf(line.c_str(), "%8u  %8u  %6d  %63s", &num, &tid, &status, obj) == 4)
      rows.emplace_back((int)num, std::to_string(status) + " " + obj);
  }
  return rows;
}

}  // namespace mstest
