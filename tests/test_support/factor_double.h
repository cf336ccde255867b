// Test-only double of the sparse symmetric indefinite factorizations (never part of the
// library), installed through vpr_test_set_factor_routines. It factors the matrix densely by
// LDL^T (LAPACK Bunch-Kaufman), reports the inertia of D as the published routines do
// (MA27 INFO(15), MA57 INFO(24)), keeps its factor in the caller's FACT / A array (so a short
// array gives a genuine storage shortage) and can return scripted statuses so that every retry
// branch of the callers can be driven deterministically. A wrapper of the platform's PARDISO
// injects errors by phase and tracks the handles that are still live.
#pragma once

#include <mkl.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/runtime.h"
#include "factor/factor_routines.h"
#include "interior/barrier.h"
#include "interior/linsys/kkt.h"

namespace factor_double {

// One call of a factorization entry, as the tests inspect it afterwards.
struct Call {
  std::string routine;  // "ma57ad", "ma57bd", "ma57ed", "ma57cd", "ma27ad", "ma27bd", "ma27cd"
  long long status;     // INFO(1) returned
  long long lfact;      // LFACT / LA on entry
  long long lifact;     // LIFACT / LIW on entry
  double cntl1;         // CNTL(1) on entry
  double cntl4;         // CNTL(4) on entry
  long long icntl7;     // ICNTL(7) on entry
  long long icntl8;     // ICNTL(8) on entry
  long long ic;         // IC of ma57ed
  long long neg;        // negative eigenvalues reported
};

struct State {
  std::deque<long long> ma57bdScript;   // statuses of the next vpr_ma57bd_ calls
  std::deque<long long> ma27bdScript;
  std::deque<long long> ma57adScript;
  std::deque<long long> ma27adScript;
  std::map<long long, std::deque<long long>> pardisoScript;  // phase -> errors to inject
  std::vector<Call> calls;
  std::set<void *> liveHandles;         // PARDISO handles analysed and not yet released
  double zeroPivotTol = 1e-12;          // |d| below this (relative) counts as a zero pivot
  int countOf(const std::string &name) const {
    int c = 0;
    for (const Call &k : calls) c += k.routine == name;
    return c;
  }
  std::vector<Call> only(const std::string &name) const {
    std::vector<Call> out;
    for (const Call &k : calls)
      if (k.routine == name) out.push_back(k);
    return out;
  }
};

inline State &state() {
  static State s;
  return s;
}

// Dense LDL^T of the symmetric matrix given by 1-based triplets (one triangle) into F (n*n,
// column-major, lower) and ipiv; returns the counts of negative and zero pivots of D.
inline void denseFactor(long long n, long long ne, const int32_t *irn, const int32_t *jcn,
                        const double *a, double *F, long long *ipiv, long long *neg,
                        long long *zero) {
  std::fill(F, F + n * n, 0.0);
  double amax = 0.0;
  for (long long k = 0; k < ne; k++) {
    long long i = irn[k] - 1, j = jcn[k] - 1;
    if (i < j) std::swap(i, j);
    F[i + j * n] += a[k];
    amax = std::max(amax, std::fabs(a[k]));
  }
  *neg = *zero = 0;
  if (n == 0) return;
  LAPACKE_dsytrf(LAPACK_COL_MAJOR, 'L', (MKL_INT)n, F, (MKL_INT)n, (MKL_INT *)ipiv);
  const double tol = state().zeroPivotTol * std::max(amax, 1.0);
  for (long long k = 0; k < n;) {
    if (ipiv[k] > 0) {
      const double d = F[k + k * n];
      if (std::fabs(d) <= tol)
        (*zero)++;
      else if (d < 0)
        (*neg)++;
      k += 1;
    } else {
      const double p = F[k + k * n], q = F[(k + 1) + k * n], r = F[(k + 1) + (k + 1) * n];
      const double det = p * r - q * q;
      if (det < 0)
        (*neg)++;
      else if (p + r < 0)
        *neg += 2;
      k += 2;
    }
  }
}

inline void denseSolve(long long n, const double *F, const long long *ipiv, double *x) {
  if (n == 0) return;
  LAPACKE_dsytrs(LAPACK_COL_MAJOR, 'L', (MKL_INT)n, 1, F, (MKL_INT)n, (const MKL_INT *)ipiv, x,
                 (MKL_INT)n);
}

// ---- MA57 --------------------------------------------------------------------------------
// The analysis keeps the pattern in KEEP (IRN in the first NE words, JCN in the next NE), as the
// published routine keeps its own analysis there; the factor lives in FACT (n*n dense factor,
// then nothing) and the pivots in IFACT.
inline int d_ma57id(double *CNTL, hslint *ICNTL) {
  std::fill(ICNTL, ICNTL + 20, 0LL);
  std::fill(CNTL, CNTL + 5, 0.0);
  CNTL[0] = 0.01;
  CNTL[1] = 1e-20;
  ICNTL[0] = 6;
  ICNTL[1] = 6;
  ICNTL[4] = 2;
  ICNTL[5] = 5;
  ICNTL[6] = 1;
  return 0;
}

inline int d_ma57ad(hslint *N, hslint *NE, int *IRN, int *JCN, hslint *LKEEP, hslint *KEEP,
                    hslint *, hslint *, hslint *INFO, double *) {
  std::fill(INFO, INFO + 40, 0LL);
  State &s = state();
  if (*LKEEP < 2 * *NE) {
    INFO[0] = -15;
  } else {
    for (long long k = 0; k < *NE; k++) {
      KEEP[k] = IRN[k];
      KEEP[*NE + k] = JCN[k];
    }
    if (!s.ma57adScript.empty()) {
      INFO[0] = s.ma57adScript.front();
      s.ma57adScript.pop_front();
    }
  }
  INFO[8] = *N * *N;
  INFO[9] = *N;
  s.calls.push_back({"ma57ad", INFO[0], 0, 0, 0, 0, 0, 0, 0, 0});
  return 0;
}

inline bool isStorageStatus(long long st) { return st == -3 || st == 10 || st == -4 || st == 11; }

inline int d_ma57bd(hslint *N, hslint *NE, double *A, double *FACT, hslint *LFACT, hslint *IFACT,
                    hslint *LIFACT, hslint *, hslint *KEEP, hslint *, hslint *ICNTL, double *CNTL,
                    hslint *INFO, double *, VPR_context *) {
  State &s = state();
  const long long n = *N, ne = *NE;
  Call call{"ma57bd", 0, *LFACT, *LIFACT, CNTL[0], CNTL[3], ICNTL[6], ICNTL[7], 0, 0};
  std::fill(INFO, INFO + 40, 0LL);
  bool haveScript = !s.ma57bdScript.empty();
  const long long scripted = haveScript ? s.ma57bdScript.front() : 0;
  if (haveScript) s.ma57bdScript.pop_front();
  const long long needReal = n * n, needInt = n;
  if (haveScript && isStorageStatus(scripted)) {
    INFO[0] = scripted;
    INFO[16] = std::max(needReal, *LFACT + 1);
    INFO[17] = std::max(needInt, *LIFACT + 1);
  } else if (*LFACT < needReal) {
    INFO[0] = -3;
    INFO[16] = needReal;
  } else if (*LIFACT < needInt) {
    INFO[0] = -4;
    INFO[17] = needInt;
  } else {
    std::vector<int32_t> irn((size_t)ne), jcn((size_t)ne);
    for (long long k = 0; k < ne; k++) {
      irn[(size_t)k] = (int32_t)KEEP[k];
      jcn[(size_t)k] = (int32_t)KEEP[ne + k];
    }
    long long neg = 0, zero = 0;
    denseFactor(n, ne, irn.data(), jcn.data(), A, FACT, IFACT, &neg, &zero);
    INFO[23] = neg;
    if (zero > 0) INFO[0] = (ICNTL[6] == 2 || ICNTL[6] == 3) ? -5 : 4;
    if (haveScript) INFO[0] = scripted;
  }
  call.status = INFO[0];
  call.neg = INFO[23];
  s.calls.push_back(call);
  return 0;
}

inline int d_ma57cd(hslint *, hslint *N, double *FACT, hslint *, hslint *IFACT, hslint *, hslint *,
                    double *RHS, hslint *, double *, hslint *, hslint *, hslint *, hslint *INFO,
                    VPR_context *) {
  INFO[0] = 0;
  denseSolve(*N, FACT, IFACT, RHS);
  state().calls.push_back({"ma57cd", 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return 0;
}

inline int d_ma57ed(hslint *, hslint *IC, hslint *, double *, hslint *LFACT, double *,
                    hslint *LNEW, hslint *, hslint *LIFACT, hslint *, hslint *LINEW,
                    hslint *INFO) {
  INFO[0] = 0;
  Call c{"ma57ed", 0, *IC == 0 ? *LNEW : *LFACT, *IC == 1 ? *LINEW : *LIFACT, 0, 0, 0, 0, *IC, 0};
  state().calls.push_back(c);
  return 0;
}

// ---- MA27 --------------------------------------------------------------------------------
// The factor lives in A (n*n) after the values, which are read first; the pivots in IW. A or IW
// too short are grown through the selector, as the published routine does.
inline int d_ma27id(hslint *ICNTL, double *CNTL) {
  std::fill(ICNTL, ICNTL + 30, 0LL);
  std::fill(CNTL, CNTL + 5, 0.0);
  ICNTL[0] = 6;
  ICNTL[1] = 6;
  CNTL[0] = 0.1;
  return 0;
}

inline int d_ma27ad(hslint *N, hslint *, int *, int *, hslint *, hslint *, hslint *, hslint *,
                    hslint *NSTEPS, hslint *, hslint *, double *, hslint *INFO, double *) {
  std::fill(INFO, INFO + 20, 0LL);
  State &s = state();
  if (!s.ma27adScript.empty()) {
    INFO[0] = s.ma27adScript.front();
    s.ma27adScript.pop_front();
  }
  INFO[4] = *N * *N + 1;
  INFO[5] = *N;
  *NSTEPS = *N;
  s.calls.push_back({"ma27ad", INFO[0], 0, 0, 0, 0, 0, 0, 0, 0});
  return 0;
}

inline int d_ma27bd(hslint *N, hslint *NZ, int *IRN, int *ICN, double *A, hslint *LA, hslint *IW,
                    hslint *LIW, hslint *, hslint *, hslint *MAXFRT, hslint *, hslint *,
                    double *CNTL, hslint *INFO, VPR_context *ctx, int *selector) {
  State &s = state();
  const long long n = *N, nz = *NZ;
  Call call{"ma27bd", 0, *LA, *LIW, CNTL[0], 0, 0, 0, 0, 0};
  std::fill(INFO, INFO + 20, 0LL);
  std::vector<double> vals(A, A + nz);
  if (*LA < n * n + 1) A = barrierMa27GrowReal(ctx, *selector, n * n + 1);
  if (*LIW < n) IW = barrierMa27GrowInt(ctx, *selector, n);
  long long neg = 0, zero = 0;
  denseFactor(n, nz, IRN, ICN, vals.data(), A, IW, &neg, &zero);
  INFO[14] = neg;
  if (zero > 0) INFO[0] = 3;
  *MAXFRT = n;
  if (!s.ma27bdScript.empty()) {
    INFO[0] = s.ma27bdScript.front();
    s.ma27bdScript.pop_front();
  }
  call.status = INFO[0];
  call.neg = neg;
  s.calls.push_back(call);
  return 0;
}

inline int d_ma27cd(hslint *N, double *A, hslint *, hslint *IW, hslint *, double *, hslint *,
                    double *RHS, hslint *, hslint *, hslint *, hslint *INFO) {
  INFO[0] = 0;
  denseSolve(*N, A, IW, RHS);
  state().calls.push_back({"ma27cd", 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return 0;
}

// ---- PARDISO wrapper ---------------------------------------------------------------------
inline void w_pardisoInit(void *pt[64], const long long *mtype, long long iparm[64]) {
  platformPardisoInit(pt, mtype, iparm);
}

inline void w_pardiso64(void *pt[64], const long long *maxfct, const long long *mnum,
                        const long long *mtype, const long long *phase, const long long *n,
                        const double *a, const long long *ia, const long long *ja,
                        long long *perm, const long long *nrhs, long long *iparm,
                        const long long *msglvl, double *b, double *x, long long *error) {
  State &s = state();
  platformPardiso64(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm, msglvl, b,
                    x, error);
  if (*phase == 11 && *error == 0) s.liveHandles.insert((void *)pt);
  if (*phase == -1) s.liveHandles.erase((void *)pt);
  auto it = s.pardisoScript.find(*phase);
  if (it != s.pardisoScript.end() && !it->second.empty()) {
    *error = it->second.front();
    it->second.pop_front();
  }
}

// The double's table (MA27 / MA57 doubles, PARDISO through the wrapper).
inline const FactorRoutines &routines() {
  static const FactorRoutines table = {d_ma27id, d_ma27ad, d_ma27bd, d_ma27cd, d_ma57id,
                                       d_ma57ad, d_ma57bd, d_ma57cd, d_ma57ed, w_pardisoInit,
                                       w_pardiso64};
  return table;
}

// Installs the double for the lifetime of the guard and clears its state.
struct Installed {
  Installed() {
    state() = State();
    vpr_test_set_factor_routines(&routines());
  }
  ~Installed() { vpr_test_set_factor_routines(nullptr); }
  Installed(const Installed &) = delete;
  Installed &operator=(const Installed &) = delete;
};

}  // namespace factor_double
