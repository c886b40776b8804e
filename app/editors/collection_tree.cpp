/*
 * Keeps the nodes alive in owned_ and the shape in roots_ and each node's Children, so moving a
 * node only relinks pointers and never invalidates it. Nodes derives the absolute order from that
 * shape on every call, and NodeAt and IndexOf search the result. Select reports selection changes
 * to OnChange, and Delete does too when it removes the selected node.
 */
#include "app/editors/collection_tree.h"

#include <algorithm>
#include <stdexcept>

namespace pictova::app {

void TCollectionTree::Clear() {
  selected_ = nullptr;
  roots_.clear();
  // owned_ is kept in insertion order and serves only ownership and Count; tree order lives in
  // roots_ and Children.
  owned_.clear();
}

TCollectionTree::TNode* TCollectionTree::Add(TNode* parent, TAlbumCollection* collection, const std::string& text) {
  auto node = std::make_unique<TNode>();
  node->Collection = collection;
  node->Parent = parent;
  node->Text = text;
  TNode* raw = node.get();
  (parent != nullptr ? parent->Children : roots_).push_back(raw);
  owned_.push_back(std::move(node));
  return raw;
}

std::vector<TCollectionTree::TNode*> TCollectionTree::Nodes() const {
  std::vector<TNode*> nodes;
  nodes.reserve(owned_.size());
  // Depth first, each parent before its children.
  std::vector<TNode*> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    TNode* node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    stack.insert(stack.end(), node->Children.rbegin(), node->Children.rend());
  }
  return nodes;
}

TCollectionTree::TNode* TCollectionTree::NodeAt(int absolute_index) const {
  if (absolute_index < 0) return nullptr;
  // The whole list is rebuilt on each call, so a lookup costs a full walk of the tree.
  const std::vector<TNode*> nodes = Nodes();
  return absolute_index < static_cast<int>(nodes.size()) ? nodes[static_cast<std::size_t>(absolute_index)] : nullptr;
}

int TCollectionTree::IndexOf(const TNode* node) const {
  const std::vector<TNode*> nodes = Nodes();
  const auto it = std::find(nodes.begin(), nodes.end(), node);
  return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

bool TCollectionTree::IsWithin(const TNode* node, const TNode* ancestor) {
  // Walks up the parents; a null node gives false, so moving to the roots always passes the check
  // in MoveToEnd.
  for (; node != nullptr; node = node->Parent)
    if (node == ancestor) return true;
  return false;
}

void TCollectionTree::Select(TNode* node) {
  // Selecting the node already selected reports nothing.
  if (node == selected_) return;
  selected_ = node;
  if (OnChange) OnChange(node);
}

std::vector<TCollectionTree::TNode*>& TCollectionTree::SiblingList(TNode* node) {
  return node->Parent != nullptr ? node->Parent->Children : roots_;
}

void TCollectionTree::Detach(TNode* node) {
  std::vector<TNode*>& siblings = SiblingList(node);
  siblings.erase(std::find(siblings.begin(), siblings.end(), node));
}

void TCollectionTree::Delete(TNode* node) {
  if (!node->Children.empty()) throw std::logic_error("a collection node with children cannot be deleted");
  TNode* next = nullptr;
  // The next selection is chosen before detaching, while the node can still be found among its
  // siblings.
  if (node == selected_) {
    std::vector<TNode*>& siblings = SiblingList(node);
    const auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it + 1 != siblings.end()) {
      next = *(it + 1);
    } else if (it != siblings.begin()) {
      next = *(it - 1);
    } else {
      next = node->Parent;
    }
  }
  const bool was_selected = node == selected_;
  Detach(node);
  owned_.erase(std::find_if(owned_.begin(), owned_.end(), [node](const auto& owned) { return owned.get() == node; }));
  if (was_selected) {
    // selected_ is cleared first so Select sees a change. Select(nullptr) would then return
    // without a report, so that case calls OnChange itself.
    selected_ = nullptr;
    Select(next);
    if (next == nullptr && OnChange) OnChange(nullptr);
  }
}

void TCollectionTree::MoveToEnd(TNode* node, TNode* new_parent) {
  // Moving a node below itself would cut its subtree off from the roots, so such a move is refused
  // with an exception.
  if (IsWithin(new_parent, node)) throw std::logic_error("a collection cannot move below itself");
  Detach(node);
  node->Parent = new_parent;
  (new_parent != nullptr ? new_parent->Children : roots_).push_back(node);
}

void TCollectionTree::MoveBefore(TNode* node, TNode* sibling) {
  if (node == sibling) return;
  Detach(node);
  // The sibling is located after the node is detached, so the insert position is taken from the
  // list as it now stands.
  std::vector<TNode*>& siblings = SiblingList(sibling);
  siblings.insert(std::find(siblings.begin(), siblings.end(), sibling), node);
  node->Parent = sibling->Parent;
}

}  // namespace pictova::app
