// A top-down red-black tree of byte strings, each key carrying a 32-bit value.
#include "sets/baltree.h"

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

// Colour flip at X; two reds in a row are mended by one or two rotations.
void Split(TRBStringTree& Tree, std::string_view Key, TCursors& C) {
  C.X->Red = true;
  C.X->Left->Red = false;
  C.X->Right->Red = false;
  if (C.P->Red) {
    C.G->Red = true;
    if (RBCompare(Key, C.G->Key) != RBCompare(Key, C.P->Key)) C.P = RBRotate(Key, C.G);
    C.X = RBRotate(Key, C.GG);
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
  std::vector<std::unique_ptr<TRBNode>>().swap(Tree.Nodes);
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
  TCursors C{Tree.Head, Tree.Head, Tree.Head, Tree.Head};
  do {
    C.GG = C.G;
    C.G = C.P;
    C.P = C.X;
    if (C.X != Tree.Head && RBCompare(Key, C.X->Key) == 0) {
      Node = C.X;
      return TRBInsertResult::Found;
    }
    C.X = GoesLeft(Key, C.X) ? C.X->Left : C.X->Right;
    if (C.X->Left->Red && C.X->Right->Red) Split(Tree, Key, C);
  } while (C.X != Tree.Z);

  std::unique_ptr<TRBNode> New;
  std::string AllocMsg;
  if (!SafeGetRec(New, AllocMsg)) return TRBInsertResult::NoMemory;
  New->Key.assign(Key);
  New->Left = Tree.Z;
  New->Right = Tree.Z;
  TRBNode* const Raw = New.get();
  Tree.Nodes.push_back(std::move(New));
  ++Tree.Count;
  if (GoesLeft(Key, C.P)) {
    C.P->Left = Raw;
  } else {
    C.P->Right = Raw;
  }
  C.X = Raw;
  Split(Tree, Key, C);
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
