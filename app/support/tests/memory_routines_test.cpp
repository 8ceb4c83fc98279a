// Bit vector, pointer stack and the get/free convention.
#include <zev/support/memory_routines.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks the bit vector, the pointer stack and the get/free pair at their limits, where sizes
// round, growth stops and errors are reported. Both classes are made through Create, which returns
// null on a bad size and reports 8501: the vector through an argument, the stack through a
// separate function. Later stack failures are kept in the object until they are taken.
TEST(BitVector, CreateSizesAndErrors) {
  // Bits run from 0 to n inclusive, so n / 8 + 1 bytes are needed: 7 fits in one byte, 8 needs a
  // second, 16 a third.
  struct Case {
    int32_t n;
    bool made;
    int error;
    size_t bytes;
  } cases[] = {{0, true, 0, 1},         {7, true, 0, 1},  {8, true, 0, 2},
               {10, true, 0, 2},        {15, true, 0, 2}, {16, true, 0, 3},
               {-1, false, 8501, 0},    {INT32_MIN, false, 8501, 0},
               {INT32_MAX, false, 8501, 0}};
  // Each vector is released at the end of its round, so the count must return to this value.
  const size_t live = zev_mem_live_blocks();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    int error = -99;
    auto v = zev::BitVector::Create(c.n, error);
    EXPECT_EQ(v != nullptr, c.made);
    EXPECT_EQ(error, c.error);
    if (v) {
      EXPECT_EQ(v->ByteCount(), c.bytes);
      EXPECT_EQ(v->HighestBit(), c.n);
    }
  }
  EXPECT_EQ(zev_mem_live_blocks(), live);  // every block released
}

TEST(BitVector, SetTestFillKeepBitsAboveNClear) {
  int error = 0;
  auto v = zev::BitVector::Create(10, error);
  ASSERT_TRUE(v);
  for (int32_t i = -3; i <= 20; ++i)
    EXPECT_FALSE(v->Test(i));
  v->Set(0);
  v->Set(9);
  v->Set(10);
  v->Set(11);  // ignored
  v->Set(-1);  // ignored
  EXPECT_TRUE(v->Test(0));
  EXPECT_TRUE(v->Test(9));
  EXPECT_TRUE(v->Test(10));
  EXPECT_FALSE(v->Test(11));
  EXPECT_EQ(v->Data()[0], 0x01);
  // Bit 0 is the lowest bit of byte 0. Bits 9 and 10 are bits 1 and 2 of byte 1, giving 2 + 4 =
  // 0x06.
  EXPECT_EQ(v->Data()[1], 0x06);
  v->Clear(9);
  EXPECT_FALSE(v->Test(9));
  v->Fill(true);
  EXPECT_EQ(v->Data()[0], 0xFF);
  EXPECT_EQ(v->Data()[1], 0x07);  // bits 8..10 only
  for (int32_t i = 0; i <= 10; ++i)
    EXPECT_TRUE(v->Test(i));
  EXPECT_FALSE(v->Test(11));
  v->Fill(false);
  EXPECT_EQ(v->Data()[0], 0);
  EXPECT_EQ(v->Data()[1], 0);
  // A vector spanning several fill pieces with N at a byte boundary.
  auto big = zev::BitVector::Create(32768 * 8 * 2 + 7, error);
  ASSERT_TRUE(big);
  big->Fill(true);
  EXPECT_TRUE(big->Test(32768 * 8 * 2 + 7));
  // The highest bit is 524295, so there are 65537 bytes and the last one is used in full, with
  // nothing masked off.
  EXPECT_EQ(big->Data()[big->ByteCount() - 1], 0xFF);
}

TEST(PointerStack, CreateLimits) {
  struct Case {
    int limit;
    bool made;
    int error;
  } cases[] = {{0, true, 0}, {1, true, 0}, {16380, true, 0}, {16381, false, 8501}, {-1, false, 8501}};
  for (const Case &c : cases) {
    auto s = zev::PointerStack::Create(c.limit);
    EXPECT_EQ(s != nullptr, c.made) << c.limit;
    EXPECT_EQ(zev::PointerStackError(), c.error) << c.limit;
    if (s) {
      EXPECT_EQ(s->Limit(), c.limit);
      EXPECT_EQ(s->Count(), 0);
    }
  }
}

TEST(PointerStack, GrowthPushPopTop) {
  auto s = zev::PointerStack::Create(0);
  ASSERT_TRUE(s);
  // An empty stack answers 0, so the caller needs Count to tell that from a stored 0.
  EXPECT_EQ(s->Pop(), 0);
  EXPECT_EQ(s->Top(), 0);
  // Limits after each growth: 0 -> 8 -> 16 -> ... -> 8192 -> 16380.
  const uint16_t expected[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16380};
  size_t step = 0;
  for (int i = 1; i <= 16380; ++i) {
    // Growth happens inside Push, when the stack is full: push 1 takes the limit from 0 to 8. The
    // last step stops at 16380 instead of doubling 8192 to 16384.
    const uint16_t before = s->Limit();
    ASSERT_TRUE(s->Push(i));
    if (s->Limit() != before) {
      ASSERT_LT(step, std::size(expected));
      EXPECT_EQ(s->Limit(), expected[step++]) << "push " << i;
    }
    if (i == 9) {
      EXPECT_EQ(s->Limit(), 16);  // the ninth value grows 8 to 16
    }
  }
  EXPECT_EQ(step, std::size(expected));
  EXPECT_EQ(s->Count(), 16380);
  EXPECT_FALSE(s->Push(99999));
  EXPECT_EQ(s->Count(), 16380);
  // Taking the status also clears it, so the second call gives 0.
  EXPECT_EQ(s->TakeStatus(), 8501);
  EXPECT_EQ(s->TakeStatus(), 0);
  EXPECT_EQ(s->Top(), 16380);
  for (int i = 16380; i >= 1; --i)
    ASSERT_EQ(s->Pop(), i);
  EXPECT_EQ(s->Count(), 0);
  EXPECT_EQ(s->Pop(), 0);
  s->SetStatus(8);
  EXPECT_EQ(s->TakeStatus(), 8);

  // Growth from a small odd limit doubles, and keeps the entries.
  auto t = zev::PointerStack::Create(3);
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(t->Push(i * 10));
  EXPECT_EQ(t->Limit(), 6);
  EXPECT_EQ(t->Pop(), 40);
  EXPECT_EQ(t->Pop(), 30);
  EXPECT_EQ(t->Pop(), 20);
  EXPECT_EQ(t->Pop(), 10);
}

TEST(GetFreeMemory, ZeroFilledAndFreeClearsPointer) {
  // A non-null junk value shows that GetMemory really stores a new pointer.
  void *p = reinterpret_cast<void *>(0x1);
  ASSERT_TRUE(zev::GetMemory(p, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(static_cast<unsigned char *>(p)[i], 0);
  zev::FreeMemory(p);
  EXPECT_EQ(p, nullptr);
  zev::FreeMemory(p);  // null: nothing
  EXPECT_EQ(p, nullptr);
  ASSERT_TRUE(zev::GetMemory(p, 0));
  // A zero-byte request still yields a pointer that has to be freed.
  EXPECT_NE(p, nullptr);
  zev::FreeMemory(p);
}

}  // namespace
