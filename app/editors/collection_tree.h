#pragma once
// The collection tree of the current album as a model: nodes carrying their
// collection, in the order the tree shows them. The collection editor builds
// and changes it; the main window's tree widget draws it and reports the
// user's selection through Select. Nodes are owned by the tree and stay
// valid until they are deleted or the tree is cleared.
//
// "Absolute order" is the order the tree lists its nodes in: each parent
// before its children, siblings in their order. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pictova::app {

class TAlbumCollection;

class TCollectionTree {
 public:
  struct TNode {
    TAlbumCollection* Collection = nullptr;
    TNode* Parent = nullptr;
    std::vector<TNode*> Children;
    std::string Text;
    int StateIndex = 0;     // 1 locked, 0 not
    int SelectedIndex = 2;  // 1 locked, 2 not
    bool Expanded = false;
  };

  TCollectionTree() = default;
  TCollectionTree(const TCollectionTree&) = delete;
  TCollectionTree& operator=(const TCollectionTree&) = delete;

  // Removes every node; the selection becomes none without OnChange.
  void Clear();
  // Appends a node as the last child of `parent`, or the last root.
  TNode* Add(TNode* parent, TAlbumCollection* collection, const std::string& text);

  std::vector<TNode*> Nodes() const;  // absolute order
  int Count() const { return static_cast<int>(owned_.size()); }
  TNode* NodeAt(int absolute_index) const;  // nullptr outside
  int IndexOf(const TNode* node) const;     // -1 when not in the tree
  const std::vector<TNode*>& Roots() const { return roots_; }
  // True when `node` is `ancestor` or lies below it.
  static bool IsWithin(const TNode* node, const TNode* ancestor);

  TNode* Selected() const { return selected_; }
  // Makes `node` the selected one and runs OnChange when the selection
  // changed (to none, too).
  void Select(TNode* node);
  std::function<void(TNode* node)> OnChange;

  // Deletes a node that has no children. When it was selected, the tree
  // selects its next sibling, else its previous one, else its parent, and
  // runs OnChange.
  void Delete(TNode* node);
  // Moves `node` with its subtree to the end of `new_parent`'s children (the
  // end of the roots for nullptr). `new_parent` must not lie within `node`.
  void MoveToEnd(TNode* node, TNode* new_parent);
  // Moves `node` with its subtree before `sibling`, a node of the same parent.
  void MoveBefore(TNode* node, TNode* sibling);

 private:
  std::vector<TNode*>& SiblingList(TNode* node);
  void Detach(TNode* node);

  std::vector<std::unique_ptr<TNode>> owned_;
  std::vector<TNode*> roots_;
  TNode* selected_ = nullptr;
};

}  // namespace pictova::app
