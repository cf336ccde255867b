// Mixed-integer nonlinear programs read from the JSON expression trees of ../shared/minlp/ (the
// MINLPLib set; see its README for the format), with exact derivatives of our own:
//
//   - a small JSON reader (numbers, strings, null, true/false, arrays, objects);
//   - each function (objective, constraint bodies) compiled into a tape of nodes in evaluation
//     order, one node per distinct variable;
//   - values by a forward sweep, gradients by a reverse sweep, and the Hessian of the
//     Lagrangian by forward-over-reverse: for every variable that enters a function
//     nonlinearly, one sweep in that unit direction gives the function's Hessian column on its
//     nonlinear variables. Linear variables have zero second derivatives, so the pattern is the
//     union over functions of their nonlinear variables' upper triangles.
//
// The model is coded once and used by both sides of bench/minlp_compare and by the derivative
// test under tests/. Sparse patterns: Jacobian by constraint, variables ascending within a row;
// Hessian upper triangle (row <= column), entries sorted by (row, column).
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace minlp {

// ---- JSON -------------------------------------------------------------------------------------

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double num = 0;
  bool b = false;
  std::string str;
  std::vector<Json> arr;
  std::vector<std::pair<std::string, Json>> obj;

  const Json *find(const std::string &key) const {
    for (const auto &kv : obj)
      if (kv.first == key) return &kv.second;
    return nullptr;
  }
  const Json &at(const std::string &key) const {
    const Json *j = find(key);
    if (!j) throw std::runtime_error("JSON: missing key \"" + key + "\"");
    return *j;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string &text) : s_(text) {}
  Json parse() {
    Json j = value();
    ws();
    if (p_ != s_.size()) fail("trailing characters");
    return j;
  }

 private:
  const std::string &s_;
  size_t p_ = 0;

  [[noreturn]] void fail(const char *what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(p_));
  }
  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t'))
      p_++;
  }
  bool eat(char c) {
    ws();
    if (p_ < s_.size() && s_[p_] == c) {
      p_++;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) fail("unexpected character");
  }
  bool word(const char *w) {
    size_t l = std::strlen(w);
    if (s_.compare(p_, l, w) == 0) {
      p_ += l;
      return true;
    }
    return false;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (p_ < s_.size() && s_[p_] != '"') {
      char c = s_[p_++];
      if (c == '\\') {
        if (p_ >= s_.size()) fail("unterminated escape");
        char e = s_[p_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'u': {  // names in these files are ASCII; keep the code point's low byte
            if (p_ + 4 > s_.size()) fail("short \\u escape");
            out += static_cast<char>(std::strtol(s_.substr(p_, 4).c_str(), nullptr, 16) & 0x7f);
            p_ += 4;
            break;
          }
          default: out += e;
        }
      } else {
        out += c;
      }
    }
    if (p_ >= s_.size()) fail("unterminated string");
    p_++;
    return out;
  }
  Json value() {
    ws();
    if (p_ >= s_.size()) fail("unexpected end");
    Json j;
    char c = s_[p_];
    if (c == '{') {
      p_++;
      j.kind = Json::Object;
      if (eat('}')) return j;
      do {
        ws();
        std::string k = string();
        expect(':');
        j.obj.emplace_back(std::move(k), value());
      } while (eat(','));
      expect('}');
    } else if (c == '[') {
      p_++;
      j.kind = Json::Array;
      if (eat(']')) return j;
      do j.arr.push_back(value());
      while (eat(','));
      expect(']');
    } else if (c == '"') {
      j.kind = Json::String;
      j.str = string();
    } else if (word("null")) {
      j.kind = Json::Null;
    } else if (word("true")) {
      j.kind = Json::Bool;
      j.b = true;
    } else if (word("false")) {
      j.kind = Json::Bool;
    } else {
      const char *begin = s_.c_str() + p_;
      char *end = nullptr;
      j.kind = Json::Number;
      j.num = std::strtod(begin, &end);
      if (end == begin) fail("not a value");
      p_ += static_cast<size_t>(end - begin);
    }
    return j;
  }
};

inline Json parseJson(const std::string &text) { return JsonReader(text).parse(); }

// ---- Expression tapes -------------------------------------------------------------------------

enum Op { CONST, VAR, ADD, SUB, MUL, DIV, POW, NEG, EXP, LOG, SQRT, SIN, COS };

struct Node {
  Op op = CONST;
  double c = 0;      // CONST value; POW exponent
  int var = -1;      // VAR: variable index
  int a = -1, b = -1;  // operands (tape positions); ADD uses args[first, last)
  int first = 0, last = 0;
  bool constant = false;  // no variable below
};

// One function as a tape (children before parents; the last node is the root) with its
// variables: vars (ascending) and their VAR nodes, and the subset nl entering nonlinearly.
struct Function {
  std::vector<Node> tape;
  std::vector<int> args;         // operand lists of ADD nodes
  std::vector<int> vars, varNode;
  std::vector<int> nl;           // nonlinear variables (ascending)
  std::vector<int> nlPos;        // their positions in vars
  bool linear() const { return nl.empty(); }

  // Scratch for the sweeps (a Function is evaluated by one thread at a time).
  mutable std::vector<double> v, t, adj, tadj;

  double eval(const double *x) const;
  // Value and gradient: g[k] = df/dx[vars[k]].
  double evalGrad(const double *x, double *g) const;
  // Hessian column of nonlinear variable nl[j] (after forward sweep at x): h[k] =
  // d2f/dx[nl[k]] dx[nl[j]] for every k.
  void hessColumn(int j, double *h) const;
  void forward(const double *x) const;
};

namespace detail {

// First and second derivatives of the unary operations at u (y = value at u).
inline void unary(const Node &n, double u, double y, double &d1, double &d2) {
  switch (n.op) {
    case NEG: d1 = -1; d2 = 0; break;
    case EXP: d1 = y; d2 = y; break;
    case LOG: d1 = 1 / u; d2 = -1 / (u * u); break;
    case SQRT: d1 = 0.5 / y; d2 = -0.25 / (y * u); break;
    case SIN: d1 = std::cos(u); d2 = -y; break;
    case COS: d1 = -std::sin(u); d2 = -y; break;
    case POW: {
      const double p = n.c;
      if (p == 0) { d1 = 0; d2 = 0; }
      else if (p == 1) { d1 = 1; d2 = 0; }
      else if (p == 2) { d1 = 2 * u; d2 = 2; }
      else { d1 = p * std::pow(u, p - 1); d2 = p * (p - 1) * std::pow(u, p - 2); }
      break;
    }
    default: d1 = d2 = 0;
  }
}

inline double unaryValue(const Node &n, double u) {
  switch (n.op) {
    case NEG: return -u;
    case EXP: return std::exp(u);
    case LOG: return std::log(u);
    case SQRT: return std::sqrt(u);
    case SIN: return std::sin(u);
    case COS: return std::cos(u);
    case POW: return n.c == 2 ? u * u : std::pow(u, n.c);
    default: return 0;
  }
}

}  // namespace detail

inline void Function::forward(const double *x) const {
  const size_t N = tape.size();
  v.resize(N);
  for (size_t i = 0; i < N; i++) {
    const Node &n = tape[i];
    switch (n.op) {
      case CONST: v[i] = n.c; break;
      case VAR: v[i] = x[n.var]; break;
      case ADD: {
        double s = 0;
        for (int k = n.first; k < n.last; k++) s += v[(size_t)args[(size_t)k]];
        v[i] = s;
        break;
      }
      case SUB: v[i] = v[(size_t)n.a] - v[(size_t)n.b]; break;
      case MUL: v[i] = v[(size_t)n.a] * v[(size_t)n.b]; break;
      case DIV: v[i] = v[(size_t)n.a] / v[(size_t)n.b]; break;
      default: v[i] = detail::unaryValue(n, v[(size_t)n.a]);
    }
  }
}

inline double Function::eval(const double *x) const {
  forward(x);
  return v.back();
}

inline double Function::evalGrad(const double *x, double *g) const {
  forward(x);
  const size_t N = tape.size();
  adj.assign(N, 0.0);
  adj[N - 1] = 1;
  for (size_t i = N; i-- > 0;) {
    const Node &n = tape[i];
    const double a = adj[i];
    if (a == 0 || n.constant) continue;
    switch (n.op) {
      case CONST: case VAR: break;
      case ADD:
        for (int k = n.first; k < n.last; k++) adj[(size_t)args[(size_t)k]] += a;
        break;
      case SUB: adj[(size_t)n.a] += a; adj[(size_t)n.b] -= a; break;
      case MUL:
        adj[(size_t)n.a] += a * v[(size_t)n.b];
        adj[(size_t)n.b] += a * v[(size_t)n.a];
        break;
      case DIV:
        adj[(size_t)n.a] += a / v[(size_t)n.b];
        adj[(size_t)n.b] -= a * v[i] / v[(size_t)n.b];
        break;
      default: {
        double d1, d2;
        detail::unary(n, v[(size_t)n.a], v[i], d1, d2);
        adj[(size_t)n.a] += a * d1;
      }
    }
  }
  for (size_t k = 0; k < vars.size(); k++) g[k] = adj[(size_t)varNode[k]];
  return v.back();
}

// Forward-over-reverse in the direction of nonlinear variable nl[j]: t = directional
// derivatives of the node values, tadj = directional derivatives of the adjoints.
inline void Function::hessColumn(int j, double *h) const {
  const size_t N = tape.size();
  t.assign(N, 0.0);
  t[(size_t)varNode[(size_t)nlPos[(size_t)j]]] = 1;
  for (size_t i = 0; i < N; i++) {
    const Node &n = tape[i];
    if (n.constant || n.op == VAR) continue;
    switch (n.op) {
      case ADD: {
        double s = 0;
        for (int k = n.first; k < n.last; k++) s += t[(size_t)args[(size_t)k]];
        t[i] = s;
        break;
      }
      case SUB: t[i] = t[(size_t)n.a] - t[(size_t)n.b]; break;
      case MUL: t[i] = t[(size_t)n.a] * v[(size_t)n.b] + v[(size_t)n.a] * t[(size_t)n.b]; break;
      case DIV: t[i] = (t[(size_t)n.a] - v[i] * t[(size_t)n.b]) / v[(size_t)n.b]; break;
      default: {
        double d1, d2;
        detail::unary(n, v[(size_t)n.a], v[i], d1, d2);
        t[i] = d1 * t[(size_t)n.a];
      }
    }
  }
  adj.assign(N, 0.0);
  tadj.assign(N, 0.0);
  adj[N - 1] = 1;
  for (size_t i = N; i-- > 0;) {
    const Node &n = tape[i];
    const double a = adj[i], ta = tadj[i];
    if ((a == 0 && ta == 0) || n.constant) continue;
    switch (n.op) {
      case CONST: case VAR: break;
      case ADD:
        for (int k = n.first; k < n.last; k++) {
          adj[(size_t)args[(size_t)k]] += a;
          tadj[(size_t)args[(size_t)k]] += ta;
        }
        break;
      case SUB:
        adj[(size_t)n.a] += a; tadj[(size_t)n.a] += ta;
        adj[(size_t)n.b] -= a; tadj[(size_t)n.b] -= ta;
        break;
      case MUL: {
        const size_t u = (size_t)n.a, w = (size_t)n.b;
        adj[u] += a * v[w];
        tadj[u] += ta * v[w] + a * t[w];
        adj[w] += a * v[u];
        tadj[w] += ta * v[u] + a * t[u];
        break;
      }
      case DIV: {
        const size_t u = (size_t)n.a, w = (size_t)n.b;
        const double q = v[i] / v[w];                              // u / w^2
        const double tq = (t[i] * v[w] - v[i] * t[w]) / (v[w] * v[w]);  // its derivative
        adj[u] += a / v[w];
        tadj[u] += ta / v[w] - a * t[w] / (v[w] * v[w]);
        adj[w] -= a * q;
        tadj[w] -= ta * q + a * tq;
        break;
      }
      default: {
        double d1, d2;
        detail::unary(n, v[(size_t)n.a], v[i], d1, d2);
        adj[(size_t)n.a] += a * d1;
        tadj[(size_t)n.a] += ta * d1 + a * d2 * t[(size_t)n.a];
      }
    }
  }
  for (size_t k = 0; k < nl.size(); k++) h[k] = tadj[(size_t)varNode[(size_t)nlPos[k]]];
}

// Builds a tape from a JSON expression; n-ary products fold left to right into binary ones.
class Compiler {
 public:
  Compiler(Function &f, int nVars) : f_(f), nVars_(nVars) {}

  void compile(const Json &e) {
    varNode_.clear();
    emit(e);
    for (const auto &kv : varNode_) {
      f_.vars.push_back(kv.first);
      f_.varNode.push_back(kv.second);
    }
    // Nonlinear variables: those below a node that is nonlinear in that operand.
    std::vector<char> nlNode(f_.tape.size(), 0);  // node's value enters nonlinearly
    for (size_t i = f_.tape.size(); i-- > 0;) {
      const Node &n = f_.tape[i];
      const char up = nlNode[i];
      auto mark = [&](int child, bool nonlin) {
        if (child >= 0 && (up || nonlin)) nlNode[(size_t)child] = 1;
      };
      switch (n.op) {
        case ADD: for (int k = n.first; k < n.last; k++) mark(f_.args[(size_t)k], false); break;
        case SUB: mark(n.a, false); mark(n.b, false); break;
        case NEG: mark(n.a, false); break;
        case MUL:
          mark(n.a, !f_.tape[(size_t)n.b].constant);
          mark(n.b, !f_.tape[(size_t)n.a].constant);
          break;
        case DIV:
          mark(n.a, !f_.tape[(size_t)n.b].constant);
          mark(n.b, true);
          break;
        case POW: mark(n.a, n.c != 1); break;
        case EXP: case LOG: case SQRT: case SIN: case COS: mark(n.a, true); break;
        default: break;
      }
    }
    for (size_t k = 0; k < f_.vars.size(); k++)
      if (nlNode[(size_t)f_.varNode[k]]) {
        f_.nl.push_back(f_.vars[k]);
        f_.nlPos.push_back((int)k);
      }
  }

 private:
  Function &f_;
  int nVars_;
  std::map<int, int> varNode_;

  int push(Node n) {
    f_.tape.push_back(n);
    return (int)f_.tape.size() - 1;
  }
  bool isConst(int i) const { return f_.tape[(size_t)i].constant; }

  int emit(const Json &e) {
    if (e.kind == Json::Number) {
      Node n;
      n.op = CONST;
      n.c = e.num;
      n.constant = true;
      return push(n);
    }
    if (e.kind != Json::Object) throw std::runtime_error("expression: not a number or object");
    if (const Json *v = e.find("v")) {
      int k = (int)v->num;
      if (k < 0 || k >= nVars_) throw std::runtime_error("expression: variable index out of range");
      auto it = varNode_.find(k);
      if (it != varNode_.end()) return it->second;
      Node n;
      n.op = VAR;
      n.var = k;
      return varNode_[k] = push(n);
    }
    const std::string op = e.at("op").str;
    const std::vector<Json> &a = e.at("args").arr;
    auto need = [&](size_t cnt) {
      if (a.size() != cnt) throw std::runtime_error("expression: '" + op + "' with wrong arity");
    };
    if (op == "+") {
      if (a.empty()) throw std::runtime_error("expression: empty sum");
      std::vector<int> kids;
      for (const Json &x : a) kids.push_back(emit(x));
      Node n;
      n.op = ADD;
      n.first = (int)f_.args.size();
      n.constant = true;
      for (int k : kids) {
        f_.args.push_back(k);
        n.constant = n.constant && isConst(k);
      }
      n.last = (int)f_.args.size();
      return finish(n);
    }
    if (op == "*") {
      if (a.empty()) throw std::runtime_error("expression: empty product");
      int acc = emit(a[0]);
      for (size_t k = 1; k < a.size(); k++) {
        int r = emit(a[k]);
        Node n;
        n.op = MUL;
        n.a = acc;
        n.b = r;
        n.constant = isConst(acc) && isConst(r);
        acc = finish(n);
      }
      return acc;
    }
    if (op == "-" || op == "/") {
      need(2);
      Node n;
      n.op = op == "-" ? SUB : DIV;
      n.a = emit(a[0]);
      n.b = emit(a[1]);
      n.constant = isConst(n.a) && isConst(n.b);
      return finish(n);
    }
    if (op == "^") {
      need(2);
      if (a[1].kind != Json::Number)
        throw std::runtime_error("expression: '^' with a non-numeric exponent");
      Node n;
      n.op = POW;
      n.a = emit(a[0]);
      n.c = a[1].num;
      n.constant = isConst(n.a);
      return finish(n);
    }
    Op u;
    if (op == "neg") u = NEG;
    else if (op == "exp") u = EXP;
    else if (op == "log") u = LOG;
    else if (op == "sqrt") u = SQRT;
    else if (op == "sin") u = SIN;
    else if (op == "cos") u = COS;
    else throw std::runtime_error("expression: unknown operation '" + op + "'");
    need(1);
    Node n;
    n.op = u;
    n.a = emit(a[0]);
    n.constant = isConst(n.a);
    return finish(n);
  }

  // A node whose operands are all constant is folded into a constant (its operands are
  // constants already, so their values are at hand).
  int finish(Node n) {
    int i = push(n);
    if (!n.constant) return i;
    auto val = [&](int k) { return f_.tape[(size_t)k].c; };
    double r = 0;
    switch (n.op) {
      case ADD:
        for (int k = n.first; k < n.last; k++) r += val(f_.args[(size_t)k]);
        break;
      case SUB: r = val(n.a) - val(n.b); break;
      case MUL: r = val(n.a) * val(n.b); break;
      case DIV: r = val(n.a) / val(n.b); break;
      default: r = detail::unaryValue(n, val(n.a));
    }
    Node c;
    c.op = CONST;
    c.c = r;
    c.constant = true;
    f_.tape[(size_t)i] = c;
    return i;
  }
};

// ---- Problems ---------------------------------------------------------------------------------

enum VarType { CONTINUOUS = 0, INTEGER = 1, BINARY = 2 };

struct Problem {
  std::string name;
  bool convex = true, negated = false;
  double fOpt = NAN;
  int n = 0, m = 0;
  std::vector<std::string> varNames;
  std::vector<int> xType;
  std::vector<double> xLo, xUp, cLo, cUp;  // infinite bounds as -inf / +inf
  Function obj;
  std::vector<Function> cons;

  // Sparse patterns.
  std::vector<int> jacCons, jacVars;            // by constraint, variables ascending
  std::vector<int> jacStart;                    // row starts (m + 1)
  std::vector<int> hessRows, hessCols;          // upper triangle, sorted
  // Per function: Hessian slots of its nonlinear pairs, column j by row k (k <= j), -1 for
  // k > j (those are the mirrored entries).
  std::vector<std::vector<int>> hessSlot;  // index 0: objective, 1 + i: constraint i

  long long nnzJ() const { return (long long)jacVars.size(); }
  long long nnzH() const { return (long long)hessRows.size(); }
  int numIntegers() const {
    int k = 0;
    for (int t : xType) k += t != CONTINUOUS;
    return k;
  }

  // Values. Return 0, or -1 when a value is not finite.
  int fc(const double *x, double *f, double *c) const {
    *f = obj.eval(x);
    bool ok = std::isfinite(*f);
    for (int i = 0; i < m; i++) {
      c[i] = cons[(size_t)i].eval(x);
      ok = ok && std::isfinite(c[i]);
    }
    return ok ? 0 : -1;
  }
  int grad(const double *x, double *g) const {
    std::vector<double> loc(obj.vars.size());
    std::fill(g, g + n, 0.0);
    obj.evalGrad(x, loc.data());
    bool ok = true;
    for (size_t k = 0; k < obj.vars.size(); k++) {
      g[obj.vars[k]] = loc[k];
      ok = ok && std::isfinite(loc[k]);
    }
    return ok ? 0 : -1;
  }
  int jac(const double *x, double *J) const {
    bool ok = true;
    for (int i = 0; i < m; i++) {
      double *row = J + jacStart[(size_t)i];
      cons[(size_t)i].evalGrad(x, row);
      for (size_t k = 0; k < cons[(size_t)i].vars.size(); k++) ok = ok && std::isfinite(row[k]);
    }
    return ok ? 0 : -1;
  }
  // Upper triangle of sigma * Hess f + sum_i lambda[i] * Hess c_i, in the pattern's order.
  int hess(const double *x, double sigma, const double *lambda, double *H) const {
    std::fill(H, H + nnzH(), 0.0);
    std::vector<double> col;
    bool ok = true;
    for (int fi = 0; fi <= m; fi++) {
      const Function &f = fi == 0 ? obj : cons[(size_t)fi - 1];
      const double w = fi == 0 ? sigma : lambda[fi - 1];
      if (w == 0 || f.nl.empty()) continue;
      f.forward(x);
      const size_t q = f.nl.size();
      col.resize(q);
      const std::vector<int> &slot = hessSlot[(size_t)fi];
      for (size_t j = 0; j < q; j++) {
        f.hessColumn((int)j, col.data());
        for (size_t k = 0; k <= j; k++) {
          H[slot[j * q + k]] += w * col[k];
          ok = ok && std::isfinite(col[k]);
        }
      }
    }
    return ok ? 0 : -1;
  }

  // Start point of both solvers: 0 projected onto the bounds and pushed into their interior by
  // 1e-2 max(1, |bound|), at most to the midpoint, so that no function is evaluated first where
  // its derivative may not exist (a square root of a sum of squares at 0, a logarithm at 0).
  std::vector<double> start() const {
    std::vector<double> x0((size_t)n);
    for (int j = 0; j < n; j++) {
      const double lo = xLo[(size_t)j], up = xUp[(size_t)j];
      double x = std::min(std::max(0.0, lo), up);
      if (std::isfinite(lo)) x = std::max(x, lo + 1e-2 * std::max(1.0, std::fabs(lo)));
      if (std::isfinite(up)) x = std::min(x, up - 1e-2 * std::max(1.0, std::fabs(up)));
      if (std::isfinite(lo) && std::isfinite(up) && !(x >= lo && x <= up)) x = 0.5 * lo + 0.5 * up;
      if (std::isfinite(lo) && std::isfinite(up) && up - lo < 4e-2 * std::max(1.0, std::fabs(lo)))
        x = 0.5 * lo + 0.5 * up;
      x0[(size_t)j] = x;
    }
    return x0;
  }
};

inline double bound(const Json &j, double inf) {
  if (j.kind == Json::Null) return inf;
  if (j.kind != Json::Number) throw std::runtime_error("bound: not a number or null");
  return j.num;
}

inline void buildPatterns(Problem &p) {
  p.jacStart.assign(1, 0);
  for (int i = 0; i < p.m; i++) {
    for (int v : p.cons[(size_t)i].vars) {
      p.jacCons.push_back(i);
      p.jacVars.push_back(v);
    }
    p.jacStart.push_back((int)p.jacVars.size());
  }
  std::map<std::pair<int, int>, int> slots;
  auto each = [&](const Function &f, auto &&fn) {
    for (size_t j = 0; j < f.nl.size(); j++)
      for (size_t k = 0; k <= j; k++) fn(f, j, k);
  };
  for (int fi = 0; fi <= p.m; fi++)
    each(fi == 0 ? p.obj : p.cons[(size_t)fi - 1], [&](const Function &f, size_t j, size_t k) {
      slots[{std::min(f.nl[j], f.nl[k]), std::max(f.nl[j], f.nl[k])}] = 0;
    });
  int s = 0;
  for (auto &kv : slots) {
    kv.second = s++;
    p.hessRows.push_back(kv.first.first);
    p.hessCols.push_back(kv.first.second);
  }
  p.hessSlot.assign((size_t)p.m + 1, {});
  for (int fi = 0; fi <= p.m; fi++) {
    const Function &f = fi == 0 ? p.obj : p.cons[(size_t)fi - 1];
    const size_t q = f.nl.size();
    std::vector<int> &sl = p.hessSlot[(size_t)fi];
    sl.assign(q * q, -1);
    for (size_t j = 0; j < q; j++)
      for (size_t k = 0; k <= j; k++)
        sl[j * q + k] = slots[{std::min(f.nl[j], f.nl[k]), std::max(f.nl[j], f.nl[k])}];
  }
}

inline Problem fromJson(const Json &d) {
  Problem p;
  p.name = d.at("name").str;
  if (const Json *c = d.find("convex")) p.convex = c->b;
  if (const Json *c = d.find("negated")) p.negated = c->b;
  if (const Json *c = d.find("f_opt"); c && c->kind == Json::Number) p.fOpt = c->num;
  if (const Json *s = d.find("objective_sense"); s && s->str != "min")
    throw std::runtime_error("problem: only minimisation is read");
  for (const Json &v : d.at("variables").arr) {
    p.varNames.push_back(v.at("name").str);
    const std::string &t = v.at("type").str;
    p.xType.push_back(t == "B" ? BINARY : t == "I" ? INTEGER : CONTINUOUS);
    if (t != "B" && t != "I" && t != "C") throw std::runtime_error("variable: unknown type " + t);
    p.xLo.push_back(bound(v.at("lb"), -INFINITY));
    p.xUp.push_back(bound(v.at("ub"), INFINITY));
  }
  p.n = (int)p.xType.size();
  Compiler(p.obj, p.n).compile(d.at("objective"));
  for (const Json &c : d.at("constraints").arr) {
    p.cons.emplace_back();
    Compiler(p.cons.back(), p.n).compile(c.at("body"));
    p.cLo.push_back(bound(c.at("lb"), -INFINITY));
    p.cUp.push_back(bound(c.at("ub"), INFINITY));
  }
  p.m = (int)p.cons.size();
  buildPatterns(p);
  return p;
}

inline Problem load(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return fromJson(parseJson(ss.str()));
}

// The instance names (file names without .json) of a directory, sorted.
inline std::vector<std::string> listInstances(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string f = e->d_name;
      if (f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0) out.push_back(f.substr(0, f.size() - 5));
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace minlp
