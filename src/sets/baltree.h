// A top-down red-black tree of byte strings, each key carrying a 32-bit value.
#ifndef TABULOR_SETS_BALTREE_H_
#define TABULOR_SETS_BALTREE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/mystrucs.h"

namespace tabulor {

// Keys longer than this are refused by RBStringInsert.
inline constexpr int32_t MaxRBKeyLen = 255;
// Nodes come from blocks of the checked allocator: the first holds this many, each next one
// twice as many as the one before, up to RBMaxBlockNodes (2 MB of nodes: a large tree lies in
// huge pages, so that a descent does not miss the address cache at every level).
inline constexpr int32_t RBFirstBlockNodes = 16;
inline constexpr int32_t RBMaxBlockNodes = 32768;

// One node. Left and Right are never null: an empty subtree is the tree's sentinel. They do not
// own: every node belongs to one of its tree's node blocks. A node is 64 bytes, and what a
// descent reads of it (Prefix, the children, the colour) lies in 32 of them.
struct TRBNode {
  std::string Key;
  uint64_t Prefix = 0;  // Key's first 8 bytes, big-endian, zero-padded: most comparisons end here
  TRBNode* Left = nullptr;
  TRBNode* Right = nullptr;
  int32_t Value = 0;
  bool Red = false;
};

// Head's Right is the real tree (its root); Head's Left stays Z. Z is the shared black sentinel
// whose children are itself. Both live inside the tree record, which therefore cannot be copied
// or moved; the other nodes live in Blocks, so the release is one flat pass over a few blocks.
struct TRBStringTree {
  TRBNode* Head = nullptr;  // nil until RBTreeInit and after RBTreeFree
  TRBNode* Z = nullptr;
  int32_t Count = 0;  // keys inserted
  TRBNode HeadNode;
  TRBNode ZNode;
  std::vector<TBlock<TRBNode>> Blocks;
  int64_t UsedInLastBlock = 0;

  TRBStringTree() = default;
  TRBStringTree(const TRBStringTree&) = delete;
  TRBStringTree& operator=(const TRBStringTree&) = delete;
};

// Makes the sentinel (black, children itself) and the head (empty key, black, children the
// sentinel); drops any keys the tree held; Count 0.
void RBTreeInit(TRBStringTree& Tree);

// Releases every node; Head and Z become nil. A tree whose Head is nil is left alone.
void RBTreeFree(TRBStringTree& Tree);

// -1, 0 or 1: bytes compared as unsigned from the first; a proper prefix comes first.
[[nodiscard]] int RBCompare(std::string_view A, std::string_view B);

// One rotation below Y on the side where Key lies; returns the node that took the child's place.
TRBNode* RBRotate(std::string_view Key, TRBNode* Y);

enum class TRBInsertResult { Inserted, Found, NoMemory };

// The top-down insert of a non-empty Key into an initialised tree. Node is the new node (Value 0)
// or the node that holds Key; nil with NoMemory, when no node could be had (the tree is still
// a valid red-black tree holding the keys it held).
TRBInsertResult RBInsert(TRBStringTree& Tree, std::string_view Key, TRBNode*& Node);

// Inserts Key with Value. New key: Inserted true, Counter + 1, the node takes Value. Known key:
// Inserted false, Value := the value stored with it. False when neither can be done: "Tree insert
// error (probably ran out of memory)", or a key that is empty or longer than MaxRBKeyLen; each
// with "[RBStringInsert]".
[[nodiscard]] bool RBStringInsert(std::string_view Key, TRBStringTree& Tree, bool& Inserted,
                                  int32_t& Counter, int32_t& Value, std::string& ErrMsg);

}  // namespace tabulor

#endif  // TABULOR_SETS_BALTREE_H_
