#pragma once
// TCollectionEditor: the user's commands on the collections of the current
// album (create, edit, delete, lock, unlock, select, move, sort), each
// written at once to the Collections table, and the collection tree the
// main window shows (Tree()): its shape is the collections' ParentId, its
// order their SortIndex, which is each collection's absolute position in
// the tree. Changes go through a copy as in TAlbumEditor. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/editors/collection_tree.h"

namespace pictova::app {

class ICollectionData;
class TAlbumCollection;
class TAlbumManager;

using TCollectionList = std::vector<std::unique_ptr<TAlbumCollection>>;

// Refusal of a move below the moving collection itself or one of its own.
inline constexpr const char* kMoveUnderItselfText = "SubCollection must be different than moving Collection.";
inline constexpr const char* kMoveUnderDescendantText = "SubCollection must not lie under the moving Collection.";

// The two move commands.
enum class TMoveCollectionSender { msNone, msAsRootCollection, msAsSubCollection };

class TCollectionEditor {
 public:
  using TNode = TCollectionTree::TNode;

  explicit TCollectionEditor(TAlbumManager& manager);
  ~TCollectionEditor();

  bool Rebuilding = false;
  TAlbumCollection* CurrentCollection = nullptr;
  ICollectionData& Data() { return *data_; }
  TCollectionTree& Tree() { return tree_; }
  // The current album's collections (not owned); null without an album.
  void SetCollections(TCollectionList* collections) { collections_ = collections; }
  TCollectionList* Collections() const { return collections_; }

  void CreateCollection();
  bool AddCollection(const std::string& name, const std::string& note, bool as_root);
  TNode* AddTreeNode(TCollectionTree& tree, TNode* parent, TAlbumCollection& collection);
  void SaveOrder();
  static void CopyCollection(const TAlbumCollection& from, TAlbumCollection& to);
  TNode* BuildTree(TCollectionTree& tree, const TCollectionList& collections);
  void DeleteCollection();
  void EditCollection();
  void ExpandAll();
  void RebuildTree();
  static TNode* FindNodeByData(const TCollectionTree& tree, std::int32_t id);
  static std::string NodeCaption(const TAlbumCollection& collection);
  void LockCollection();
  void MoveCollection(TMoveCollectionSender sender);
  void CollectionChanged(TNode* node);
  void MoveCollectionUpDown(int direction);
  void SortCollections();
  void UnlockCollection();

  // The node of a collection in the main tree, or nullptr.
  TNode* NodeOf(const TAlbumCollection* collection) const;
  // Sets the caption of the collection's node again (photo count changed).
  void RefreshCaption(const TAlbumCollection* collection);

 private:
  // FolderPath of the node's collection and of every collection below it,
  // from their names and places in the tree.
  static void UpdateFolderPaths(TNode* node);
  static void SetNodeImages(TNode& node, bool locked);

  TAlbumManager& manager_;
  std::unique_ptr<ICollectionData> data_;
  TCollectionTree tree_;
  TCollectionList* collections_ = nullptr;
};

}  // namespace pictova::app
