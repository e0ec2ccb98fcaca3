// A top-down red-black tree of byte strings, each key carrying a 32-bit value.
#include "sets/baltree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "support/errors.h"
#include "support/mystrucs.h"

namespace tabulor {

namespace {

// The state of one descent: the current node and its three ancestors.
struct TCursors {
  TRBNode* X;
  TRBNode* P;
  TRBNode* G;
  TRBNode* GG;
};

bool GoesLeft(std::string_view Key, const TRBNode* N) { return RBCompare(Key, N->Key) < 0; }

// The first 8 bytes as one number whose order is the bytes' order. Where two prefixes differ,
// the keys compare as their prefixes do: the first differing byte is real in both, or padding
// (0) in a key that is then a proper prefix of the other.
uint64_t KeyPrefix(std::string_view Key) {
  uint64_t P = 0;
  for (size_t I = 0; I < 8; ++I) {
    P = (P << 8) | (I < Key.size() ? static_cast<uint8_t>(Key[I]) : 0u);
  }
  return P;
}

int CompareToNode(std::string_view Key, uint64_t Prefix, const TRBNode* N) {
  if (Prefix != N->Prefix) return Prefix < N->Prefix ? -1 : 1;
  return RBCompare(Key, N->Key);
}

// RBRotate for a key whose prefix is known, against nodes of the tree (whose prefixes are set;
// the head's is 0 with an empty key, below every key either way).
TRBNode* RotateBelow(std::string_view Key, uint64_t Prefix, TRBNode* Y) {
  const bool LeftAtY = CompareToNode(Key, Prefix, Y) < 0;
  TRBNode* C = LeftAtY ? Y->Left : Y->Right;
  TRBNode* GC = nullptr;
  if (CompareToNode(Key, Prefix, C) < 0) {
    GC = C->Left;
    C->Left = GC->Right;
    GC->Right = C;
  } else {
    GC = C->Right;
    C->Right = GC->Left;
    GC->Left = C;
  }
  if (LeftAtY) {
    Y->Left = GC;
  } else {
    Y->Right = GC;
  }
  return GC;
}

// A fresh node from the tree's blocks; nil when a new block cannot be had.
TRBNode* NewNode(TRBStringTree& Tree) {
  const int64_t Last = Tree.Blocks.empty() ? 0 : BlockCount(Tree.Blocks.back());
  if (Tree.Blocks.empty() || Tree.UsedInLastBlock == Last) {
    const int64_t Size =
        Last == 0 ? RBFirstBlockNodes : std::min<int64_t>(2 * Last, RBMaxBlockNodes);
    TBlock<TRBNode> Block;
    std::string AllocMsg;
    if (!SafeGetMem2(Block, static_cast<int32_t>(Size), static_cast<int32_t>(sizeof(TRBNode)),
                     AllocMsg)) {
      return nullptr;
    }
    Tree.Blocks.push_back(std::move(Block));
    Tree.UsedInLastBlock = 0;
  }
  return &Tree.Blocks.back()[Tree.UsedInLastBlock++];
}

// Colour flip at X; two reds in a row are mended by one or two rotations.
void Split(TRBStringTree& Tree, std::string_view Key, uint64_t Prefix, TCursors& C) {
  C.X->Red = true;
  C.X->Left->Red = false;
  C.X->Right->Red = false;
  if (C.P->Red) {
    C.G->Red = true;
    if (CompareToNode(Key, Prefix, C.G) != CompareToNode(Key, Prefix, C.P)) {
      C.P = RotateBelow(Key, Prefix, C.G);
    }
    C.X = RotateBelow(Key, Prefix, C.GG);
    C.X->Red = false;
  }
  Tree.Head->Right->Red = false;
}

}  // namespace

void RBTreeInit(TRBStringTree& Tree) {
  RBTreeFree(Tree);
  Tree.ZNode = TRBNode{};
  Tree.Z = &Tree.ZNode;
  Tree.Z->Left = Tree.Z;
  Tree.Z->Right = Tree.Z;
  Tree.HeadNode = TRBNode{};
  Tree.Head = &Tree.HeadNode;
  Tree.Head->Left = Tree.Z;
  Tree.Head->Right = Tree.Z;
  Tree.Count = 0;
}

void RBTreeFree(TRBStringTree& Tree) {
  if (Tree.Head == nullptr) return;
  std::vector<TBlock<TRBNode>>().swap(Tree.Blocks);
  Tree.UsedInLastBlock = 0;
  Tree.Head = nullptr;
  Tree.Z = nullptr;
  Tree.Count = 0;
}

int RBCompare(std::string_view A, std::string_view B) {
  const size_t N = A.size() < B.size() ? A.size() : B.size();
  const int Diff = N == 0 ? 0 : std::memcmp(A.data(), B.data(), N);
  if (Diff != 0) return Diff < 0 ? -1 : 1;
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

TRBNode* RBRotate(std::string_view Key, TRBNode* Y) {
  TRBNode* C = GoesLeft(Key, Y) ? Y->Left : Y->Right;
  TRBNode* GC = nullptr;
  if (GoesLeft(Key, C)) {
    GC = C->Left;
    C->Left = GC->Right;
    GC->Right = C;
  } else {
    GC = C->Right;
    C->Right = GC->Left;
    GC->Left = C;
  }
  if (GoesLeft(Key, Y)) {
    Y->Left = GC;
  } else {
    Y->Right = GC;
  }
  return GC;
}

TRBInsertResult RBInsert(TRBStringTree& Tree, std::string_view Key, TRBNode*& Node) {
  Node = nullptr;
  const uint64_t Prefix = KeyPrefix(Key);
  TCursors C{Tree.Head, Tree.Head, Tree.Head, Tree.Head};
  do {
    C.GG = C.G;
    C.G = C.P;
    C.P = C.X;
    // One comparison per level; the head's empty key is below every key.
    const int Side = C.X == Tree.Head ? 1 : CompareToNode(Key, Prefix, C.X);
    if (Side == 0) {
      Node = C.X;
      return TRBInsertResult::Found;
    }
    C.X = Side < 0 ? C.X->Left : C.X->Right;
    if (C.X->Left->Red && C.X->Right->Red) Split(Tree, Key, Prefix, C);
  } while (C.X != Tree.Z);

  TRBNode* const Raw = NewNode(Tree);
  if (Raw == nullptr) return TRBInsertResult::NoMemory;
  Raw->Key.assign(Key);
  Raw->Prefix = Prefix;
  Raw->Left = Tree.Z;
  Raw->Right = Tree.Z;
  ++Tree.Count;
  if (C.P != Tree.Head && CompareToNode(Key, Prefix, C.P) < 0) {
    C.P->Left = Raw;
  } else {
    C.P->Right = Raw;
  }
  C.X = Raw;
  Split(Tree, Key, Prefix, C);
  Node = Raw;
  return TRBInsertResult::Inserted;
}

bool RBStringInsert(std::string_view Key, TRBStringTree& Tree, bool& Inserted, int32_t& Counter,
                    int32_t& Value, std::string& ErrMsg) {
  constexpr std::string_view Me = "[RBStringInsert]";
  ErrMsg.clear();
  Inserted = false;
  if (Tree.Head == nullptr) return Fail(ErrMsg, "Unexpected Nil Pointer", Me);
  if (Key.empty()) return Fail(ErrMsg, "Tree key must not be empty", Me);
  if (Key.size() > static_cast<size_t>(MaxRBKeyLen)) {
    return Fail(ErrMsg, "Tree key longer than 255 characters", Me);
  }
  TRBNode* Node = nullptr;
  switch (RBInsert(Tree, Key, Node)) {
    case TRBInsertResult::Inserted:
      Inserted = true;
      ++Counter;
      Node->Value = Value;
      return true;
    case TRBInsertResult::Found:
      Value = Node->Value;
      return true;
    case TRBInsertResult::NoMemory:
      break;
  }
  return Fail(ErrMsg, "Tree insert error (probably ran out of memory)", Me);
}

}  // namespace tabulor
