#pragma once
// TImageBuilder: the disc image of one burn. It owns the file tree, the
// options, the sector layout, the UDF bridge state and the metadata block.
//
// Use: ResetFileTree, add content (AddDirectory, ImportSessionTree), set the
// options, ComputeImageLayout, then SetSessionStart / SetUdfBase once the
// disc is known, WriteImageMetadata, and stream the image (TImageStreamer or
// StreamImage in image_stream.h) to a sink. Any later change of the tree or
// of the Joliet/UDF options invalidates the layout.
//
// Nothing here throws except std::bad_alloc: failures are results (0, -1,
// false, nullptr) with a message in LastError().
//
// One thread at a time; the builder must not change while an image streams.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "burner/disc_reader.h"
#include "burner/file_tree.h"
#include "burner/image_layout.h"
#include "burner/udf_bridge.h"

namespace pictova::burner {

class TScsiDevice;

class TImageBuilder {
 public:
  TImageBuilder();
  TImageBuilder(const TImageBuilder&) = delete;
  TImageBuilder& operator=(const TImageBuilder&) = delete;

  // Options (defaults: ReplaceFile off, Joliet on, UDF bridge on, label
  // "DadadeRiroz").
  void SetReplaceFile(bool on) { tree_.replace_file = on; }
  bool ReplaceFile() const { return tree_.replace_file; }
  void SetJolietFileSystem(bool on);
  bool JolietFileSystem() const { return joliet_; }
  void SetUDFBridge(bool on);
  bool UDFBridge() const { return udf_on_; }
  // The volume label (UTF-8). It is kept whole as 8-bit text and as UTF-16
  // of at most 31 units; each descriptor takes what fits (32 bytes, 16 or 15
  // units). An empty label clears both.
  void SetVolumeID(std::string_view label);
  const std::string& VolumeID() const { return label_; }
  const std::u16string& VolumeIDWide() const { return wide_label_; }

  // Empties the tree and creates a new root.
  void ResetFileTree();

  // Adds the files of `source` (and of its subfolders when `recursive`) whose
  // names match `mask` below the tree folder `destination` ("/" or "\"
  // separated; "\" alone is the root). Returns the folder the files went
  // into, or nullptr when the destination is not in the tree.
  TDirNode* AddDirectory(std::string_view destination, std::string_view source,
                         bool keep_source_path, bool recursive, std::string_view mask);

  // Imports the tree of session `session` (0: the last complete one)
  // below `destination`. Returns the session used, or -1 (LastError).
  int ImportSessionTree(TDiscReader& reader, int session, std::string_view destination);
  // The same from the disc in the selected drive.
  int ImportSessionTree(TScsiDevice& device, int session, std::string_view destination);

  // Tree operations in the image builder's own terms: 8-bit (UTF-8) paths
  // and names, an absolute extent of 0 for a file that is not imported, an
  // empty source path for none. The wide-open flag is accepted for callers
  // that pass it; paths are UTF-8 on every system we build for.
  TDirNode* FindDirByPath(std::string_view path) const;
  TDirNode* FindDirByPath(std::u16string_view path) const { return tree_.FindDirByPath(path); }
  TDirNode* CreateDirPath(TDirNode* start, std::string_view relative);
  TFileNode* AddFileEntry(TDirNode* dir, const TFindData& find, bool wide_open,
                          std::uint32_t absolute_extent, const std::string& source_path);
  TDirNode* AddDirEntry(TDirNode* parent, const TFindData& find);
  TDirNode* AddDirectoryTree(TDirNode* destination, std::string_view source, bool wide_open,
                             bool keep_source_path, bool recursive, std::string_view mask);

  TFileTree& file_tree() { return tree_; }
  const TFileTree& file_tree() const { return tree_; }

  // Assigns every sector of the image. Returns the end of the file data
  // (plus the closing anchor's sector with UDF), or 0 when the content
  // cannot make an image (LastError). UDF timestamps are `now` (UTC seconds).
  std::uint32_t ComputeImageLayout();
  std::uint32_t ComputeImageLayout(std::int64_t now);
  bool LayoutValid() const;
  const TImageLayout& layout() const { return layout_; }
  const TUdfBridge& udf() const { return udf_; }

  // First sector of the new session on the disc, added to every address.
  void SetSessionStart(std::uint32_t sector);
  std::uint32_t SessionStart() const { return session_start_; }
  // Base of the UDF addresses (the start of the track being written).
  void SetUdfBase(std::uint32_t sector);
  std::uint32_t UdfBase() const { return udf_base_; }

  // Writes everything before the UDF file structures into the metadata
  // block. False when there is no valid layout.
  bool WriteImageMetadata();
  // True when the metadata block matches the current layout and addresses.
  bool MetadataReady() const;
  const std::vector<std::uint8_t>& metadata() const { return metadata_; }

  const std::string& LastError() const { return error_; }

 private:
  bool Fail(std::string text);
  void Invalidate();

  TFileTree tree_;
  bool joliet_ = true;
  bool udf_on_ = true;
  std::string label_;
  std::u16string wide_label_;

  TImageLayout layout_;
  TUdfBridge udf_;
  std::vector<TDirNode*> path_table_order_;
  bool layout_valid_ = false;
  std::uint64_t layout_changes_ = 0;

  std::uint32_t session_start_ = 0;
  std::uint32_t udf_base_ = 0;
  std::vector<std::uint8_t> metadata_;
  bool metadata_ready_ = false;

  std::string error_;
};

}  // namespace pictova::burner
