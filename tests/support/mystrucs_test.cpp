// Tests of the checked allocators, the allocation seam, the vectors, tables, number texts and
// the cursor readers.
#include "support/mystrucs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "memprobe.h"
#include "support/memstat.h"
#include "support/ptrarith.h"
#include "support/seams.h"
#include "testhooks.h"

namespace tabulor {
namespace {

using testutil::TMemAvail;
using testutil::TSeam;

// T{} is 0 for numbers and the empty text for strings. An empty block passes as well, so a test
// that needs elements checks BlockCount too.
template <typename T>
bool AllZero(const TBlock<T>& P) {
  for (int64_t I = 0; I < BlockCount(P); ++I) {
    if (P[I] != T{}) return false;
  }
  return true;
}

// ---- Cursor readers ----

TEST(NextLong, ReadsLittleEndianWithoutAlignment) {
  // The leading byte shifts the values one byte off the start of the array. 78 56 34 12 reads as
  // 0x12345678, and four bytes of FF as -1.
  const uint8_t Bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* Cur = Bytes + 1;
  EXPECT_EQ(0x12345678, NextLong(Cur));
  EXPECT_EQ(-1, NextLong(Cur));
  EXPECT_EQ(Bytes + 9, Cur);
}

TEST(NextInt64, ReadsLittleEndianWithoutAlignment) {
  // 0x81 is the highest byte of the first value and sets its sign, so a reader that joined the
  // bytes wrongly in 64 bits would show. The second value starts at 1 + 8 = 9.
  const uint8_t Bytes[] = {0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81,
                           0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* Cur = Bytes + 1;
  EXPECT_EQ(static_cast<int64_t>(0x8102030405060708ull), NextInt64(Cur));
  EXPECT_EQ(-2, NextInt64(Cur));
  EXPECT_EQ(Bytes + 17, Cur);
  EXPECT_EQ(-2, PeekInt64(Bytes + 9));
}

TEST(NextBool, TrueForEveryNonZeroValue) {
  struct TCase {
    const char* Name;
    uint8_t Bytes[4];
    bool Expected;
  };
  // The last two rows have a zero low byte: a reader that looked at the first byte alone would
  // call them false. Four bytes are consumed whatever the result.
  const TCase Cases[] = {
      {"zero", {0, 0, 0, 0}, false},
      {"one", {1, 0, 0, 0}, true},
      {"minus one", {0xFF, 0xFF, 0xFF, 0xFF}, true},
      {"high byte only", {0, 0, 0, 0x80}, true},
      {"second byte only", {0, 1, 0, 0}, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const uint8_t* Cur = Case.Bytes;
    EXPECT_EQ(Case.Expected, NextBool(Cur));
    EXPECT_EQ(Case.Bytes + 4, Cur);
  }
}

TEST(NextSingle, ReadsIeeeBitsLittleEndian) {
  // 1.5f is 0x3FC00000, -2.0f is 0xC0000000.
  const uint8_t Bytes[] = {0x55, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0};
  const uint8_t* Cur = Bytes + 1;
  // Both values are exact in binary and the bits are taken over unchanged, so they can be compared
  // without a tolerance.
  EXPECT_EQ(1.5f, NextSingle(Cur));
  EXPECT_EQ(-2.0f, NextSingle(Cur));
  EXPECT_EQ(Bytes + 9, Cur);
  EXPECT_EQ(1.5f, PeekSingle(Bytes + 1));
}

TEST(NextDouble, ReadsIeeeBitsLittleEndian) {
  // 0.1 is 0x3FB999999999999A.
  const uint8_t Bytes[] = {0x11, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F};
  const uint8_t* Cur = Bytes + 1;
  // 0.1 has no exact binary form, but the bytes are those of the double nearest to it, which is
  // also what the literal gives.
  EXPECT_EQ(0.1, NextDouble(Cur));
  EXPECT_EQ(Bytes + 9, Cur);
}

TEST(NextByte, ReadsOneByteAndMoves) {
  const uint8_t Bytes[] = {0x01, 0xFE};
  const uint8_t* Cur = Bytes;
  EXPECT_EQ(1, NextByte(Cur));
  // The byte is read as unsigned: 0xFE gives 254, not -2.
  EXPECT_EQ(0xFE, NextByte(Cur));
  EXPECT_EQ(Bytes + 2, Cur);
}

TEST(IncPtr, MovesTheCursorOnlyAndPtrPlusNot) {
  const uint8_t Bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t* Cur = Bytes;
  IncPtr(Cur, 3);
  EXPECT_EQ(Bytes + 3, Cur);
  EXPECT_EQ(Bytes + 7, PtrPlus(Cur, 4));
  EXPECT_EQ(Bytes + 3, Cur);
  // The cursor stands on the byte 4, so 4, 5, 6, 7 read as 0x07060504. Peeking leaves it there for
  // the unsigned read that follows.
  EXPECT_EQ(0x07060504, PeekLong(Cur));
  EXPECT_EQ(0x07060504u, PeekU32(Cur));
}

// ---- Checked memory ----

TEST(SafeGetMem, SizeZeroSucceedsWithoutABlock) {
  TBlock<uint8_t> P;
  // Starting from an old text shows that a success clears the message, not just that it adds none.
  std::string ErrMsg = "stale";
  // An empty block is not a sign of failure here: a caller has to go by the result.
  EXPECT_TRUE(SafeGetMem(P, 0, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_FALSE(P);
  EXPECT_TRUE(SafeFreeMem(P, 0, ErrMsg));
  EXPECT_FALSE(P);
}

TEST(SafeGetMem, GivesZeroFilledBlocksNeverShorterThanAsked) {
  struct TCase {
    const char* Name;
    int64_t Bytes;
    // Elements the block must hold, which is Bytes rounded up to whole int32_t: 5 bytes give 2
    // elements, and 3 MiB plus one byte give 786433.
    int64_t Count;
  };
  // The last two come from the mapped, huge-page path.
  const TCase Cases[] = {{"one byte", 1, 1},
                         {"five bytes", 5, 2},
                         {"whole elements", 4000, 1000},
                         {"large block", (int64_t{3} << 20) + 1, (int64_t{3} << 18) + 1},
                         {"exactly two MiB", int64_t{2} << 20, int64_t{1} << 19}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBlock<int32_t> P;
    std::string ErrMsg;
    ASSERT_TRUE(SafeGetMem(P, Case.Bytes, ErrMsg));
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.Count, BlockCount(P));
    EXPECT_TRUE(AllZero(P));
    P[Case.Count - 1] = 7;  // the last element is writable
    EXPECT_TRUE(SafeFreeMem(P, Case.Bytes, ErrMsg));
    EXPECT_FALSE(P);
  }
}

TEST(SafeGetMem, EveryFailureWithItsTrail) {
  struct TCase {
    const char* Name;
    bool Occupied;
    int64_t Bytes;
    int64_t FailAt;
    const char* Expected;
  };
  // The pointer is checked before the size, so a block in use is refused even for size 0, which
  // would succeed with an empty pointer.
  const TCase Cases[] = {
      {"pointer in use", true, 8, 0, "pointer should be nil [SafeGetMem]"},
      {"pointer in use, size 0", true, 0, 0, "pointer should be nil [SafeGetMem]"},
      {"negative size", false, -1, 0, "Size<0 [SafeGetMem]"},
      {"no memory (seam)", false, 8, 1, "Out of Memory [SafeGetMem]"},
      {"no memory (system)", false, std::numeric_limits<int64_t>::max(), 0,
       "Out of Memory [SafeGetMem]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBlock<int32_t> P;
    std::string ErrMsg;
    if (Case.Occupied) {
      ASSERT_TRUE(SafeGetMem(P, 4, ErrMsg));
    }
    // The seam goes up after the set-up block, so FailAt 1 means the call under test. With 0 no
    // allocation is made to fail.
    TSeam Seam(Case.FailAt);
    EXPECT_FALSE(SafeGetMem(P, Case.Bytes, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    // This holds for the occupied pointer too: the refused call releases the block it finds, and
    // its contents are lost to the caller.
    EXPECT_FALSE(P);
  }
}

TEST(SafeGetMem2, SizeIsTheProductIn64Bits) {
  struct TCase {
    const char* Name;
    int32_t Count;
    int32_t ElemSize;
    bool Ok;
    int64_t Elems;
    const char* Expected;
  };
  // 2000000000 times 2000000000 is 4 * 10^18, which 64 bits hold and 32 would wrap, so the request
  // fails for want of memory. -1 times -4 gives 4 bytes, which is one element.
  const TCase Cases[] = {
      {"plain", 3, 4, true, 3, ""},
      {"both negative make a positive size", -1, -4, true, 1, ""},
      {"negative count", -1, 4, false, 0, "Size<0 [SafeGetMem2]"},
      {"zero count", 0, 4, true, 0, ""},
      {"product beyond 32 bits", 2000000000, 2000000000, false, 0, "Out of Memory [SafeGetMem2]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBlock<int32_t> P;
    std::string ErrMsg;
    EXPECT_EQ(Case.Ok, SafeGetMem2(P, Case.Count, Case.ElemSize, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_EQ(Case.Elems, BlockCount(P));
  }
  TBlock<int32_t> P;
  std::string ErrMsg;
  ASSERT_TRUE(SafeGetMem2(P, 2, 4, ErrMsg));
  // The same request again meets the block of the first one. It is refused and P ends up empty, as
  // with SafeGetMem.
  EXPECT_FALSE(SafeGetMem2(P, 2, 4, ErrMsg));
  EXPECT_EQ("pointer should be nil [SafeGetMem2]", ErrMsg);
  EXPECT_FALSE(P);
}

TEST(SafeGetMem, StringSlotsAreEmptyAndReleasedWithTheirText) {
  TBlock<std::string> P;
  std::string ErrMsg;
  // The element size must be that of std::string, so that the bytes asked for come to three slots.
  ASSERT_TRUE(SafeGetMem2(P, 3, static_cast<int32_t>(sizeof(std::string)), ErrMsg));
  ASSERT_EQ(3, BlockCount(P));
  EXPECT_TRUE(AllZero(P));
  P[1] = std::string(1000, 'x');  // a heap string: the leak check sees it if it is not destroyed
  EXPECT_TRUE(SafeFreeMem2(P, 3, static_cast<int32_t>(sizeof(std::string)), ErrMsg));
  EXPECT_FALSE(P);
}

// ---- The run's account ----

constexpr int64_t kMB = int64_t{1} << 20;
constexpr int64_t kPageKB = 4;
// A huge page holds 2048 / 4 = 512 pages of the normal size. That is the number of values at which
// the cases below turn from normal pages to a huge one.
constexpr int64_t kHugeKB = 2048;

// Every checked block is on the account while it lives, by its size when made; moving it moves
// its charge, releasing it takes the charge off.
TEST(HeldKB, ChargesEveryBlockByItsSizeUntilItGoes) {
  // Other blocks in the process may be on the account already, so every figure below is taken
  // relative to this one.
  const int64_t Before = HeldKB();
  std::string ErrMsg;
  TBlock<uint8_t> Large;
  // 10 MB are 10240 KB, and the one byte more takes a whole page: 10244 KB in all.
  ASSERT_TRUE(SafeGetMem(Large, 10 * kMB + 1, ErrMsg)) << ErrMsg;
  EXPECT_EQ(Before + 10 * 1024 + kPageKB, HeldKB());  // whole pages of the normal size
  TBlock<uint8_t> Small;
  ASSERT_TRUE(SafeGetMem(Small, 1000, ErrMsg)) << ErrMsg;
  // The charge of a small block is not fixed to the KB here, just bounded: 1000 bytes must add at
  // least 1.
  const int64_t WithSmall = HeldKB();
  EXPECT_GE(WithSmall, Before + 10 * 1024 + kPageKB + 1);
  // Neither the move into a new block nor the move back may change the sum. A charge that was
  // copied would count the 10 MB twice, and one that was dropped would lose them.
  TBlock<uint8_t> Moved = std::move(Large);
  EXPECT_EQ(WithSmall, HeldKB());
  Large = std::move(Moved);
  EXPECT_EQ(WithSmall, HeldKB());
  Large.reset();
  Small.reset();
  EXPECT_EQ(Before, HeldKB());
  {
    // A charge without a block: 5 MB put 5120 KB on the account until the scope ends.
    const TMemCharge Input(5 * kMB);
    EXPECT_EQ(Before + 5 * 1024, HeldKB());
  }
  EXPECT_EQ(Before, HeldKB());
}

// The memory checks take a new block's need from what the machine's figure leaves after the
// account, and the refusals say what was left.
TEST(MemLeftKB, TheChecksSeeWhatTheRunHolds) {
  std::string ErrMsg;
  const int64_t Before = HeldKB();
  // The figure is set 20 MB above what is held already, so exactly 20480 KB are left.
  TMemAvail Mem(static_cast<int32_t>(Before + 20 * 1024));
  EXPECT_EQ(20 * 1024, MemLeftKB());
  TBlock<uint8_t> Held;
  ASSERT_TRUE(SafeGetMem(Held, 12 * kMB, ErrMsg)) << ErrMsg;
  EXPECT_EQ(8 * 1024, MemLeftKB());
  TLongVec V;
  // 2359296 entries of 4 bytes need 9 MB and 8 MB are left. The 7 MB request below fits, and the 9
  // MB one does too once both blocks are gone and 20 MB are free again.
  EXPECT_FALSE(AllocLongVec(V, static_cast<int32_t>(9 * kMB / 4), ErrMsg));
  EXPECT_EQ("Not enough memory for vector length 2359296", ErrMsg);
  ASSERT_TRUE(AllocLongVec(V, static_cast<int32_t>(7 * kMB / 4), ErrMsg)) << ErrMsg;
  V.reset();
  Held.reset();
  ASSERT_TRUE(AllocLongVec(V, static_cast<int32_t>(9 * kMB / 4), ErrMsg)) << ErrMsg;
}

// Without a limit on the address space, the physical memory less what the run holds decides.
TEST(MemLeftKB, IsTheMachinesFigureLessTheAccount) {
  const int64_t Before = MemLeftKB();
  std::string ErrMsg;
  TBlock<uint8_t> Held;
  ASSERT_TRUE(SafeGetMem(Held, 64 * kMB, ErrMsg)) << ErrMsg;
  const TDataMemKB F = DataMemKB();
  // The account comes off the physical figure alone. The free address space already lacks the
  // blocks that are mapped, so taking them off again would count them twice.
  EXPECT_EQ(std::min(F.PhysKB - HeldKB(), F.VirtKB), MemLeftKB());
  // Where the address space is the smaller figure, the drop need not be exactly the size of the
  // block.
  if (F.PhysKB < F.VirtKB) {
    EXPECT_EQ(Before - 64 * 1024, MemLeftKB());
  }
}

// One run of elements of a fill, from element Idx on.
struct TRunOf {
  int64_t Idx;
  int64_t Count;
};

// Count runs of Len elements, Step apart, from First on.
std::vector<TRunOf> Runs(int64_t First, int64_t Count, int64_t Len, int64_t Step) {
  std::vector<TRunOf> R;
  // Step may be negative: from 511 * 1024 with a step of -1024, the 512th run starts at element 0.
  for (int64_t K = 0; K < Count; ++K) R.push_back({First + K * Step, Len});
  return R;
}

// A block charged as it fills costs the pages its fills touch, each once: a page of the normal
// size for each page that values reach and a table page for each huge page they reach, or a huge
// page where the values of one fill fill at least half of one and bring at least one value per
// page of the normal size.
TEST(TBlockFill, ChargesThePagesThatValuesReachAndAsksForHugePagesWhereTheyAreDense) {
  constexpr int64_t kPerPage = 1024;            // singles in a page of the normal size
  constexpr int64_t kPerHuge = 512 * kPerPage;  // in a huge page
  struct TCase {
    const char* Name;
    // The inner lists are committed one after the other. Pages and table pages already paid for by
    // an earlier fill cost nothing more: four fills of 64 pages in one huge page come to 256 * 4 +
    // 4 = 1028 KB.
    std::vector<std::vector<TRunOf>> Fills;  // one TBlockFill each, in turn
    // One value costs its page and a table page, 4 + 4 = 8 KB. 300 values a page apart cost 300 *
    // 4 + 4 = 1204 KB, while 512 of them reach the bound and cost one huge page, 2048 KB.
    int64_t ChargedKB;
    // One character for each huge page of the 16 MB block, 'H' where huge pages are asked for and
    // '.' where not.
    std::string Huge;  // the first eight huge pages
  };
  // A dense run that goes on into the next huge page makes that one huge as well, even if it fills
  // just a quarter of it. The quarter where such a run begins stays on normal pages, 128 * 4 + 4 =
  // 516 KB. A run with a quarter on either side of a boundary is dense in neither page and costs
  // 256 * 4 + 2 * 4 = 1032 KB.
  const TCase Cases[] = {
      {"one value", {{{5, 1}}}, kPageKB + kPageKB, "........"},
      {"two values on one page", {{{5, 1}, {900, 1}}}, 2 * kPageKB, "........"},
      {"the same value in two fills", {{{5, 1}}, {{5, 1}}}, 2 * kPageKB, "........"},
      {"one value in each of two huge pages", {{{0, 1}, {kPerHuge, 1}}}, 4 * kPageKB, "........"},
      {"512 values 2 KB long in one page", {{{0, 512}}}, 2 * kPageKB, "........"},
      {"300 values a page apart", {Runs(0, 300, 1, kPerPage)}, 300 * kPageKB + kPageKB, "........"},
      {"512 values a page apart", {Runs(0, 512, 1, kPerPage)}, kHugeKB, "H......."},
      {"the same, in descending order",
       {Runs(511 * kPerPage, 512, 1, -kPerPage)},
       kHugeKB,
       "H......."},
      {"512 values turning back and forth between two pages",
       {[] {
         // 512 values, as many as a huge page has normal pages, but all on pages 0 and 5. The
         // number of values alone must not bring a huge page, and going back to a page must not
         // charge it again: 2 * 4 + 4 = 12 KB.
         std::vector<TRunOf> R;
         for (int64_t K = 0; K < 256; ++K) {
           R.push_back({K, 1});
           R.push_back({5 * kPerPage + K, 1});
         }
         return R;
       }()},
       2 * kPageKB + kPageKB,
       "........"},
      {"half a huge page, dense", {{{kPerHuge, kPerHuge / 2}}}, kHugeKB, ".H......"},
      {"a dense run of 2.5 huge pages goes on into the third",
       {{{0, 2 * kPerHuge + kPerHuge / 4}}},
       3 * kHugeKB,
       "HHH....."},
      {"a dense run of 1.5 huge pages from the middle of one",
       {{{kPerHuge / 2 + kPerHuge / 4, kPerHuge + kPerHuge / 2}}},
       512 * kPageKB / 4 + kPageKB + 2 * kHugeKB,
       ".HH....."},
      {"a dense run of a huge page that straddles two",
       {{{kPerHuge / 2 + kPerHuge / 4, kPerHuge / 2}}},
       512 * kPageKB / 2 + 2 * kPageKB,
       "........"},
      {"a dense stretch of short runs",
       {Runs(0, 1536, kPerHuge / 1024, kPerHuge / 1024)},
       kHugeKB * 2,
       "HH......"},
      {"a 2 KB run every 2 MB", {Runs(0, 8, 512, kPerHuge)}, 8 * 2 * kPageKB, "........"},
      {"a value a page apart in each of four fills",
       {Runs(0, 64, 1, kPerPage), Runs(64 * kPerPage, 64, 1, kPerPage),
        Runs(128 * kPerPage, 64, 1, kPerPage), Runs(192 * kPerPage, 64, 1, kPerPage)},
       256 * kPageKB + kPageKB,
       "........"},
  };
  std::string ErrMsg;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBlock<float> P;
    ASSERT_TRUE(SafeGetMem(P, 16 * kMB, ErrMsg)) << ErrMsg;
    // From here on the block is charged for what its fills reach instead of for its 16 MB. The
    // starting figure is read after this call, so that the difference is the cost of the fills
    // alone.
    ChargeAsFilled(P);
    const int64_t Before = HeldKB();
    for (const std::vector<TRunOf>& One : Case.Fills) {
      // Run announces a range and Commit settles the charge and the advice for the whole fill. The
      // values are written after that, because a fill can still be refused at Commit and because
      // the advice takes effect when a page is first touched.
      TBlockFill Fill(P);
      for (const TRunOf& R : One) Fill.Run(R.Idx, R.Count);
      EXPECT_TRUE(Fill.Commit());
      for (const TRunOf& R : One) {
        for (int64_t I = 0; I < R.Count; ++I) P[R.Idx + I] = 1.0f;
      }
    }
    EXPECT_EQ(Case.ChargedKB, HeldKB() - Before);
    // The charge is checked on every system, the page map just where huge pages can be observed.
    if (memprobe::HugePagesKnown()) {
      EXPECT_EQ(Case.Huge, memprobe::HugeMap(P.get(), 16 * kMB));
    }
    const int64_t Held = HeldKB();
    P.reset();
    EXPECT_GT(Held - HeldKB(), Case.ChargedKB);  // the map goes too
  }
}

// A block that is not charged as it fills (below a huge page, or never handed over) keeps its
// size as its charge; its fills only ask for huge pages.
TEST(TBlockFill, ABlockChargedByItsSizeCostsNoMore) {
  std::string ErrMsg;
  // The two sizes stand for the two ways to stay charged by size: 1 MB is handed over but too
  // small, and 16 MB is large enough but not handed over.
  for (const int64_t Bytes : {kMB, 16 * kMB}) {
    SCOPED_TRACE(Bytes);
    TBlock<float> P;
    ASSERT_TRUE(SafeGetMem(P, Bytes, ErrMsg)) << ErrMsg;
    if (Bytes < 2 * kMB) ChargeAsFilled(P);
    const int64_t Before = HeldKB();
    TBlockFill Fill(P);
    Fill.Run(0, BlockCount(P));
    EXPECT_TRUE(Fill.Commit());
    EXPECT_EQ(Before, HeldKB());
    if (Bytes >= 2 * kMB && memprobe::HugePagesKnown()) {
      EXPECT_EQ("HHHHHHHH", memprobe::HugeMap(P.get(), static_cast<size_t>(Bytes)));
    }
  }
}

// A fill that would make the run hold more than the machine's figure is refused before anything
// lands; RoomKB is what the account left for the block.
TEST(TBlockFill, RefusesAFillThatPassesTheFigure) {
  std::string ErrMsg;
  TMemAvail Mem(static_cast<int32_t>(HeldKB() + 3000));
  TBlock<float> P;
  // The block is far larger than the 3000 KB left, and still it is made: SafeGetMem does not
  // compare its size with the figure. The limit is applied when the fills are committed.
  ASSERT_TRUE(SafeGetMem(P, 64 * kMB, ErrMsg)) << ErrMsg;
  ChargeAsFilled(P);
  // The first fill needs 2048 KB, so the test makes sure that there is room for it.
  ASSERT_GT(MemLeftKB(), 2048);
  TBlockFill First(P);
  First.Run(0, 512 * 1024);  // a huge page
  EXPECT_TRUE(First.Commit());
  TBlockFill Second(P);
  // 300 pages from byte 32 MB on need 300 * 4 + 4 = 1204 KB, but after the first fill fewer than
  // 1000 of the 3000 KB are left.
  for (int64_t K = 0; K < 300; ++K) Second.Run(8 * 1024 * 1024 + K * 1024, 1);
  EXPECT_FALSE(Second.Commit());
  EXPECT_TRUE(HoldsTooMuch());
  // The room is that of the whole block, what First took included, so it comes near 3000 KB and
  // not near the rest that Second found.
  EXPECT_NEAR(3000, Second.RoomKB(), 1);
  // HoldsTooMuch stays set after the refusal, until the block is released.
  P.reset();
  EXPECT_FALSE(HoldsTooMuch());
}

// Values at places not known beforehand touch every page of the normal size when there are at
// least as many as pages: only then are huge pages asked for.
TEST(AdviseScatteredFill, HugePagesWhereThereIsAValueForEveryPage) {
  TBlock<float> P;
  std::string ErrMsg;
  ASSERT_TRUE(SafeGetMem(P, 16 * kMB, ErrMsg));
  if (!memprobe::HugePagesKnown()) GTEST_SKIP() << "no transparent huge pages here";
  const int64_t Have = BlockCount(P);
  struct TCase {
    const char* Name;
    int64_t Idx;
    int64_t Count;
    int64_t Values;
  };
  // kMB counts elements here: 1048576 singles are 4 MB or 1024 pages, so 1023 values are one too
  // few. Ranges that leave the block are ignored whole, not cut to fit.
  const TCase Ignored[] = {
      {"before the block", -1, kMB, kMB},
      {"past its end", Have - 1, 2, kMB},
      {"after its end", Have + 1, 1, kMB},
      {"no elements", 0, 0, kMB},
      {"no values", 0, kMB, 0},
      {"too few values", 0, kMB, 1023},
  };
  for (const TCase& Case : Ignored) {
    SCOPED_TRACE(Case.Name);
    AdviseScatteredFill(P, Case.Idx, Case.Count, Case.Values);
    // All the cases work on the same block, so advice given by an earlier one would still show
    // here.
    EXPECT_EQ("........", memprobe::HugeMap(P.get(), 16 * kMB));
  }
  // Elements 1M to 2M are bytes 4 MB to 8 MB.
  AdviseScatteredFill(P, kMB, kMB, 1024);
  EXPECT_EQ("..HH....", memprobe::HugeMap(P.get(), 16 * kMB));
  // Advice must not change what the block holds.
  EXPECT_TRUE(AllZero(P));

  TPStrVec Strings;
  // 200001 string slots take several MB, so the vector is large enough for huge pages.
  ASSERT_TRUE(AllocPStrVec(Strings, 200000, ErrMsg)) << ErrMsg;
  const auto* Slots = reinterpret_cast<const uint8_t*>(Strings.get());
  // "hg" is the mark that the kernel shows on a mapping for which huge pages were asked.
  EXPECT_TRUE(memprobe::HasFlag(memprobe::VmFlagsAt(Slots), "hg"));
  EXPECT_TRUE(Strings[200000].empty());
}

// The heap that longer strings take is charged with their vector; past the machine's figure the
// vector is refused as AllocPStrVec refuses it.
TEST(ChargeStringHeap, ChargesLongStringsAndRefusesPastTheFigure) {
  std::string ErrMsg;
  TPStrVec P;
  ASSERT_TRUE(AllocPStrVec(P, 1000, ErrMsg)) << ErrMsg;
  const int64_t Before = HeldKB();
  // Five characters fit inside the string object itself. They take no heap, so the account must
  // not move.
  for (int32_t I = 0; I <= 1000; ++I) P[I] = "short";
  EXPECT_TRUE(ChargeStringHeap(P, 1000, ErrMsg));
  EXPECT_EQ(Before, HeldKB());
  for (int32_t I = 0; I <= 1000; ++I) P[I] = std::string(1000, 'x');
  EXPECT_TRUE(ChargeStringHeap(P, 1000, ErrMsg));
  // The 1001 strings hold about 977 KB of characters. The bound of 1000 shows that what the heap
  // adds to each string is charged as well.
  EXPECT_GE(HeldKB() - Before, 1000);
  {
    // 500 KB are enough for the 1001 empty slots of the next vector, so its allocation passes, but
    // not for the 977 KB of text that then goes into them.
    TMemAvail Mem(static_cast<int32_t>(HeldKB() + 500));
    (void)MemLeftKB();
    TPStrVec Q;
    ASSERT_TRUE(AllocPStrVec(Q, 1000, ErrMsg)) << ErrMsg;
    for (int32_t I = 0; I <= 1000; ++I) Q[I] = std::string(1000, 'y');
    EXPECT_FALSE(ChargeStringHeap(Q, 1000, ErrMsg));
    EXPECT_EQ("Not enough memory for vector length 1000 [AllocPStrVec]", ErrMsg);
    TPStrVec Copy;
    int32_t MaxLen = 0;
    // A copy needs the heap for its strings a second time, so it meets the same limit. The failure
    // leaves no half-made copy behind.
    EXPECT_FALSE(DupePStrVec(P, Copy, MaxLen, 1000, ErrMsg));
    EXPECT_EQ("Not enough memory for vector length 1000 [AllocPStrVec] [DupePStrVec]", ErrMsg);
    EXPECT_FALSE(Copy);
  }
  const int64_t WithLong = HeldKB();
  P.reset();
  // Releasing the vector takes the charge of its strings off too, not just that of its slots.
  EXPECT_GE(WithLong - HeldKB(), 1000);
  (void)MemLeftKB();
}

TEST(SafeFreeMem, AlwaysSucceedsAndEmpties) {
  TBlock<uint8_t> P;
  std::string ErrMsg = "stale";
  EXPECT_TRUE(SafeFreeMem(P, 10, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  ASSERT_TRUE(SafeGetMem(P, 10, ErrMsg));
  EXPECT_TRUE(SafeFreeMem(P, 0, ErrMsg));  // the size does not keep the block alive
  EXPECT_FALSE(P);
  ASSERT_TRUE(SafeGetMem(P, 10, ErrMsg));
  ErrMsg = "stale";
  // -1 times 4 is a size that SafeGetMem2 would refuse. The release does not look at it.
  EXPECT_TRUE(SafeFreeMem2(P, -1, 4, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_FALSE(P);
}

TEST(SafeGetRec, MakesAValueInitialisedRecord) {
  struct TRec {
    int32_t A;
    double B;
    std::string S;
  };
  std::unique_ptr<TRec> P;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(SafeGetRec(P, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  ASSERT_TRUE(P);
  EXPECT_EQ(0, P->A);
  EXPECT_EQ(0.0, P->B);
  EXPECT_EQ("", P->S);

  // P still holds the record from above. The call refuses it and releases it, as the block
  // allocators do.
  EXPECT_FALSE(SafeGetRec(P, ErrMsg));
  EXPECT_EQ("pointer should be nil [SafeGetMem]", ErrMsg);
  EXPECT_FALSE(P);

  // P is empty by now, so the refusal comes from the seam and not from the pointer check. The
  // message names SafeGetMem, although SafeGetRec was called.
  TSeam Seam(1);
  EXPECT_FALSE(SafeGetRec(P, ErrMsg));
  EXPECT_EQ("Out of Memory [SafeGetMem]", ErrMsg);
  EXPECT_FALSE(P);
}

TEST(SetAllocFailAt, FailsExactlyTheChosenCheckedAllocation) {
  // The count runs over blocks and records together: A is 1, R is 2, C is 3 and fails, D is 4. The
  // size 0 request takes no number.
  TSeam Seam(3);
  std::string ErrMsg;
  TBlock<int32_t> A;
  TBlock<int32_t> B;
  std::unique_ptr<int32_t> R;
  TBlock<int32_t> C;
  TBlock<int32_t> D;
  TBlock<int32_t> Zero;
  EXPECT_TRUE(SafeGetMem(A, 4, ErrMsg));
  EXPECT_TRUE(SafeGetMem(Zero, 0, ErrMsg));  // takes nothing, counts nothing
  EXPECT_TRUE(SafeGetRec(R, ErrMsg));
  EXPECT_EQ(2, CheckedAllocations());
  EXPECT_FALSE(SafeGetMem2(C, 1, 4, ErrMsg));
  EXPECT_EQ("Out of Memory [SafeGetMem2]", ErrMsg);
  EXPECT_TRUE(SafeGetMem(D, 4, ErrMsg));  // only the chosen one fails
  // The failed request is counted too, so the numbers of later allocations do not depend on
  // whether one was refused.
  EXPECT_EQ(4, CheckedAllocations());

  // Setting 0 switches the failure off and starts the count again.
  SetAllocFailAt(0);
  EXPECT_EQ(0, CheckedAllocations());
  EXPECT_TRUE(SafeGetMem(B, 4, ErrMsg));
  EXPECT_EQ(1, CheckedAllocations());
}

TEST(IsNilPtr, FaultOnlyForAnEmptyPointer) {
  TBlock<int32_t> Empty;
  TBlock<int32_t> Full;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(SafeGetMem(Full, 4, ErrMsg));
  // For both checks true means that the fault is there, the reverse of the allocators, where true
  // means success.
  EXPECT_TRUE(IsNilPtr(Empty, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer", ErrMsg);
  EXPECT_FALSE(IsNilPtr(Full, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_TRUE(NotNilPtr(Full, ErrMsg));
  EXPECT_EQ("Expected Nil Pointer", ErrMsg);
  EXPECT_TRUE(Full);  // unchanged
  EXPECT_FALSE(NotNilPtr(Empty, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  // The check takes a plain pointer as well as a block.
  const int32_t* Raw = nullptr;
  EXPECT_TRUE(IsNilPtr(Raw, ErrMsg));
}

TEST(NElmTooBig, FaultOnlyAboveTheLimit) {
  struct TCase {
    const char* Name;
    int32_t N;
    int32_t Max;
    const char* MaxName;
    bool Fault;
    const char* Expected;
  };
  // The limit itself is allowed, and the compare is signed: -1 is above -2. A negative count
  // passes this check, so the allocators have to catch it by its size later.
  const TCase Cases[] = {
      {"one above", 268435455, 268435454, "MaxPtr", true, "NElm(268435455)>MaxPtr(268435454)"},
      {"at the limit", 268435454, 268435454, "MaxPtr", false, ""},
      {"negative", -5, 268435454, "MaxPtr", false, ""},
      {"lowest against negative", -1, -2, "MaxX", true, "NElm(-1)>MaxX(-2)"},
      {"largest", 2147483647, 0, "MaxCol", true, "NElm(2147483647)>MaxCol(0)"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string ErrMsg = "stale";
    EXPECT_EQ(Case.Fault, NElmTooBig(Case.N, Case.Max, Case.MaxName, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
  }
}

// ---- Vectors ----

TEST(AllocLongVec, MakesNZeroEntries) {
  TLongVec P;
  std::string ErrMsg = "stale";
  // AllocLongVec takes the number of entries, unlike the other vector routines below, which take
  // the highest index.
  ASSERT_TRUE(AllocLongVec(P, 5, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(5, BlockCount(P));
  EXPECT_TRUE(AllZero(P));
  EXPECT_TRUE(FreeLongVec(P, 5, ErrMsg));
  EXPECT_FALSE(P);
  // Zero entries are a success that leaves P empty, as with SafeGetMem.
  ASSERT_TRUE(AllocLongVec(P, 0, ErrMsg));
  EXPECT_FALSE(P);
  EXPECT_TRUE(FreeLongVec(P, 0, ErrMsg));
}

// The failures of the vector routines, each with its whole message; MemKB limits the memory that
// data may use (std::nullopt: the machine's), FailAt sets the allocation seam.
struct TVecCase {
  const char* Name;
  int32_t N;
  std::optional<int32_t> MemKB;
  int64_t FailAt;
  const char* Expected;
};

// Runs the failing cases for any vector type. Alloc makes its own vector, returns the result of
// the call and tells through Empty whether the vector stayed without a block.
template <typename TAlloc>
void RunVecCases(const std::vector<TVecCase>& Cases, TAlloc Alloc) {
  for (const TVecCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMemAvail Mem(Case.MemKB);
    TSeam Seam(Case.FailAt);
    std::string ErrMsg;
    // It starts as false, so an Alloc that forgets to set it fails the check below.
    bool Empty = false;
    EXPECT_FALSE(Alloc(Case.N, ErrMsg, Empty));
    EXPECT_EQ(Case.Expected, ErrMsg);
    EXPECT_TRUE(Empty);
  }
}

TEST(AllocLongVec, EveryFailureWithItsTrail) {
  // The checks speak in this order: the limit on the count, the memory, then the size. 1000
  // entries are 4000 bytes or 3 KB against 2. AllocLongVec adds no name of its own to the trail.
  RunVecCases(
      {
          {"too many", 268435455, std::nullopt, 0, "NElm(268435455)>MaxLongInt(268435454)"},
          {"memory check", 1000, 2, 0, "Not enough memory for vector length 1000"},
          {"negative", -1, std::nullopt, 0, "Size<0 [SafeGetMem]"},
          {"no memory", 3, std::nullopt, 1, "Out of Memory [SafeGetMem]"},
      },
      [](int32_t N, std::string& ErrMsg, bool& Empty) {
        TLongVec P;
        const bool Ok = AllocLongVec(P, N, ErrMsg);
        Empty = !P;
        return Ok;
      });
}

TEST(AllocLongVec, MemoryCheckComparesWholeKB) {
  // The need is cut to whole KB before it is compared, and a need equal to the limit passes.
  TMemAvail Mem(3);
  TLongVec P;
  std::string ErrMsg;
  EXPECT_TRUE(AllocLongVec(P, 1023, ErrMsg));  // 4092 bytes: 3 KB
  TLongVec Q;
  EXPECT_FALSE(AllocLongVec(Q, 1024, ErrMsg));  // 4096 bytes: 4 KB
  EXPECT_EQ("Not enough memory for vector length 1024", ErrMsg);
}

TEST(AllocSingleVec, MakesIndicesZeroToN) {
  TSingleVec P;
  std::string ErrMsg = "stale";
  // The highest index is given, so 4 makes five entries, 0 to 4.
  ASSERT_TRUE(AllocSingleVec(P, 4, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(5, BlockCount(P));
  EXPECT_TRUE(AllZero(P));
  EXPECT_TRUE(FreeSingleVec(P, 4, ErrMsg));
  EXPECT_FALSE(P);
  // A highest index of -1 asks for no entries: success without a block. A negative size therefore
  // begins at -2 in the cases below.
  ASSERT_TRUE(AllocSingleVec(P, -1, ErrMsg));
  EXPECT_FALSE(P);
}

TEST(AllocSingleVec, EveryFailureWithItsTrail) {
  // 1023 means 1024 entries, 4096 bytes or 4 KB against 3. Index 0 needs 4 bytes, which count as 0
  // KB, yet that is more than -1 and is refused.
  RunVecCases(
      {
          {"too many", 268435455, std::nullopt, 0,
           "NElm(268435455)>MaxSingle(268435454) [AllocSingleVec]"},
          {"memory check", 1023, 3, 0, "Not enough memory for vector length 1023 [AllocSingleVec]"},
          {"memory below zero", 0, -1, 0, "Not enough memory for vector length 0 [AllocSingleVec]"},
          {"negative", -2, std::nullopt, 0, "Size<0 [SafeGetMem] [AllocSingleVec]"},
          {"no memory", 3, std::nullopt, 1, "Out of Memory [SafeGetMem] [AllocSingleVec]"},
      },
      [](int32_t N, std::string& ErrMsg, bool& Empty) {
        TSingleVec P;
        const bool Ok = AllocSingleVec(P, N, ErrMsg);
        Empty = !P;
        return Ok;
      });
}

TEST(AllocByteVecUpTo, MakesIndicesZeroToN) {
  TByteVec P;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(AllocByteVecUpTo(P, 9, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(10, BlockCount(P));
  EXPECT_TRUE(AllZero(P));
  EXPECT_TRUE(FreeByteVecUpTo(P, 9, ErrMsg));
  EXPECT_FALSE(P);
}

TEST(AllocByteVecUpTo, EveryFailureWithItsTrail) {
  // Entries are single bytes: 4095 means 4096 of them, 4 KB against 3. The limit is compared with
  // the highest index as given, not with the number of entries.
  RunVecCases(
      {
          {"too many", 268435455, std::nullopt, 0, "NElm(268435455)>MaxByte(268435454)"},
          {"memory check", 4095, 3, 0, "Not enough memory for vector length 4095"},
          {"negative", -2, std::nullopt, 0, "Size<0 [SafeGetMem]"},
          {"no memory", 3, std::nullopt, 1, "Out of Memory [SafeGetMem]"},
      },
      [](int32_t N, std::string& ErrMsg, bool& Empty) {
        TByteVec P;
        const bool Ok = AllocByteVecUpTo(P, N, ErrMsg);
        Empty = !P;
        return Ok;
      });
}

TEST(AllocPStrVec, MakesEmptyStringsZeroToN) {
  TPStrVec P;
  std::string ErrMsg = "stale";
  ASSERT_TRUE(AllocPStrVec(P, 2, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  ASSERT_EQ(3, BlockCount(P));
  EXPECT_TRUE(AllZero(P));
  // A text of this length lies on the heap, so releasing the vector has to destroy its strings and
  // not just give back the slots.
  P[2] = std::string(100, 'z');
  EXPECT_TRUE(FreePStrVec(P, 2, ErrMsg));
  EXPECT_FALSE(P);
  EXPECT_TRUE(FreePStrVec(P, 2, ErrMsg));  // an empty vector is a success
  ASSERT_TRUE(AllocPStrVec(P, -1, ErrMsg));
  EXPECT_FALSE(P);
}

TEST(AllocPStrVec, EveryFailureWithItsTrail) {
  // The limit on the count comes without the routine's name, the other three failures with it. 101
  // string objects take more than 2 KB, so 1 KB is not enough even though all of them are empty.
  RunVecCases(
      {
          {"too many", 268435455, std::nullopt, 0, "NElm(268435455)>MaxPtr(268435454)"},
          {"memory check", 100, 1, 0, "Not enough memory for vector length 100 [AllocPStrVec]"},
          {"negative", -2, std::nullopt, 0, "Size<0 [SafeGetMem2] [AllocPStrVec]"},
          {"no memory", 3, std::nullopt, 1, "Out of Memory [SafeGetMem2] [AllocPStrVec]"},
      },
      [](int32_t N, std::string& ErrMsg, bool& Empty) {
        TPStrVec P;
        const bool Ok = AllocPStrVec(P, N, ErrMsg);
        Empty = !P;
        return Ok;
      });
}

// Makes a vector with these texts from index 0 on. An empty list gives the highest index -1 and so
// an empty vector.
TPStrVec MakeStrVec(const std::vector<std::string>& Texts) {
  TPStrVec P;
  std::string ErrMsg;
  // EXPECT is used because ASSERT can stand only in a function that returns nothing.
  EXPECT_TRUE(AllocPStrVec(P, static_cast<int32_t>(Texts.size()) - 1, ErrMsg));
  for (size_t I = 0; I < Texts.size(); ++I) P[static_cast<int64_t>(I)] = Texts[I];
  return P;
}

TEST(DupePStrVec, CopiesAndGivesTheLongestLengthAtLeastOne) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Texts;
    int32_t MaxLen;
  };
  const TCase Cases[] = {
      {"mixed", {"A", "BBB", ""}, 3},
      {"all empty", {"", "", ""}, 1},
      {"one long", {std::string(300, 'q')}, 300},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPStrVec Src = MakeStrVec(Case.Texts);
    TPStrVec Dest;
    // A value that no length can have shows that the call sets it.
    int32_t MaxLen = -7;
    std::string ErrMsg = "stale";
    const int32_t N = static_cast<int32_t>(Case.Texts.size()) - 1;
    ASSERT_TRUE(DupePStrVec(Src, Dest, MaxLen, N, ErrMsg));
    EXPECT_EQ("", ErrMsg);
    EXPECT_EQ(Case.MaxLen, MaxLen);
    ASSERT_EQ(N + 1, BlockCount(Dest));
    for (int32_t I = 0; I <= N; ++I) EXPECT_EQ(Case.Texts[static_cast<size_t>(I)], Dest[I]);
    Src[0] = "changed";  // the copy owns its strings
    EXPECT_EQ(Case.Texts[0], Dest[0]);
  }
}

TEST(DupePStrVec, CopiesAPrefix) {
  TPStrVec Src = MakeStrVec({"a", "bb", "cccc"});
  TPStrVec Dest;
  int32_t MaxLen = 0;
  std::string ErrMsg;
  // N is the highest index to copy, so two strings are taken. MaxLen is the longest of those, 2,
  // and not the 4 of "cccc".
  ASSERT_TRUE(DupePStrVec(Src, Dest, MaxLen, 1, ErrMsg));
  EXPECT_EQ(2, BlockCount(Dest));
  EXPECT_EQ(2, MaxLen);
}

TEST(DupePStrVec, EveryFailureWithItsTrail) {
  std::string ErrMsg;
  int32_t MaxLen = 9;
  {
    TPStrVec Src;
    TPStrVec Dest;
    // The empty source is refused, and MaxLen is still reset from 9 to 0.
    EXPECT_FALSE(DupePStrVec(Src, Dest, MaxLen, 2, ErrMsg));
    EXPECT_EQ("Unexpected Nil Pointer [DupePStrVec]", ErrMsg);
    EXPECT_EQ(0, MaxLen);
  }
  {
    TPStrVec Src = MakeStrVec({"a", "b"});
    TPStrVec Dest = MakeStrVec({"keep"});
    // An occupied destination is refused and keeps its strings. SafeGetMem would release the
    // block, so DupePStrVec has to check before it allocates.
    EXPECT_FALSE(DupePStrVec(Src, Dest, MaxLen, 1, ErrMsg));
    EXPECT_EQ("Expected Nil Pointer [DupePStrVec]", ErrMsg);
    ASSERT_EQ(1, BlockCount(Dest));
    EXPECT_EQ("keep", Dest[0]);
  }
  {
    TPStrVec Src = MakeStrVec({"a", "b", "c"});
    TPStrVec Dest;
    // The source has indices 0 to 2. Copying up to 5 would read past its end, so N is compared
    // with the highest index of the source first.
    EXPECT_FALSE(DupePStrVec(Src, Dest, MaxLen, 5, ErrMsg));
    EXPECT_EQ("NElm(5)>MaxSrc(2) [DupePStrVec]", ErrMsg);
    EXPECT_FALSE(Dest);
  }
  {
    TPStrVec Src = MakeStrVec({"a", "b"});
    TPStrVec Dest;
    // MakeStrVec makes a checked allocation itself, so the seam goes up after it, and number 1 is
    // then the block of the copy.
    TSeam Seam(1);
    EXPECT_FALSE(DupePStrVec(Src, Dest, MaxLen, 1, ErrMsg));
    EXPECT_EQ("Out of Memory [SafeGetMem2] [AllocPStrVec] [DupePStrVec]", ErrMsg);
    EXPECT_FALSE(Dest);
  }
  {
    TPStrVec Src = MakeStrVec({"a", "b"});
    TPStrVec Dest;
    // The limit is also set after the source is made. Even two empty slots, which count as 0 KB,
    // are more than -1.
    TMemAvail Mem(-1);
    EXPECT_FALSE(DupePStrVec(Src, Dest, MaxLen, 1, ErrMsg));
    EXPECT_EQ("Not enough memory for vector length 1 [AllocPStrVec] [DupePStrVec]", ErrMsg);
  }
}

// ---- Tables ----

TEST(AllocArr, MakesZeroFilledRowsOfOneBlock) {
  TArr2<double> P;
  std::string ErrMsg = "stale";
  // Both bounds are highest indices: 2 and 3 make 3 rows of 4 columns, 12 elements of 8 bytes.
  ASSERT_TRUE(AllocArr(P, 2, 3, 8, ErrMsg));
  EXPECT_EQ("", ErrMsg);
  EXPECT_EQ(2, P.MaxRow);
  EXPECT_EQ(3, P.MaxCol);
  ASSERT_EQ(12, BlockCount(P.Data));
  EXPECT_TRUE(AllZero(P.Data));
  P.At(1, 2) = 5.0;
  // Rows lie one after the other, each MaxCol + 1 long: row 1, column 2 is element 1 * 4 + 2 = 6.
  EXPECT_EQ(5.0, P.Data[1 * 4 + 2]);
  EXPECT_TRUE(FreeArr(P, 2, 3, 8, ErrMsg));
  EXPECT_TRUE(P.Empty());
  // With -1 as the highest row, a loop from 0 to MaxRow does nothing on a released table.
  EXPECT_EQ(-1, P.MaxRow);
}

TEST(AllocArr, EveryFailureWithItsTrail) {
  struct TCase {
    const char* Name;
    int32_t MaxRow;
    int32_t MaxCol;
    int32_t ElemSize;
    std::optional<int32_t> MemKB;
    int64_t FailAt;
    bool Occupied;
    const char* Expected;
  };
  // The limit on the columns depends on the element size: 2^27 columns of 8 bytes or 2^28 of 4
  // both make a row of 2^30 bytes. Highest indices of -3 and -3 mean -2 rows of -2 columns; the
  // product would be 4, but unlike SafeGetMem2 the table routine does not let the signs cancel.
  // 100 times 100 doubles are 78 KB against 10.
  const TCase Cases[] = {
      {"too many rows", 268435455, 0, 4, std::nullopt, 0, false,
       "NElm(268435455)>MaxPtr(268435454)"},
      {"too many columns of 8 bytes", 0, 134217728, 8, std::nullopt, 0, false,
       "NElm(134217728)>MaxCol(134217727)"},
      {"too many columns of 4 bytes", 0, 268435456, 4, std::nullopt, 0, false,
       "NElm(268435456)>MaxCol(268435455)"},
      // 134217727 passes the column check: the memory check is the next to speak.
      {"last column of 8 bytes", 0, 134217727, 8, 0, 0, false,
       "Not enough memory for table 1 rows and 134217728 columns[AllocArr]"},
      {"memory check", 99, 99, 8, 10, 0, false,
       "Not enough memory for table 100 rows and 100 columns[AllocArr]"},
      {"negative rows", -2, 3, 8, std::nullopt, 0, false, "Size<0 [SafeGetMem2][AllocArr]"},
      {"negative columns", 1, -2, 8, std::nullopt, 0, false, "Size<0 [SafeGetMem2][AllocArr]"},
      {"both negative", -3, -3, 8, std::nullopt, 0, false, "Size<0 [SafeGetMem2][AllocArr]"},
      {"no memory", 1, 1, 8, std::nullopt, 1, false, "Out of Memory [SafeGetMem2][AllocArr]"},
      {"table in use", 1, 1, 8, std::nullopt, 0, true,
       "pointer should be nil [SafeGetMem2][AllocArr]"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TArr2<double> P;
    std::string ErrMsg;
    if (Case.Occupied) {
      // The first table is made before the limit and the seam are set, so neither can touch it.
      ASSERT_TRUE(AllocArr(P, 0, 0, 8, ErrMsg));
    }
    TMemAvail Mem(Case.MemKB);
    TSeam Seam(Case.FailAt);
    EXPECT_FALSE(AllocArr(P, Case.MaxRow, Case.MaxCol, Case.ElemSize, ErrMsg));
    EXPECT_EQ(Case.Expected, ErrMsg);
    if (Case.Occupied) {
      // A refused table gives up its block and its bounds together. Bounds left over from the old
      // block would point at elements that are gone.
      EXPECT_TRUE(P.Empty());
      EXPECT_EQ(-1, P.MaxRow);
    }
  }
}

TEST(AllocArr, EmptyShapesSucceedWithoutABlock) {
  struct TCase {
    const char* Name;
    int32_t MaxRow;
    int32_t MaxCol;
  };
  // Zero rows make the product zero whatever the columns are, so -7 is no error here, although
  // negative columns are refused when there are rows.
  const TCase Cases[] = {
      {"no rows", -1, 5}, {"no rows, negative columns", -1, -7}, {"rows of no columns", 3, -1}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TArr2<int32_t> P;
    std::string ErrMsg = "stale";
    // A seam that fails nothing, set up to start the count at zero: the check at the end shows
    // that no checked allocation was even tried.
    TSeam Seam(0);
    EXPECT_TRUE(AllocArr(P, Case.MaxRow, Case.MaxCol, 4, ErrMsg));
    EXPECT_EQ("", ErrMsg);
    EXPECT_TRUE(P.Empty());
    EXPECT_EQ(0, CheckedAllocations());
  }
}

TEST(AllocLongArr, RowsAndColsAreCounts) {
  TLongArr P;
  std::string ErrMsg;
  // Counts go in and highest indices come out: 3 rows and 4 columns give MaxRow 2 and MaxCol 3.
  // The last element is 2 * 4 + 3 = 11.
  ASSERT_TRUE(AllocLongArr(P, 3, 4, ErrMsg));
  EXPECT_EQ(2, P.MaxRow);
  EXPECT_EQ(3, P.MaxCol);
  EXPECT_EQ(12, BlockCount(P.Data));
  P.At(2, 3) = -9;
  EXPECT_EQ(-9, P.Data[11]);
  EXPECT_TRUE(FreeLongArr(P, 3, 4, ErrMsg));
  EXPECT_TRUE(P.Empty());

  ASSERT_TRUE(AllocLongArr(P, 2, 2, ErrMsg));
  // This release takes highest indices, so 1 and 1 stand for the table of 2 times 2 made above.
  EXPECT_TRUE(FreeLongArrUpTo(P, 1, 1, ErrMsg));
  EXPECT_TRUE(P.Empty());

  // One less than the smallest int32_t does not fit in 32 bits. The count must end as a negative
  // size and not wrap to a huge positive one.
  EXPECT_FALSE(AllocLongArr(P, std::numeric_limits<int32_t>::min(), 2, ErrMsg));
  EXPECT_EQ("Size<0 [SafeGetMem2][AllocArr]", ErrMsg);
  // The message shows the highest index, one less than the count passed in: 268435456 rows are
  // refused as 268435455.
  EXPECT_FALSE(AllocLongArr(P, 268435456, 2, ErrMsg));
  EXPECT_EQ("NElm(268435455)>MaxPtr(268435454)", ErrMsg);
  EXPECT_FALSE(AllocLongArr(P, 1, 268435457, ErrMsg));
  EXPECT_EQ("NElm(268435456)>MaxCol(268435455)", ErrMsg);
}

// ---- Number texts ----

TEST(LongToStr, DecimalWithMinusSign) {
  struct TCase {
    int64_t Value;
    const char* Text;
  };
  const TCase Cases[] = {{0, "0"},
                         {-1, "-1"},
                         {268435454, "268435454"},
                         {-2147483648LL, "-2147483648"},
                         {2147483647, "2147483647"},
                         {9223372036854775807LL, "9223372036854775807"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(Case.Text, LongToStr(Case.Value));
    // The form that writes into a string takes an int32_t, so the largest case is left out for it.
    // The old text must be replaced, not added to.
    if (Case.Value >= std::numeric_limits<int32_t>::min() &&
        Case.Value <= std::numeric_limits<int32_t>::max()) {
      std::string S = "old";
      LongToStr(static_cast<int32_t>(Case.Value), S);
      EXPECT_EQ(Case.Text, S);
    }
  }
}

TEST(StrToLong, CodeIsThePositionThatStopsTheConversion) {
  struct TCase {
    const char* Text;
    int32_t Code;
    int32_t Value;  // expected Value; 77 means unchanged
  };
  // Code is 0 on success, otherwise the position of the offending character counted from 1, or one
  // past the end when the text stops too early: "-" gives 2. Blanks are not skipped. An overflow
  // stops at the digit that leaves the range: "2147483648" at 10, and the twenty nines at 10 too,
  // since nine of them still fit.
  const TCase Cases[] = {
      {"12", 0, 12},
      {"-12", 0, -12},
      {"+7", 0, 7},
      {"007", 0, 7},
      {"2147483647", 0, 2147483647},
      {"-2147483648", 0, std::numeric_limits<int32_t>::min()},
      {"12x", 3, 77},
      {"", 1, 77},
      {"x1", 1, 77},
      {".5", 1, 77},
      {" 1", 1, 77},
      {"-", 2, 77},
      {"+", 2, 77},
      {"-x", 2, 77},
      {"1 ", 2, 77},
      {"2147483648", 10, 77},
      {"-2147483649", 11, 77},
      {"99999999999999999999", 10, 77},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    int32_t Value = 77;
    // -1 is no code that the cases expect, so a success has to write its 0. The 77 in Value shows
    // that a failed conversion leaves it alone.
    int32_t Code = -1;
    StrToLong(Case.Text, Value, Code);
    EXPECT_EQ(Case.Code, Code);
    EXPECT_EQ(Case.Value, Value);
  }
}

}  // namespace
}  // namespace tabulor
