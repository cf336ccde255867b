// Context life cycle: construction, sub-context kinds, magic check, free.
#include <gtest/gtest.h>

#include "context/runtime.h"

TEST(Lifecycle, NewAndFree) {
  VPR_context *ctx = VPR_new();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->magicTag, VPR_MAGIC_TAG);
  EXPECT_EQ(VPR_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(VPR_free(&ctx), VPR_RC_CONTEXT_INVALID);
}
