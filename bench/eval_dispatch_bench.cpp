// Overhead of the evaluation dispatch per function evaluation, against a direct call of the same
// trivial routine, at n = m = 10 and n = m = 100000.
#include <cstdio>

#include "bench_util.h"
#include "eval/evaluation.h"

namespace {

// Its cost grows with m through the writes to c, and both timed loops pay it equally, so their
// difference leaves the dispatch.
int trivial(const int, const int, const int m, const int, const int, const double *const x, const double *const,
            double *const obj, double *const c, double *const, double *const, double *const, double *const, void *) {
  *obj = x[0];
  for (int i = 0; i < m; i++) c[i] = 1.0;
  return 0;
}

}  // namespace

int main() {
  printf("Evaluation dispatch overhead (classic function evaluation, trivial routine writing obj and c)\n");
  printf("%10s %12s %14s %14s %14s %8s\n", "n = m", "evaluations", "direct ns/ev", "dispatch ns/ev",
         "overhead ns", "ratio");
  for (int size : {10, 100000}) {
    // Each call writes size entries of c, so the large size gets fewer calls: 4000 * 100000 = 4e8
    // writes per repetition against 2000000 * 10 = 2e7.
    const int evals = size == 10 ? 2000000 : 4000;
    VPR_context *ctx = benchContext(size, size, {}, {});
    ctx->func_callback = trivial;
    ProblemData &p = ctx->prob;
    // The pointer itself is volatile, so it is reloaded for every call and the compiler cannot
    // inline the routine or drop the loop.
    VPR_callback *volatile direct = trivial;
    double obj = 0;
    const double tDirect = bestOf(5, [&] {
      for (int k = 0; k < evals; k++)
        direct(1, size, size, 0, 0, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    const double tDispatch = bestOf(5, [&] {
      for (int k = 0; k < evals; k++)
        callbackForFC(ctx, 1, p.x, nullptr, &obj, p.c, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    // Seconds per repetition become nanoseconds per evaluation: 0.02 s over 2000000 calls gives 10
    // ns.
    const double d = 1e9 * tDirect / evals, s = 1e9 * tDispatch / evals;
    printf("%10d %12d %14.1f %14.1f %14.1f %8.2f\n", size, evals, d, s, s - d, s / d);
    benchRelease(ctx);
  }
  return 0;
}
