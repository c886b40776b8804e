#pragma once
// The dialogs the editors open, as the editors see them: each shows the
// dialog modally, answers true on OK and fills the values read from its
// controls. The main window implements them with its windows; tests answer
// from a script. Main thread only.
//
// Passwords: the album dialog hands out a new password only when the user
// typed one (the stored hash cannot be shown back); the password prompt
// checks what is typed against the album's stored hash itself
// (VerifyCataloguePassword) and answers true only for the right password.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/date_time.h"

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app {

class TAlbum;
class TAlbumCollection;
class TAlbumPhoto;
class TCollectionTree;

struct TAlbumDialogValues {
  std::string Name;
  std::string Note;
  // std::nullopt: the password boxes were left as they were (the album
  // keeps its password); "": no password; else the new password in clear.
  std::optional<std::string> Password;
};

struct TCollectionDialogValues {
  std::string Name;
  std::string Note;
  bool AsRoot = true;  // "Root Collection" rather than "SubCollection"
};

struct TPhotoDialogValues {
  std::string Name;
  std::string Note;
  std::string Keywords;
  std::string Author;
  std::string Header;
  std::string Footer;
  TDateTime Date = 0;
  int Rating = 1;
};

// Which photos a dialog command works on.
enum class TPhotoChoice { pcSelectedAlbum, pcSelectedPhotos, pcSelectedCollection, pcSelectedPhotosInCollection };

enum class TRenameCase { rcNormal, rcUpper, rcLower };

struct TRenameValues {
  std::string Pattern;  // "%A" album, "%C" collection, "%N" counter
  bool ReplaceSpaces = false;
  TRenameCase Case = TRenameCase::rcNormal;
  bool ApplyToName = false;
  bool ApplyToFileName = true;
  TPhotoChoice Choice = TPhotoChoice::pcSelectedCollection;  // of the two collection choices
};

struct TExportValues {
  std::string Folder;
  bool OverrideExisting = false;
  TPhotoChoice Choice = TPhotoChoice::pcSelectedCollection;
};

// "Photo Resize": the two size texts and, when interpolated, the codes of
// the chosen filter (0 Triangle .. 5 Mitchell) and destination format (the
// image formats in their order); -1 when nothing is chosen.
struct TResizeValues {
  std::string Width;
  std::string Height;
  bool Interpolated = false;
  int Filter = -1;
  int Format = -1;
};

// Makes the result of an image operation from the original.
using TPreviewApply = std::function<void(const imaging::TDibGraphic& original, imaging::TDibGraphic& result)>;

class TEditorDialogs {
 public:
  virtual ~TEditorDialogs() = default;

  // "Create Album" (album null) or "Edit Album"; `focus_password` puts the
  // focus on the password box.
  virtual bool EditAlbum(const std::string& caption, const TAlbum* album, bool focus_password,
                         TAlbumDialogValues& values) = 0;
  // "Add Collection" (collection null; root or sub choice offered) or "Edit
  // Collection".
  virtual bool EditCollection(const std::string& caption, const TAlbumCollection* collection,
                              TCollectionDialogValues& values) = 0;
  // "Enter Password" for the album's password.
  virtual bool EnterPassword(const std::string& caption, const TAlbum& album) = 0;
  // "Select Collection": `tree` holds the album's collections;
  // `node_index` comes in as the absolute index of the current collection
  // (-1 none) and goes out as the chosen node's.
  virtual bool SelectCollection(const std::string& caption, const TCollectionTree& tree, int& node_index) = 0;
  // "Select Collection" for the new parent of the collection at
  // `node_index`: the dialog refuses that collection and every collection
  // below it. The standard one is SelectCollection.
  virtual bool SelectParentCollection(const std::string& caption, const TCollectionTree& tree, int& node_index) {
    return SelectCollection(caption, tree, node_index);
  }
  // "Preview": `original` beside what `apply` makes of a copy of it; true on
  // OK. An error of `apply` passes on and nothing is shown. Without windows
  // (the standard one) the preview counts as cancelled.
  virtual bool PreviewOperation(const std::string& caption, const imaging::TDibGraphic& original,
                                const TPreviewApply& apply) {
    return false;
  }
  // A value prompt: `value` comes in as the preset and goes out as typed.
  // The tool dialogs below and the prompt count as cancelled without
  // windows (the standard ones).
  virtual bool PromptValue(const std::string& title, const std::string& prompt, std::string& value) {
    return false;
  }
  // "Crop Photo": the Left, Top, Right and Bottom texts, checked as whole
  // numbers.
  virtual bool CropPhoto(const std::string& caption, std::array<std::string, 4>& edges) { return false; }
  // "Photo Resize" for the photo's size.
  virtual bool ResizePhoto(const std::string& caption, const TAlbumPhoto& photo, TResizeValues& values) {
    return false;
  }
  // "Red Eye Reduction": recolours `image` in place; true on OK.
  virtual bool ReduceRedEye(const std::string& caption, imaging::TDibGraphic& image) { return false; }
  // "Edit Photo".
  virtual bool EditPhoto(const std::string& caption, const TAlbumPhoto& photo, TPhotoDialogValues& values) = 0;
  // "Rename Photos".
  virtual bool RenamePhotos(const std::string& caption, TRenameValues& values) = 0;
  // "Export Photos".
  virtual bool ExportPhotos(const std::string& caption, TExportValues& values) = 0;
  // The open-picture dialog, several files allowed: full paths.
  virtual bool OpenPictures(std::vector<std::string>& files) = 0;
  // The folder dialog; `folder` comes in as the preset.
  virtual bool SelectFolder(std::string& folder) = 0;
};

}  // namespace pictova::app
