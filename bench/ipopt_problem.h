// The reference solver's view of a test problem (tests/test_support/nlp_problems.h): its split
// callbacks over the problem's combined ones, and the problem created from them. Shared by the
// benchmarks that run the same problems through Vorpex and through the reference.
#pragma once

#include <IpStdCInterface.h>

#include <algorithm>
#include <vector>

#include "test_support/nlp_problems.h"

namespace refnlp {

// User data of one reference solve: the problem, its counts and the scratch of the split calls.
struct Counted {
  nlp::Problem *p = nullptr;
  long long fevals = 0;
  int iters = 0;
  std::vector<double> c, g, J;
};

inline Bool evalF(Index, Number *x, Bool, Number *obj, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  cc->fevals++;
  return cc->p->fc(x, obj, cc->c.data()) == 0;
}
inline Bool evalGradF(Index, Number *x, Bool, Number *g, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  return cc->p->ga(x, g, cc->J.data()) == 0;
}
inline Bool evalG(Index, Number *x, Bool, Index, Number *g, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  double f;
  return cc->p->fc(x, &f, g) == 0;
}
inline Bool evalJac(Index, Number *x, Bool, Index, Index nele, Index *iRow, Index *jCol,
                    Number *vals, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  if (!vals) {
    for (Index e = 0; e < nele; e++) iRow[e] = cc->p->jacCons[e], jCol[e] = cc->p->jacVars[e];
    return 1;
  }
  return cc->p->ga(x, cc->g.data(), vals) == 0;
}
inline Bool evalH(Index, Number *x, Bool, Number sigma, Index, Number *lambda, Bool, Index nele,
                  Index *iRow, Index *jCol, Number *vals, UserDataPtr ud) {
  Counted *cc = static_cast<Counted *>(ud);
  if (!vals) {  // lower triangle: the transpose of our upper-triangle pattern
    for (Index e = 0; e < nele; e++) iRow[e] = cc->p->hessCols[e], jCol[e] = cc->p->hessRows[e];
    return 1;
  }
  std::vector<double> zero(std::max(cc->p->m, 1), 0.0);
  return cc->p->h(x, sigma, cc->p->m ? lambda : zero.data(), vals) == 0;
}
inline Bool recordIter(Index, Index iter, Number, Number, Number, Number, Number, Number, Number,
                       Number, Index, UserDataPtr ud) {
  static_cast<Counted *>(ud)->iters = iter;
  return 1;
}

// The reference problem of p, with cc as the user data to pass to its solve; the caller frees it.
inline IpoptProblem createProblem(nlp::Problem &p, Counted &cc) {
  cc.p = &p;
  cc.c.resize(std::max(p.m, 1));
  cc.g.resize(p.n);
  cc.J.resize(p.jacCons.size() + 1);
  std::vector<double> xL = p.xLo, xU = p.xUp, gL = p.cLo, gU = p.cUp;
  gL.resize(std::max(p.m, 1)), gU.resize(std::max(p.m, 1));
  IpoptProblem ip = CreateIpoptProblem(p.n, xL.data(), xU.data(), p.m, gL.data(), gU.data(),
                                       (Index)p.nnzJ(), (Index)p.nnzH(), 0, evalF, evalG,
                                       evalGradF, evalJac, evalH);
  SetIntermediateCallback(ip, recordIter);
  return ip;
}

}  // namespace refnlp
