// The sample codec: identity in a new block, the messages, and the rule that
// a failure leaves the caller's block exactly as it was.
#include <zev/message_recorder.h>
#include "transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace usercodec;

namespace {

// transformPayload shows this box before it looks at its arguments, so a failing call records it
// too, ahead of the error box.
const ShownBox kDummyBox{kDummyText, kDummyCaption, ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION};

ShownBox errorBox(const char *text) { return {text, kErrorCaption, ZEV_MB_OK | ZEV_MB_TASKMODAL}; }

// A payload block of `size` data bytes plus the program's slack, filled with
// a pattern that no two neighbouring bytes share.
ZevMem makePayload(size_t size) {
  ZevMem block = zev_mem_alloc(size + ZEV_MEM_SLACK);
  auto *bytes = static_cast<unsigned char *>(zev_mem_lock(block));
  // The i >> 8 term keeps the pattern from repeating every 256 bytes: byte 0 is 7, while byte 256
  // is 7 ^ 1 = 6. A copy that is off by 256 bytes would therefore show.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>((i * 131u + 7u) ^ (i >> 8));
  zev_mem_unlock(block);
  return block;
}

// Reads under its own lock and releases it again, so a call here does not disturb the lock count
// that isLocked looks at. The block must hold at least `size` bytes.
std::vector<unsigned char> contents(ZevMem block, size_t size) {
  auto *bytes = static_cast<const unsigned char *>(zev_mem_lock(block));
  std::vector<unsigned char> out(bytes, bytes + size);
  zev_mem_unlock(block);
  return out;
}

bool isLocked(ZevMem block) {
  // Locking and unlocking once more tells the remaining lock count.
  if (!zev_mem_lock(block))
    return false;
  // A block that nobody holds goes from 0 locks to 1 and back to 0, which gives false. One that
  // was left locked once still has 1 after this unlock, which gives true.
  return zev_mem_unlock(block) > 0;
}

TEST(MyComp, IdentityInANewBlockBothWays) {
  // Size 0 takes the path that skips memcpy, and 70001 is odd and too large for a 16-bit count.
  for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(70001)}) {
    for (bool compress : {true, false}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " compress " << compress);
      ZevMem block = makePayload(size);
      const auto before = contents(block, size);
      // Counted while the payload block exists: the call allocates one block and frees one, so the
      // number must come out the same.
      const size_t liveBefore = zev_mem_live_blocks();
      MessageRecorder boxes;

      // The call gets a copy of the handle, so `block` still names the old block when the checks
      // below ask whether it is gone.
      ZevMem handle = block;
      int32_t count = static_cast<int32_t>(size);
      ASSERT_TRUE(transformPayload(hostMemory(), &handle, &count, compress));

      EXPECT_NE(handle, block);
      EXPECT_EQ(zev_mem_size(block), 0u) << "the given block is freed";
      EXPECT_EQ(zev_mem_live_blocks(), liveBefore);
      EXPECT_EQ(count, static_cast<int32_t>(size));
      EXPECT_EQ(contents(handle, size), before);
      ASSERT_GE(zev_mem_size(handle), size + ZEV_MEM_SLACK);
      // Reads the whole block, not just the payload, so that the bytes after the payload can be
      // checked for zero.
      auto slack = contents(handle, zev_mem_size(handle));
      EXPECT_TRUE(std::all_of(slack.begin() + static_cast<std::ptrdiff_t>(size), slack.end(),
                              [](unsigned char c) { return c == 0; }));
      EXPECT_FALSE(isLocked(handle));
      EXPECT_EQ(boxes.boxes, std::vector<ShownBox>{kDummyBox});
      zev_mem_free(handle);
    }
  }
}

TEST(MyComp, StoringThenReadingBackRestoresThePayload) {
  const size_t size = 12345;
  ZevMem block = makePayload(size);
  const auto original = contents(block, size);
  MessageRecorder boxes;
  int32_t count = static_cast<int32_t>(size);
  // On success the call frees the block it was given and stores the new handle in `block`. The
  // second call thus consumes the first one's result, and one block is left to free at the end.
  ASSERT_TRUE(transformPayload(hostMemory(), &block, &count, true));
  ASSERT_TRUE(transformPayload(hostMemory(), &block, &count, false));
  EXPECT_EQ(count, static_cast<int32_t>(size));
  EXPECT_EQ(contents(block, size), original);
  EXPECT_EQ(boxes.boxes.size(), 2u);
  zev_mem_free(block);
}

// Memory calls that fail at one chosen step and otherwise pass through.
enum class Fault { None, LockOld, Alloc, LockNew, Realloc };
// The fault and the given handle are globals because the lambdas in the table become plain
// function pointers, which cannot capture anything.
Fault gFault = Fault::None;
ZevMem gGiven = 0;

const MemoryOps &faultyMemory() {
  static const MemoryOps ops{
      [](size_t n) -> ZevMem { return gFault == Fault::Alloc ? 0 : zev_mem_alloc(n); },
      [](ZevMem b) -> void * {
        // Both locks of the transform come through here, so the handle tells them apart: gGiven is
        // the old block, any other is the new one. The test must set gGiven before the call.
        if ((gFault == Fault::LockOld && b == gGiven) || (gFault == Fault::LockNew && b != gGiven))
          return nullptr;
        return zev_mem_lock(b);
      },
      zev_mem_unlock,
      [](ZevMem b, size_t n) -> ZevMem { return gFault == Fault::Realloc ? 0 : zev_mem_realloc(b, n); },
      zev_mem_size,
      zev_mem_free};
  return ops;
}

TEST(MyComp, EveryFailureLeavesTheGivenBlockAsItWas) {
  struct Case {
    const char *name;
    Fault fault;
    int32_t sizeDelta; // added to the real payload size
    const char *message;
  };
  const Case cases[] = {
      {"old block cannot be locked", Fault::LockOld, 0, kOldBitsNil},
      {"no new block", Fault::Alloc, 0, kNewHandleZero},
      {"new block cannot be locked", Fault::LockNew, 0, kNewBitsNil},
      {"new block cannot be resized", Fault::Realloc, 0, kCouldRealloc},
      {"size past the block", Fault::None, int32_t(ZEV_MEM_SLACK) + 1, kSizeOutOfRange},
      {"negative size", Fault::None, -100000, kSizeOutOfRange},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t size = 3000;
    ZevMem block = makePayload(size);
    const auto before = contents(block, size);
    const size_t liveBefore = zev_mem_live_blocks();
    gFault = c.fault;
    gGiven = block;
    MessageRecorder boxes;

    ZevMem handle = block;
    // The negative case gives 3000 - 100000 = -97000, and the case before it asks for one byte
    // more than makePayload allocated. The other cases keep the true size, so that the injected
    // fault is what makes the call fail.
    int32_t count = static_cast<int32_t>(size) + c.sizeDelta;
    const int32_t countBefore = count;
    EXPECT_FALSE(transformPayload(faultyMemory(), &handle, &count, true));
    gFault = Fault::None;

    EXPECT_EQ(handle, block);
    EXPECT_EQ(count, countBefore);
    EXPECT_EQ(contents(block, size), before);
    EXPECT_FALSE(isLocked(block)) << "the given block is not left locked";
    // For the LockNew and Realloc faults the new block already exists when the step fails, so an
    // equal count shows that it was freed again.
    EXPECT_EQ(zev_mem_live_blocks(), liveBefore) << "no block of the plug-in is left";
    EXPECT_EQ(boxes.boxes, (std::vector<ShownBox>{kDummyBox, errorBox(c.message)}));
    zev_mem_free(block);
  }
}

TEST(MyComp, StaleHandleAndNullArgumentsFail) {
  // Freed at once, so the handle no longer names a live block. The first call below passes the
  // pointer checks and fails at the lock; the other two stop at the null checks. All three report
  // the same text.
  ZevMem stale = zev_mem_alloc(10);
  zev_mem_free(stale);
  int32_t count = 5;
  MessageRecorder boxes;
  EXPECT_FALSE(transformPayload(hostMemory(), &stale, &count, true));
  EXPECT_FALSE(transformPayload(hostMemory(), nullptr, &count, true));
  EXPECT_FALSE(transformPayload(hostMemory(), &stale, nullptr, false));
  EXPECT_EQ(count, 5);
  ASSERT_EQ(boxes.boxes.size(), 6u);
  // Each call leaves a pair of boxes, so even entries are the dummy box and odd ones the error.
  for (size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(boxes.boxes[i], kDummyBox);
    EXPECT_EQ(boxes.boxes[i + 1], errorBox(kOldBitsNil));
  }
}

} // namespace
