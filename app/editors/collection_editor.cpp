/*
 * Carries out the collection commands for the current album and keeps tree_ in step with
 * collections_, the album's list handed over by SetCollections. RebuildTree fills the tree from
 * collections_, which SaveOrder keeps sorted by SortIndex so that every parent comes before its
 * children; BuildTree relies on this to find each parent's node. The tree reports selection
 * changes through OnChange to CollectionChanged, which points the photo editor at the selected
 * collection's photos; Rebuilding mutes it while the tree is cleared or a node is deleted. Adding,
 * deleting, moving and sorting all end in SaveOrder, which renumbers every collection by its
 * absolute tree position and writes it.
 */
#include "app/editors/collection_editor.h"

#include <algorithm>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/editor_dialogs.h"
#include "app/editors/album_editor.h"
#include "app/editors/failure_report.h"
#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/model/comparers.h"
#include "app/string_utils.h"
#include "platform/message_box.h"

namespace pictova::app {

namespace {

// The system's text order: letter case counts only between captions that are
// otherwise equal, and then a lower-case letter comes first.
bool CaptionLess(const std::string& a, const std::string& b) {
  // Case enters only when CompareText reports the captions equal; "rome" then sorts before "Rome"
  // because at the first difference the lower-case letter wins.
  const int folded = CompareText(a, b);
  if (folded != 0) return folded < 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    const bool a_lower = a[i] >= 'a' && a[i] <= 'z';
    const bool b_lower = b[i] >= 'a' && b[i] <= 'z';
    if (a_lower != b_lower) return a_lower;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  // When every shared position matches, neither caption is less, so the stable sort keeps their
  // existing order.
  return false;
}

void SortLevel(std::vector<TCollectionTree::TNode*>& nodes) {
  // Sorts the vector it is given and each node's real Children in place, one level at a time, down
  // the whole subtree.
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto* a, const auto* b) { return CaptionLess(a->Text, b->Text); });
  for (auto* node : nodes) SortLevel(node->Children);
}

}  // namespace

TCollectionEditor::TCollectionEditor(TAlbumManager& manager)
    : manager_(manager), data_(manager.Host().Data->MakeCollectionData(manager)) {
  // Every selection the tree reports, from the widget or from Select and Delete, reaches
  // CollectionChanged.
  tree_.OnChange = [this](TNode* node) { CollectionChanged(node); };
}

// Unhooks the callback so that nothing calls into the editor while it is being torn down.
TCollectionEditor::~TCollectionEditor() { tree_.OnChange = nullptr; }

std::string TCollectionEditor::NodeCaption(const TAlbumCollection& collection) {
  // For example, a collection named "Trips" holding 12 photos shows as "Trips (12)".
  return collection.Name + " (" + std::to_string(collection.Photos.size()) + ")";
}

void TCollectionEditor::SetNodeImages(TNode& node, bool locked) {
  // A locked node shows image 1 in both slots; an unlocked one shows 0 as its state and 2 when
  // selected.
  node.StateIndex = locked ? 1 : 0;
  node.SelectedIndex = locked ? 1 : 2;
}

void TCollectionEditor::UpdateFolderPaths(TNode* node) {
  // Each path is the parent's path plus the node's own name and a slash: "Rome" under "Trips/"
  // becomes "Trips/Rome/". Paths are set parent first, so each child reads an updated parent path.
  node->Collection->FolderPath =
      (node->Parent != nullptr ? node->Parent->Collection->FolderPath : std::string()) + node->Collection->Name + "/";
  for (TNode* child : node->Children) UpdateFolderPaths(child);
}

TCollectionEditor::TNode* TCollectionEditor::AddTreeNode(TCollectionTree& tree, TNode* parent,
                                                         TAlbumCollection& collection) {
  TNode* node = tree.Add(parent, &collection, NodeCaption(collection));
  // The parent's FolderPath must already be set, which holds when parents are added before their
  // children.
  collection.FolderPath = (parent != nullptr ? parent->Collection->FolderPath : std::string()) + collection.Name + "/";
  SetNodeImages(*node, collection.IsLocked);
  return node;
}

void TCollectionEditor::CopyCollection(const TAlbumCollection& from, TAlbumCollection& to) {
  to.AlbumId = from.AlbumId;
  to.Id = from.Id;
  to.Expanded = from.Expanded;
  to.IsLocked = from.IsLocked;
  to.Selected = from.Selected;
  to.LastModified = from.LastModified;
  to.Name = from.Name;
  to.Note = from.Note;
  to.ParentId = from.ParentId;
  to.SortIndex = from.SortIndex;
}

void TCollectionEditor::CreateCollection() {
  TCollectionDialogValues values;
  if (!manager_.Dialogs().EditCollection("Add Collection", nullptr, values)) return;
  AddCollection(values.Name, values.Note, values.AsRoot);
}

bool TCollectionEditor::AddCollection(const std::string& name, const std::string& note, bool as_root) {
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  if (album == nullptr || collections_ == nullptr) return false;
  // A sub-collection needs a parent: without a selected node it goes to the root.
  TNode* parent = as_root ? nullptr : tree_.Selected();
  auto collection = std::make_unique<TAlbumCollection>();
  collection->AlbumId = album->Id;
  collection->IsLocked = false;
  collection->Selected = true;
  collection->LastModified = Now();
  collection->Name = name;
  collection->Note = note;
  std::int32_t id = 0;
  // A failed insert adds nothing to the tree or the list.
  if (!data_->Insert(*collection, id)) return false;
  collection->Id = id;
  // A ParentId of -1 marks a root collection.
  collection->ParentId = parent != nullptr ? parent->Collection->Id : -1;
  TNode* node = AddTreeNode(tree_, parent, *collection);
  TAlbumCollection* added = collection.get();
  collections_->push_back(std::move(collection));
  // SaveOrder gives the new node its absolute position and writes it, and re-sorts collections_
  // with the newcomer included.
  SaveOrder();
  if (CurrentCollection != nullptr && CurrentCollection != added) CurrentCollection->Selected = false;
  CurrentCollection = added;
  // The collection is already current here, so the change that Select reports to CollectionChanged
  // only loads its photos.
  tree_.Select(node);
  manager_.View().RepaintCollections();
  return true;
}

void TCollectionEditor::SaveOrder() {
  const std::vector<TNode*> nodes = tree_.Nodes();
  TFailureCatcher failures(manager_);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Positions run over the whole tree: roots A (with child A1) and B give A 0, A1 1 and B 2.
    nodes[i]->Collection->SortIndex = static_cast<std::int32_t>(i);
    if (!data_->Update(*nodes[i]->Collection)) failures.Check(nodes[i]->Collection->Name);
  }
  failures.Report("The new order of the following collections could not be saved:",
                  "The new order of these collections could not be saved:");
  if (collections_ != nullptr) {
    // Sorting by the new SortIndex puts collections_ in tree order, the order BuildTree and the
    // parent-choice dialog rely on.
    std::sort(collections_->begin(), collections_->end(),
              [](const auto& a, const auto& b) { return CompareBySortIndex(*a, *b) < 0; });
  }
}

TCollectionEditor::TNode* TCollectionEditor::FindNodeByData(const TCollectionTree& tree, std::int32_t id) {
  // A linear search; ParentId -1 normally matches no node, so that collection is added as a root.
  for (TNode* node : tree.Nodes())
    if (node->Collection->Id == id) return node;
  return nullptr;
}

TCollectionEditor::TNode* TCollectionEditor::BuildTree(TCollectionTree& tree, const TCollectionList& collections) {
  TNode* selected = nullptr;
  for (const auto& collection : collections) {
    // A collection whose parent is not yet in the tree is added as a root.
    TNode* parent = FindNodeByData(tree, collection->ParentId);
    TNode* node = AddTreeNode(tree, parent, *collection);
    // If several collections are flagged Selected, the last one listed wins.
    if (collection->Selected) selected = node;
  }
  return selected;
}

void TCollectionEditor::ExpandAll() {
  const std::vector<TNode*> nodes = tree_.Nodes();
  // Goes from the last node to the first, so children are set before their parents; a locked
  // collection stays collapsed whatever it stored.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    (*it)->Expanded = (*it)->Collection->Expanded && !(*it)->Collection->IsLocked;
}

void TCollectionEditor::RebuildTree() {
  // Rebuilding stays set while the tree empties, so no selection change can reach
  // CollectionChanged halfway through.
  Rebuilding = true;
  tree_.Clear();
  Rebuilding = false;
  TAlbum* album = manager_.AlbumEditor ? manager_.AlbumEditor->CurrentAlbum : nullptr;
  // A locked album, or one without collections, leaves the tree empty.
  if (collections_ != nullptr && !collections_->empty() && album != nullptr && !album->IsLocked) {
    CurrentCollection = nullptr;
    TNode* selected = BuildTree(tree_, *collections_);
    ExpandAll();
    manager_.View().RepaintCollections();
    if (selected != nullptr) {
      // The tree is empty after Clear, so this Select always counts as a change and runs
      // CollectionChanged through OnChange.
      tree_.Select(selected);
      return;
    }
  }
  manager_.View().RepaintCollections();
  // With no stored selection, or an empty tree, the photo editor is emptied explicitly.
  CollectionChanged(nullptr);
}

void TCollectionEditor::CollectionChanged(TNode* node) {
  // Calls made while the tree is cleared or a node deleted are ignored; the caller reports the
  // outcome once afterwards.
  if (Rebuilding) return;
  TPhotoEditor& photos = *manager_.PhotoEditor;
  if (node != nullptr) {
    if (CurrentCollection != nullptr) CurrentCollection->Selected = false;
    CurrentCollection = node->Collection;
    CurrentCollection->Selected = true;
    photos.Photos = &CurrentCollection->Photos;
  } else {
    CurrentCollection = nullptr;
    photos.Photos = nullptr;
  }
  // The photo display is reset before the thumbnails are refreshed, and the collection's
  // remembered photo is shown only after the status has been refreshed.
  photos.ShowCurrentPhoto(-1);
  photos.RefreshThumbnails();
  manager_.View().Notify(nfRefreshStatus);
  if (CurrentCollection != nullptr) photos.ShowCurrentPhoto(CurrentCollection->CurrentPhotoIndex);
}

TCollectionEditor::TNode* TCollectionEditor::NodeOf(const TAlbumCollection* collection) const {
  for (TNode* node : tree_.Nodes())
    if (node->Collection == collection) return node;
  return nullptr;
}

void TCollectionEditor::RefreshCaption(const TAlbumCollection* collection) {
  if (TNode* node = NodeOf(collection)) {
    node->Text = NodeCaption(*collection);
    manager_.View().RepaintCollections();
  }
}

void TCollectionEditor::DeleteCollection() {
  TNode* node = tree_.Selected();
  if (CurrentCollection == nullptr || node == nullptr) return;
  // What must go first is said before asking: a Yes would change nothing.
  if (!node->Children.empty()) {
    manager_.MessageBox().Information("You must first delete your subCollections.");
    return;
  }
  if (!CurrentCollection->Photos.empty()) {
    manager_.MessageBox().Information("You must first delete your photos.");
    return;
  }
  if (!manager_.MessageBox().Confirm(ConfirmDeleteText("Collection"))) return;
  // A failed delete leaves the tree, the list and the selection as they were.
  if (!data_->Delete(*CurrentCollection)) return;
  TAlbumCollection* doomed = CurrentCollection;
  // CurrentCollection is cleared before the erase frees the collection, so CollectionChanged later
  // does not mark the freed collection as unselected.
  CurrentCollection = nullptr;
  manager_.PhotoEditor->Photos = nullptr;
  // The tree picks the next node and reports it; the collection goes after.
  Rebuilding = true;
  tree_.Delete(node);
  Rebuilding = false;
  collections_->erase(std::find_if(collections_->begin(), collections_->end(),
                                   [doomed](const auto& c) { return c.get() == doomed; }));
  SaveOrder();
  manager_.View().RepaintCollections();
  // Reports once the selection that the tree made while muted, now that the collection is gone.
  CollectionChanged(tree_.Selected());
}

void TCollectionEditor::EditCollection() {
  TNode* node = tree_.Selected();
  if (CurrentCollection == nullptr || node == nullptr) return;
  TCollectionDialogValues values;
  // The dialog starts out showing whether the collection is a root.
  values.AsRoot = CurrentCollection->ParentId == -1;
  if (!manager_.Dialogs().EditCollection("Edit Collection", CurrentCollection, values)) return;
  TAlbumCollection copy;
  CopyCollection(*CurrentCollection, copy);
  copy.LastModified = Now();
  copy.Name = values.Name;
  copy.Note = values.Note;
  if (!data_->Update(copy)) return;
  CopyCollection(copy, *CurrentCollection);
  node->Text = NodeCaption(*CurrentCollection);
  // Staging folders follow the new name, for the collections below too.
  UpdateFolderPaths(node);
  manager_.View().RepaintCollections();
}

void TCollectionEditor::LockCollection() {
  TNode* node = tree_.Selected();
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  if (CurrentCollection == nullptr || node == nullptr || album == nullptr) return;
  if (album->Password.empty()) {
    // Locking needs the album's password; the album dialog is offered first, and if it still
    // leaves none, nothing is locked.
    manager_.AlbumEditor->EditAlbum(TEditAlbumSender::esCollectionEditor);
    if (album->Password.empty()) return;
  }
  TAlbumCollection copy;
  CopyCollection(*CurrentCollection, copy);
  copy.IsLocked = true;
  // A locked collection is stored collapsed, and its node is collapsed to match.
  copy.Expanded = false;
  if (!data_->Update(copy)) return;
  CopyCollection(copy, *CurrentCollection);
  SetNodeImages(*node, true);
  node->Expanded = false;
  manager_.View().RepaintCollections();
  // Runs CollectionChanged again so the photo view reflects the new lock state.
  CollectionChanged(node);
}

void TCollectionEditor::UnlockCollection() {
  TNode* node = tree_.Selected();
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  if (CurrentCollection == nullptr || node == nullptr || album == nullptr) return;
  // The album's password unlocks its collections; nothing changes unless the dialog succeeds.
  if (!manager_.Dialogs().EnterPassword("Enter Password", *album)) return;
  TAlbumCollection copy;
  CopyCollection(*CurrentCollection, copy);
  copy.IsLocked = false;
  if (!data_->Update(copy)) return;
  CopyCollection(copy, *CurrentCollection);
  SetNodeImages(*node, false);
  manager_.View().RepaintCollections();
  CollectionChanged(node);
}

void TCollectionEditor::MoveCollection(TMoveCollectionSender sender) {
  TNode* node = tree_.Selected();
  if (sender == TMoveCollectionSender::msNone || CurrentCollection == nullptr || node == nullptr) return;
  if (sender == TMoveCollectionSender::msAsRootCollection) {
    // The new ParentId is set only in memory here; SaveOrder writes the collection afterwards.
    CurrentCollection->ParentId = -1;
    tree_.MoveToEnd(node, nullptr);
  } else {
    TCollectionTree choice;
    // The dialog gets its own tree built from collections_. The position it returns is read back
    // in tree_, so both trees must list collections in the same absolute order, as collections_
    // does after SaveOrder.
    BuildTree(choice, *collections_);
    // The dialog starts at the moving collection's own position.
    int index = tree_.IndexOf(node);
    if (!manager_.Dialogs().SelectParentCollection("Select Collection", choice, index)) return;
    TNode* parent = tree_.NodeAt(index);
    if (parent == nullptr) return;
    // A collection cannot move below itself or its own sub-collections.
    if (TCollectionTree::IsWithin(parent, node)) {
      // Checked here because MoveToEnd throws for such a parent.
      manager_.MessageBox().Information(parent == node ? kMoveUnderItselfText : kMoveUnderDescendantText);
      return;
    }
    CurrentCollection->ParentId = parent->Collection->Id;
    tree_.MoveToEnd(node, parent);
  }
  // The moved subtree's staging folders follow its new place.
  UpdateFolderPaths(node);
  SaveOrder();
  manager_.View().RepaintCollections();
}

void TCollectionEditor::MoveCollectionUpDown(int direction) {
  TNode* node = tree_.Selected();
  if (node == nullptr) return;
  // Only the node's own siblings are considered, so a collection never leaves its parent this way.
  const std::vector<TNode*>& siblings = node->Parent != nullptr ? node->Parent->Children : tree_.Roots();
  const auto it = std::find(siblings.begin(), siblings.end(), node);
  if (direction < 0) {
    if (it == siblings.begin()) return;
    // Moving up puts the node before its previous sibling.
    tree_.MoveBefore(node, *(it - 1));
  } else {
    if (it + 1 == siblings.end()) return;
    // Moving down puts the next sibling before the node: in [A, B, C], moving B down gives [A, C,
    // B].
    tree_.MoveBefore(*(it + 1), node);
  }
  // The node's expansion is reset to the collection's stored state after the move.
  node->Expanded = node->Collection->Expanded;
  SaveOrder();
  manager_.View().RepaintCollections();
}

void TCollectionEditor::SortCollections() {
  // The tree keeps its roots privately; sort them through a moved copy.
  std::vector<TNode*> roots = tree_.Roots();
  std::vector<TNode*> sorted = roots;
  SortLevel(sorted);
  // Moving each root to the end in sorted order leaves the roots sorted. The children were already
  // reordered in place by SortLevel.
  for (TNode* root : sorted) tree_.MoveToEnd(root, nullptr);
  SaveOrder();
  manager_.View().RepaintCollections();
}

}  // namespace pictova::app
