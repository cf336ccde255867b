// Context life cycle: construction, sub-context kinds, magic check, debug checksum, free.
#include <gtest/gtest.h>

#include <string>

#include "context/runtime.h"
#include "test_support/capture.h"

// Takes contexts from creation to release: the constructors and the kind flags they set, the
// answers of VPR_free to handles it cannot release, failed allocation, and the checksum that
// detects writes into the record. VPR_test hooks and direct field writes bring about states that
// the public calls alone would not reach. Where text matters, a capture object is open during the
// calls, and its take() returns only what was printed since the previous take(), so the order of
// calls and takes is part of each check.
TEST(Lifecycle, NewAndFree) {
  VPR_context *ctx = VPR_new();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->magicTag, VPR_MAGIC_TAG);
  EXPECT_EQ(ctx->ps.solveState, 0);
  EXPECT_EQ(ctx->penaltyParam, 10.0);
  EXPECT_NE(ctx->timers, nullptr);
  EXPECT_EQ(VPR_free(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
}

TEST(Lifecycle, FreeOfBadHandles) {
  test_support::CaptureStdout out;
  test_support::CaptureStderr err;
  // The address of a NULL handle: silent -516, also as a second free.
  VPR_context *ctx = VPR_new();
  // A successful free sets the handle to NULL, so the next call passes a valid address that holds
  // NULL.
  ASSERT_EQ(VPR_free(&ctx), 0);
  EXPECT_EQ(VPR_free(&ctx), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(err.take(), "");
  // A NULL address.
  EXPECT_EQ(VPR_free(nullptr), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(out.take(),
            "WARNING: VX_free()/VPR_free() was passed a NULL handle (pointer to pointer).\n");
  // A foreign pointer.
  alignas(VPR_context) static unsigned char junk[sizeof(VPR_context)];
  // Static storage is zero-filled, so the tag read through this cast cannot match, and alignas
  // keeps that read aligned.
  VPR_context *bad = reinterpret_cast<VPR_context *>(junk);
  EXPECT_EQ(VPR_free(&bad), VPR_RC_CONTEXT_INVALID);
  // A rejected handle stays as it was, unlike a released one, which becomes NULL.
  EXPECT_EQ(bad, reinterpret_cast<VPR_context *>(junk));
  EXPECT_EQ(err.take(), "Fatal: VPR_free() passed vorpex context pointer with bad magic number.\n");
}

TEST(Lifecycle, SubcontextKinds) {
  struct Case {
    int kind;
    // Pointer to the one flag this kind must set; nullptr for 0 and 7, which lie outside 1 to 6
    // and must set none.
    int32_t VPR_context::*flag;
  } cases[] = {{1, &VPR_context::isMipNodeSub},    {2, &VPR_context::isMultistartSub},
               {3, &VPR_context::isMultiAlgSub},   {4, &VPR_context::isTunerSub},
               {5, &VPR_context::isQpSub},         {6, &VPR_context::isMinlpModelSub},
               {0, nullptr},                        {7, nullptr}};
  int32_t VPR_context::*all[] = {&VPR_context::isMipNodeSub, &VPR_context::isMultistartSub,
                                 &VPR_context::isMultiAlgSub, &VPR_context::isTunerSub,
                                 &VPR_context::isQpSub, &VPR_context::isMinlpModelSub};
  for (const Case &c : cases) {
    VPR_context *ctx = VPR_new_puts_subproblem(nullptr, nullptr, c.kind);
    ASSERT_NE(ctx, nullptr);
    // For kind 3 only isMultiAlgSub matches c.flag and must be 1, the other five 0; for a nullptr
    // flag nothing matches, so all six must be 0.
    for (auto f : all) EXPECT_EQ(ctx->*f, f == c.flag ? 1 : 0) << "kind " << c.kind;
    // A node relaxation gets its own feasibility tolerance; every other kind the usual one.
    EXPECT_EQ(ctx->opt.feastolabs, c.kind == 1 ? 1e-6 : 1e-3) << "kind " << c.kind;
    double v;
    VPR_get_double_param(ctx, VPR_PARAM_FEASTOLABS, &v);
    EXPECT_EQ(v, ctx->opt.feastolabs);
    // The reset must respect the kind: a kind 1 context returns to 1e-6, not to the general 1e-3.
    VPR_reset_params_to_defaults(ctx);
    EXPECT_EQ(ctx->opt.feastolabs, c.kind == 1 ? 1e-6 : 1e-3);
    EXPECT_EQ(VPR_free(&ctx), 0);
  }
}

static int collectPuts(const char *text, void *user) {
  static_cast<std::string *>(user)->append(text);
  return (int)std::string(text).size();
}

TEST(Lifecycle, OutOfMemoryAtCreation) {
  test_support::CaptureStdout out;
  // The hook makes the next context allocation fail and is then used up, so it is armed again
  // before each constructor.
  vpr_test_fail_context_allocation(1);
  EXPECT_EQ(VPR_new(), nullptr);
  EXPECT_EQ(out.take(), "Out of memory -- cannot create Vorpex solver instance.\n");
  std::string seen;
  vpr_test_fail_context_allocation(1);
  // No context exists to hold the callback, yet the message must still reach the one passed in,
  // with its user pointer.
  EXPECT_EQ(VPR_new_puts(collectPuts, &seen), nullptr);
  EXPECT_EQ(seen, "Out of memory -- cannot create Vorpex solver instance.\n");
  int status = 0;
  vpr_test_fail_context_allocation(1);
  EXPECT_EQ(vpr_new_basic(nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, VPR_RC_MEMORY_EXHAUSTED);
  vpr_test_fail_context_allocation(1);
  EXPECT_EQ(VPR_new_puts_subproblem(nullptr, nullptr, 2), nullptr);
  out.take();
  // The hook is spent: the next creation works.
  VPR_context *ctx = vpr_new_basic(nullptr, nullptr, &status);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(status, 0);
  VPR_free(&ctx);
}

TEST(Lifecycle, DebugExecutionTrace) {
  VPR_context *ctx = VPR_new();
  test_support::CaptureStdout out;
  VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 2);
  int v;
  VPR_get_int_param(ctx, VPR_PARAM_MAXIT, &v);
  // The set call that switched tracing on left no line of its own; only the getter's entry
  // appears.
  EXPECT_EQ(out.take(), "--- Debug: entered VPR_get_int_param, status=0\n");
  // While solving, a changed record is reported.
  ctx->isSolving = 1;
  // Stored after isSolving is set, so that raising the flag cannot itself count as a change to the
  // record.
  ctx->ps.debugChecksum = computeDebugCheckSum(ctx);
  VPR_get_int_param(ctx, VPR_PARAM_MAXIT, &v);
  EXPECT_EQ(out.take(), "--- Debug: entered VPR_get_int_param, status=0\n");
  ctx->opt.maxit = 77;  // what an application writing into the record would do
  VPR_get_int_param(ctx, VPR_PARAM_MAXIT, &v);
  EXPECT_EQ(out.take(),
            "--- Debug: entered VPR_get_int_param, status=0\n"
            "---   WARNING: VPR_context corrupted by application!\n");
  // The record still differs from the stored sum because of maxit, so solving is ended before the
  // next API call.
  ctx->isSolving = 0;
  VPR_set_int_param(ctx, VPR_PARAM_DEBUG, 0);
  out.take();
  VPR_free(&ctx);
}

TEST(Lifecycle, ChecksumCoversInternalBoundsAndIgnoresMutexAndTail) {
  VPR_context *ctx = VPR_new();
  int base = computeDebugCheckSum(ctx);
  ctx->ps.debugChecksum = 99;
  // The sum must leave out the field it is stored in, or storing it would already make the next
  // comparison fail.
  EXPECT_EQ(computeDebugCheckSum(ctx), base);
  pthread_mutex_lock(&ctx->mutex);
  EXPECT_EQ(computeDebugCheckSum(ctx), base);
  pthread_mutex_unlock(&ctx->mutex);
  double lo[3] = {1.0, 2.0, -1e30};
  ctx->tr.nInternal = 3;
  ctx->tr.xLoInternal = lo;
  int withBounds = computeDebugCheckSum(ctx);
  // Only the array outside the record changes here; pointer and length stay the same, so the sum
  // has to follow xLoInternal to notice.
  lo[1] = 3.0;
  EXPECT_NE(computeDebugCheckSum(ctx), withBounds);
  // The array lives on the stack, so it is detached before VPR_free sees the context.
  ctx->tr.xLoInternal = nullptr;
  ctx->tr.nInternal = 0;
  VPR_free(&ctx);
}
