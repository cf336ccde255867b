// The sparse direct solver's controls for the interior point's systems do not depend on the
// thread count: the fill-reducing ordering (iparm[1]) is the same with one thread as with many,
// whether the count comes from par_numthreads or from par_lsnumthreads.
#include <gtest/gtest.h>

#include "context/runtime.h"
#include "interior/linsys/linsys_common.h"

namespace {

TEST(PardisoControls, OrderingIndependentOfThreadCount) {
  VPR_context *ctx = VPR_new();
  ASSERT_NE(ctx, nullptr);
  struct Case {
    int numThreads, lsThreads;
  } cases[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {1, 2}, {1, 16}, {8, 1}, {8, 16}};
  long long reference = -1;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "threads " << c.numThreads << ", ls " << c.lsThreads);
    ctx->numThreads = c.numThreads;
    ctx->opt.par_lsnumthreads = c.lsThreads;
    long long iparm[64] = {};
    linSysPardisoControls(ctx, iparm);
    if (reference < 0) reference = iparm[1];
    EXPECT_EQ(iparm[1], reference);
    EXPECT_EQ(iparm[1], 0);  // minimum degree, as with one thread
    EXPECT_EQ(iparm[9], 12);  // the rest of the controls stay as they were
    EXPECT_EQ(iparm[10], 2);
    EXPECT_EQ(iparm[12], 1);
    EXPECT_EQ(iparm[23], c.lsThreads > 8 ? 1 : 0);
  }
  VPR_free(&ctx);
}

}  // namespace
