// Tests of the string tree.
#include "sets/baltree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/mystrucs.h"
#include "testhooks.h"

namespace tabulor {
namespace {

// Turns the allocation seam off when a test ends, whatever it checked.
struct TSeamGuard {
  // K = 1 makes the next allocation fail and 0 turns the seam off. Guards do not nest: the
  // destructor sets 0, not the value that was there before.
  explicit TSeamGuard(int64_t K) { SetAllocFailAt(K); }
  ~TSeamGuard() { SetAllocFailAt(0); }
  TSeamGuard(const TSeamGuard&) = delete;
  TSeamGuard& operator=(const TSeamGuard&) = delete;
};

// What a walk of the real tree finds.
struct TTreeFacts {
  // The three rules that start as true are turned off by the first breach the walk meets. Height
  // counts nodes, so a lone root has height 1.
  bool RootBlack = false;
  bool NoRedRed = true;
  bool SameBlackHeight = true;
  bool SentinelIntact = true;
  int32_t Height = 0;
  std::vector<std::string> InOrder;
};

// Walks head's right subtree without recursion: an explicit stack of (node, depth, blacks).
TTreeFacts Inspect(const TRBStringTree& Tree) {
  TTreeFacts F;
  const TRBNode* Z = Tree.Z;
  // Head is only an anchor and the real root is its right child. In an empty tree that is Z, which
  // is black, so RootBlack holds there too.
  const TRBNode* Root = Tree.Head->Right;
  F.RootBlack = !Root->Red;
  F.SentinelIntact = !Z->Red && Z->Left == Z && Z->Right == Z && Tree.Head->Left == Z;
  // -1 until the first path ends; that path's count becomes the measure for the others.
  int32_t BlackHeight = -1;
  struct TItem {
    const TRBNode* N;
    int32_t Depth;
    int32_t Blacks;
    bool Visited;
  };
  std::vector<TItem> Stack;
  if (Root != Z) Stack.push_back({Root, 1, 0, false});
  while (!Stack.empty()) {
    // A copy, because the pushes below may move the stack's memory while the item is still in use.
    TItem It = Stack.back();
    Stack.pop_back();
    if (It.Visited) {
      F.InOrder.push_back(It.N->Key);
      continue;
    }
    // Counts this node but not the sentinel. A black root with one red child gives 1 at the root's
    // empty side and 1 at both empty sides of the child, so the heights agree.
    const int32_t Blacks = It.Blacks + (It.N->Red ? 0 : 1);
    F.Height = std::max(F.Height, It.Depth);
    for (const TRBNode* Child : {It.N->Left, It.N->Right}) {
      if (It.N->Red && Child->Red) F.NoRedRed = false;
      if (Child == Z) {
        if (BlackHeight < 0) BlackHeight = Blacks;
        if (BlackHeight != Blacks) F.SameBlackHeight = false;
      }
    }
    // The last item pushed comes off first, so the left subtree is finished before the node
    // itself, and the right one follows. With B over A and C, the keys come out as A, B, C.
    if (It.N->Right != Z) Stack.push_back({It.N->Right, It.Depth + 1, Blacks, false});
    Stack.push_back({It.N, It.Depth, Blacks, true});
    if (It.N->Left != Z) Stack.push_back({It.N->Left, It.Depth + 1, Blacks, false});
  }
  return F;
}

// K0000001, K0000002 and so on.
std::string KeyOf(int32_t I) {
  const std::string Digits = std::to_string(I);
  // Pads to 8 characters, so that string order is number order: 42 gives six zeros, the first
  // becomes K, and the key is K0000042. The cap of 7 leaves room for the K; numbers of more than
  // seven digits would give longer keys and break the order.
  std::string Key(8 - std::min<size_t>(7, Digits.size()), '0');
  Key[0] = 'K';
  Key.append(Digits);
  return Key;
}

TEST(RBCompare, OrdersUnsignedBytesWithPrefixFirst) {
  struct TCase {
    const char* Name;
    std::string A;
    std::string B;
    int Want;
  };
  // The results must be exactly -1, 0 or 1, not just of the right sign. Byte 0x80 would be
  // negative as a signed char and come before "a"; compared unsigned, it comes after.
  const TCase Cases[] = {
      {"equal", "AB", "AB", 0},
      {"proper prefix first", "AB", "AB ", -1},
      {"longer after prefix", "AB ", "AB", 1},
      {"first difference decides", "ABZ", "ACA", -1},
      {"case counts", "a", "B", 1},
      {"bytes are unsigned", "\x80", "a", 1},
      {"empty first", "", "a", -1},
      {"both empty", "", "", 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Case.Want, RBCompare(Case.A, Case.B));
  }
}

TEST(RBRotate, TurnsTheGrandchildOnTheKeysSideUp) {
  // Y(M) with left child C(F), whose left child is GC(B): a key below B rotates B above F.
  TRBNode Z;
  Z.Left = &Z;
  Z.Right = &Z;
  TRBNode Y{.Key = "M", .Right = &Z};
  TRBNode C{.Key = "F", .Right = &Z};
  TRBNode GC{.Key = "B", .Left = &Z, .Right = &Z, .Red = true};
  Y.Left = &C;
  C.Left = &GC;
  // The key only picks the way down: "A" is below M and below F, so the left child and its left
  // child are turned. GC takes C's place under Y, C becomes its right child, and GC's former right
  // child, here Z, moves to C's left.
  EXPECT_EQ(&GC, RBRotate("A", &Y));
  EXPECT_EQ(&GC, Y.Left);
  EXPECT_EQ(&C, GC.Right);
  EXPECT_EQ(&Z, C.Left);

  // And the mirror: a key above the grandchild on the right side.
  TRBNode Y2{.Key = "A", .Left = &Z};
  TRBNode C2{.Key = "F", .Left = &Z};
  TRBNode GC2{.Key = "K", .Left = &Z, .Right = &Z, .Red = true};
  Y2.Right = &C2;
  C2.Right = &GC2;
  // "Z" is the key here, not the sentinel; it lies above A and F, so the right side is turned.
  EXPECT_EQ(&GC2, RBRotate("Z", &Y2));
  EXPECT_EQ(&GC2, Y2.Right);
  EXPECT_EQ(&C2, GC2.Left);
  EXPECT_EQ(&Z, C2.Right);
}

TEST(RBTreeInit, MakesHeadAndSentinel) {
  TRBStringTree Tree;
  RBTreeInit(Tree);
  ASSERT_NE(nullptr, Tree.Head);
  ASSERT_NE(nullptr, Tree.Z);
  // The empty key sorts before every key that RBStringInsert accepts, so the tree hangs on Head's
  // right side and the left link stays at Z.
  EXPECT_EQ("", Tree.Head->Key);
  EXPECT_FALSE(Tree.Head->Red);
  EXPECT_EQ(Tree.Z, Tree.Head->Left);
  EXPECT_EQ(Tree.Z, Tree.Head->Right);
  EXPECT_FALSE(Tree.Z->Red);
  EXPECT_EQ(Tree.Z, Tree.Z->Left);
  EXPECT_EQ(Tree.Z, Tree.Z->Right);
  EXPECT_EQ(0, Tree.Count);
  RBTreeFree(Tree);
}

TEST(RBInsert, FirstKeyBecomesTheBlackRoot) {
  TRBStringTree Tree;
  RBTreeInit(Tree);
  TRBNode* Node = nullptr;
  EXPECT_EQ(TRBInsertResult::Inserted, RBInsert(Tree, "AGR", Node));
  ASSERT_NE(nullptr, Node);
  EXPECT_EQ(Node, Tree.Head->Right);
  EXPECT_FALSE(Node->Red);
  EXPECT_EQ("AGR", Node->Key);
  // RBInsert takes no value, so a new node starts with 0.
  EXPECT_EQ(0, Node->Value);
  EXPECT_EQ(Tree.Z, Node->Left);
  EXPECT_EQ(Tree.Z, Node->Right);
  EXPECT_EQ(1, Tree.Count);

  TRBNode* Again = nullptr;
  // A key that is present gives back its own node, and neither the tree nor its count changes.
  EXPECT_EQ(TRBInsertResult::Found, RBInsert(Tree, "AGR", Again));
  EXPECT_EQ(Node, Again);
  EXPECT_EQ(1, Tree.Count);
  RBTreeFree(Tree);
}

TEST(RBStringInsert, SecondInsertHandsBackTheFirstValue) {
  TRBStringTree Tree;
  RBTreeInit(Tree);
  std::string ErrMsg;
  bool Inserted = false;
  int32_t Counter = 10;
  int32_t Value = 7;
  // Value goes both ways: a new key stores it, a known key overwrites it with what was stored.
  // Counter belongs to the caller and goes up by one for each new key, whatever it started from.
  ASSERT_TRUE(RBStringInsert("AB", Tree, Inserted, Counter, Value, ErrMsg));
  EXPECT_TRUE(Inserted);
  EXPECT_EQ(11, Counter);
  EXPECT_EQ(7, Value);

  Value = 8;
  ASSERT_TRUE(RBStringInsert("AB ", Tree, Inserted, Counter, Value, ErrMsg));
  EXPECT_TRUE(Inserted) << "AB and AB followed by a blank are different keys";
  EXPECT_EQ(12, Counter);

  Value = 99;
  ASSERT_TRUE(RBStringInsert("AB", Tree, Inserted, Counter, Value, ErrMsg));
  EXPECT_FALSE(Inserted);
  EXPECT_EQ(7, Value);
  EXPECT_EQ(12, Counter);
  EXPECT_EQ(2, Tree.Count);
  EXPECT_EQ("", ErrMsg);

  const TTreeFacts F = Inspect(Tree);
  EXPECT_EQ((std::vector<std::string>{"AB", "AB "}), F.InOrder);
  RBTreeFree(Tree);
}

TEST(RBStringInsert, RefusesWhatItCannotInsert) {
  // Never passed to RBTreeInit, so it has no head or sentinel to insert under.
  TRBStringTree Unready;
  std::string ErrMsg;
  bool Inserted = true;
  int32_t Counter = 0;
  int32_t Value = 1;
  EXPECT_FALSE(RBStringInsert("A", Unready, Inserted, Counter, Value, ErrMsg));
  EXPECT_EQ("Unexpected Nil Pointer[RBStringInsert]", ErrMsg);
  EXPECT_FALSE(Inserted);

  TRBStringTree Tree;
  RBTreeInit(Tree);
  EXPECT_FALSE(RBStringInsert("", Tree, Inserted, Counter, Value, ErrMsg));
  EXPECT_EQ("Tree key must not be empty[RBStringInsert]", ErrMsg);
  // One character over the limit; the 255 characters tried below are the longest key allowed.
  // Counter then being 1 shows that the refusals did not count.
  EXPECT_FALSE(RBStringInsert(std::string(256, 'K'), Tree, Inserted, Counter, Value, ErrMsg));
  EXPECT_EQ("Tree key longer than 255 characters[RBStringInsert]", ErrMsg);
  EXPECT_EQ(0, Tree.Count);
  EXPECT_TRUE(RBStringInsert(std::string(255, 'K'), Tree, Inserted, Counter, Value, ErrMsg));
  EXPECT_TRUE(Inserted);
  EXPECT_EQ(1, Counter);
  RBTreeFree(Tree);
}

TEST(RBStringInsert, NoMemoryForANodeLeavesTheTreeUsable) {
  // The first block holds RBFirstBlockNodes nodes; the next key needs a new block.
  TRBStringTree Tree;
  RBTreeInit(Tree);
  std::string ErrMsg;
  bool Inserted = false;
  int32_t Counter = 0;
  {
    // Even the first key fails, so RBTreeInit does not get the first block of nodes; the first
    // insert does.
    TSeamGuard Seam(1);
    int32_t Value = 1;
    EXPECT_FALSE(RBStringInsert(KeyOf(1), Tree, Inserted, Counter, Value, ErrMsg));
    EXPECT_EQ("Tree insert error (probably ran out of memory)[RBStringInsert]", ErrMsg);
    EXPECT_EQ(0, Tree.Count);
    EXPECT_EQ(Tree.Z, Tree.Head->Right);
  }
  constexpr int32_t N = RBFirstBlockNodes;
  for (int32_t I = 1; I <= N; ++I) {
    int32_t Value = I;
    ASSERT_TRUE(RBStringInsert(KeyOf(I), Tree, Inserted, Counter, Value, ErrMsg));
  }
  {
    // The first block is full now, so this key asks for a second one and is refused. The checks
    // below make sure that no key was lost and that the colours still follow the rules.
    TSeamGuard Seam(1);
    int32_t Value = N + 1;
    EXPECT_FALSE(RBStringInsert(KeyOf(N + 1), Tree, Inserted, Counter, Value, ErrMsg));
    EXPECT_EQ("Tree insert error (probably ran out of memory)[RBStringInsert]", ErrMsg);
    EXPECT_FALSE(Inserted);
  }
  EXPECT_EQ(N, Tree.Count);
  EXPECT_EQ(N, Counter);
  TTreeFacts F = Inspect(Tree);
  EXPECT_EQ(static_cast<size_t>(N), F.InOrder.size());
  EXPECT_TRUE(F.RootBlack && F.NoRedRed && F.SameBlackHeight);

  int32_t Value = N + 1;
  // The same key goes in once memory is there again, so the failure left no trace of it in the
  // tree.
  ASSERT_TRUE(RBStringInsert(KeyOf(N + 1), Tree, Inserted, Counter, Value, ErrMsg));
  EXPECT_TRUE(Inserted);
  F = Inspect(Tree);
  EXPECT_EQ(static_cast<size_t>(N + 1), F.InOrder.size());
  EXPECT_TRUE(F.RootBlack && F.NoRedRed && F.SameBlackHeight);
  EXPECT_EQ(2u, Tree.Blocks.size());
  // The second block holds twice as many nodes as the first.
  EXPECT_EQ(2 * RBFirstBlockNodes, BlockCount(Tree.Blocks[1]));
  RBTreeFree(Tree);
}

TEST(RBStringInsert, StaysRedBlackAndBalancedInAnyOrder) {
  constexpr int32_t N = 20000;
  std::vector<int32_t> Increasing(N);
  for (int32_t I = 0; I < N; ++I) Increasing[I] = I + 1;
  std::vector<int32_t> Decreasing(Increasing.rbegin(), Increasing.rend());
  std::vector<int32_t> Random = Increasing;
  std::mt19937 Gen(20240611);
  // Swaps each place, from the last down, with one at or before it, so every number stays in
  // exactly once. The fixed seed repeats the same order from run to run.
  for (int32_t I = N - 1; I > 0; --I) {
    std::uniform_int_distribution<int32_t> Pick(0, I);
    std::swap(Random[I], Random[Pick(Gen)]);
  }
  struct TCase {
    const char* Name;
    const std::vector<int32_t>* Order;
  };
  const TCase Cases[] = {
      {"increasing", &Increasing}, {"decreasing", &Decreasing}, {"random", &Random}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRBStringTree Tree;
    RBTreeInit(Tree);
    std::string ErrMsg;
    bool Inserted = false;
    int32_t Counter = 0;
    for (const int32_t I : *Case.Order) {
      int32_t Value = I;
      ASSERT_TRUE(RBStringInsert(KeyOf(I), Tree, Inserted, Counter, Value, ErrMsg));
      ASSERT_TRUE(Inserted);
    }
    EXPECT_EQ(N, Tree.Count);
    EXPECT_EQ(N, Counter);
    const TTreeFacts F = Inspect(Tree);
    EXPECT_TRUE(F.RootBlack);
    EXPECT_TRUE(F.NoRedRed);
    EXPECT_TRUE(F.SameBlackHeight);
    EXPECT_TRUE(F.SentinelIntact);
    // The height limit of a red-black tree with N keys: for 20000 it is 28, where keys inserted in
    // order into an unbalanced tree would reach 20000.
    EXPECT_LE(F.Height, static_cast<int32_t>(2 * std::log2(N + 1.0)));
    ASSERT_EQ(static_cast<size_t>(N), F.InOrder.size());
    EXPECT_TRUE(std::is_sorted(F.InOrder.begin(), F.InOrder.end()));
    for (int32_t I = 1; I <= N; ++I) {
      int32_t Value = -1;
      ASSERT_TRUE(RBStringInsert(KeyOf(I), Tree, Inserted, Counter, Value, ErrMsg));
      ASSERT_FALSE(Inserted);
      ASSERT_EQ(I, Value);
    }
    EXPECT_EQ(N, Tree.Count);
    RBTreeFree(Tree);
  }
}

TEST(RBTreeFree, ReleasesEverythingAndLeavesAFreedTreeAlone) {
  TRBStringTree Empty;
  RBTreeInit(Empty);
  RBTreeFree(Empty);
  EXPECT_EQ(nullptr, Empty.Head);
  EXPECT_EQ(nullptr, Empty.Z);
  // A second release finds Head already null and must do nothing.
  RBTreeFree(Empty);
  EXPECT_EQ(nullptr, Empty.Head);

  // A large tree is released in one flat pass.
  TRBStringTree Tree;
  RBTreeInit(Tree);
  std::string ErrMsg;
  bool Inserted = false;
  int32_t Counter = 0;
  for (int32_t I = 1; I <= 100000; ++I) {
    int32_t Value = I;
    ASSERT_TRUE(RBStringInsert(KeyOf(I), Tree, Inserted, Counter, Value, ErrMsg));
  }
  RBTreeFree(Tree);
  EXPECT_EQ(nullptr, Tree.Head);
  EXPECT_EQ(0, Tree.Count);
  EXPECT_TRUE(Tree.Blocks.empty());

  // The same record can be used again after a release.
  RBTreeInit(Tree);
  int32_t Value = 5;
  ASSERT_TRUE(RBStringInsert("A", Tree, Inserted, Counter, Value, ErrMsg));
  // Counter still carries the 100000 keys from before; the tree's own count starts again from
  // zero.
  EXPECT_EQ(1, Tree.Count);
}

}  // namespace
}  // namespace tabulor
