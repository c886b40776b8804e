// The dialogs of the main window's commands: the photo tools, the value
// prompt, choosing a collection, renaming and exporting.
#include "app/editors/collection_tree.h"
#include "app/ui/crop_photo_form.h"
#include "app/ui/edit_rename_photo_form.h"
#include "app/ui/export_form.h"
#include "app/ui/image_list.h"
#include "app/ui/input_form.h"
#include "app/ui/main_form.h"
#include "app/ui/photo_resize_form.h"
#include "app/ui/preview_form.h"
#include "app/ui/red_eye_reduction_form.h"
#include "app/ui/select_collection_form.h"
#include "imaging/dib_graphic.h"
#include "platform/qt/busy_cursor.h"

namespace pictova::app::ui {

// The form gets no message box of its own, so TMasterForm falls back to the skinned one. The
// braces end `busy` before RunDialog, so it lasts only while Load copies the image and runs
// `apply`, not while the user looks at the result. Returns true only when the dialog closes with
// mrOk.
bool TMainForm::PreviewOperation(const std::string& caption, const imaging::TDibGraphic& original,
                                 const TPreviewApply& apply) {
  TPreviewForm form(nullptr, this);
  form.Init(caption);
  {
    platform::TBusyCursor busy;
    form.Load(original, apply);
  }
  return RunDialog(form) == mrOk;
}

// `value` is both the text the prompt starts with and the answer; on cancel it is left exactly as
// passed in.
bool TMainForm::PromptValue(const std::string& title, const std::string& prompt, std::string& value) {
  TInputForm form(nullptr, this);
  form.Init(title);
  form.SetPrompt(prompt);
  form.SetValue(value);
  if (RunDialog(form) != mrOk) return false;
  value = form.Value();
  return true;
}

// The incoming `edges` are not given to the form; they are only overwritten, all four at once,
// when the dialog ends with OK.
bool TMainForm::CropPhoto(const std::string& caption, std::array<std::string, 4>& edges) {
  TCropPhotoForm form(nullptr, this);
  form.Init(caption);
  if (RunDialog(form) != mrOk) return false;
  edges = form.Edges();
  return true;
}

// `photo` gives the dialog its starting size and the ratio the Aspect Ratio box keeps; `values` is
// written only on OK.
bool TMainForm::ResizePhoto(const std::string& caption, const TAlbumPhoto& photo, TResizeValues& values) {
  TPhotoResizeForm form(nullptr, this);
  form.Init(caption, photo);
  if (RunDialog(form) != mrOk) return false;
  values = form.Values();
  return true;
}

// The dialog works on its own copy of `image`, so Apply clicks in a cancelled dialog leave the
// caller's image untouched; only OK copies the result back.
bool TMainForm::ReduceRedEye(const std::string& caption, imaging::TDibGraphic& image) {
  TRedEyeReductionForm form(nullptr, this);
  form.Init(caption);
  form.Image().Assign(&image);
  if (RunDialog(form) != mrOk) return false;
  image.AssignImage(form.Image());
  return true;
}

bool TMainForm::SelectCollection(const std::string& caption, const TCollectionTree& tree, int& node_index) {
  TSelectCollectionForm form(nullptr, this);
  form.Init(caption, tree, node_index, -1, ilCollections);
  if (RunDialog(form) != mrOk) return false;
  node_index = form.SelectedIndex();
  return true;
}

// Identical to SelectCollection except for Init's fourth argument, which here is the starting node
// itself instead of -1.
bool TMainForm::SelectParentCollection(const std::string& caption, const TCollectionTree& tree, int& node_index) {
  TSelectCollectionForm form(nullptr, this);
  form.Init(caption, tree, node_index, node_index, ilCollections);
  if (RunDialog(form) != mrOk) return false;
  node_index = form.SelectedIndex();
  return true;
}

bool TMainForm::RenamePhotos(const std::string& caption, TRenameValues& values) {
  TEditRenamePhotoForm form(nullptr, this);
  form.Init(caption);
  if (RunDialog(form) != mrOk) return false;
  values = form.Values();
  return true;
}

bool TMainForm::ExportPhotos(const std::string& caption, TExportValues& values) {
  TExportForm form(nullptr, this);
  form.Init(caption);
  // Routes the export form's folder button through SelectFolder, so it uses the main form's
  // directory dialog; `this` outlives the form, which ends with this call.
  form.BrowseFolder = [this](std::string& folder) { return SelectFolder(folder); };
  if (RunDialog(form) != mrOk) return false;
  values = form.Values();
  return true;
}

// `folder` is in and out; the result is whatever the directory dialog's Execute reports.
bool TMainForm::SelectFolder(std::string& folder) { return directory_dialog_->Execute(folder); }

}  // namespace pictova::app::ui
