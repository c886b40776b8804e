// TPhotoEditor: image operations on the selected photos, their undo
// history, red-eye results and saving the changed images.

#include <algorithm>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/failure_report.h"
#include "app/editors/photo_editor.h"
#include "app/files/photo_files.h"
#include "app/loaders/photo_loader.h"
#include "app/model/album_manager.h"
#include "app/string_utils.h"
#include "imaging/dib_graphic.h"
#include "imaging/resize_transform.h"
#include "platform/message_box.h"

namespace pictova::app {

namespace {

using imaging::TDibGraphic;

// A copy of `image` of the same class, with the class's own settings.
std::shared_ptr<TDibGraphic> CopyOf(const TDibGraphic& image) {
  std::shared_ptr<TDibGraphic> copy(image.CreateNew());
  copy->Assign(&image);
  return copy;
}

// The thumbnail of an edited image, sized as the loaders size them.
std::shared_ptr<TDibGraphic> MakeThumbnail(const TDibGraphic& image) {
  const imaging::TThumbnailSize size = CalcThumbnailSize(image.GetWidth(), image.GetHeight());
  imaging::TResizeTransform resize;
  resize.NewWidth = size.width;
  resize.NewHeight = size.height;
  std::shared_ptr<TDibGraphic> thumbnail(image.CreateNew());
  resize.ApplyOnDest(image, *thumbnail);
  return thumbnail;
}

class TBusyState {
 public:
  explicit TBusyState(TCatalogueView& view) : view_(view) { view_.SetBusy(true); }
  ~TBusyState() { view_.SetBusy(false); }
  TBusyState(const TBusyState&) = delete;
  TBusyState& operator=(const TBusyState&) = delete;

 private:
  TCatalogueView& view_;
};

}  // namespace

bool TPhotoEditor::CurrentPhotoEditable() const {
  return CurrentPhoto != nullptr && !PhotoLocked(*CurrentPhoto) && !CurrentPhoto->Loading && CurrentPhoto->Graphic &&
         !CurrentPhoto->Graphic->IsEmpty();
}

void TPhotoEditor::ApplyImageOperation(std::span<const imaging::TVariant> args, const std::string& /*caption*/,
                                       const std::string& /*category*/, TImageOperationMethod operation,
                                       TImageDispatcher& dispatcher) {
  if (Photos == nullptr || !CurrentPhotoEditable()) return;
  const TPreviewApply preview = [&](const TDibGraphic& original, TDibGraphic& result) {
    dispatcher.Apply(operation, original, result, args);
  };
  if (!manager_.Dialogs().PreviewOperation("Preview", *CurrentPhoto->Graphic, preview)) return;

  TCatalogueView& view = manager_.View();
  std::vector<std::string> unread;
  {
    TBusyState busy(view);
    manager_.ProgressTotal = static_cast<std::int32_t>(Photos->size());
    manager_.ProgressCount = 0;
    // The strip and the counts show what was done, also when an operation
    // fails part-way.
    const auto refresh = [&view] {
      view.Notify(nfRefreshThumbnails);
      view.Notify(nfRefreshStatus);
    };
    try {
      const std::size_t count = Photos->size();
      for (std::size_t i = 0; i < count && i < Photos->size(); ++i) {
        TAlbumPhoto& photo = *(*Photos)[i];
        if (photo.Selected && !PhotoLocked(photo) && !photo.Loading) {
          // An unmodified photo starts from its file or stored image as it
          // is now; a modified one from its edited image.
          bool ready = photo.Modified && photo.Graphic;
          if (!ready) {
            photo.Graphic.reset();
            ready = LoadGraphic(photo) && !photo.Graphic->IsEmpty();
          }
          if (ready)
            ApplyToPhoto(args, &photo == CurrentPhoto, photo, operation, dispatcher);
          else
            unread.push_back(PhotoPlaceText(photo));
        }
        view.Notify(nfProgressTick);
      }
    } catch (...) {
      refresh();
      throw;
    }
    refresh();
  }
  if (!unread.empty())
    manager_.MessageBox().Error("These photos could not be read and were left unchanged:" + NameList(unread));
}

void TPhotoEditor::ApplyToPhoto(std::span<const imaging::TVariant> args, bool refresh_preview, TAlbumPhoto& photo,
                                TImageOperationMethod operation, TImageDispatcher& dispatcher) {
  if (!photo.Graphic) return;
  // The result first: a failing operation leaves the photo and its history
  // as they were.
  auto result = std::make_unique<TDibGraphic>();
  dispatcher.Apply(operation, *photo.Graphic, *result, args);
  PushHistory(photo);
  InstallImage(photo, std::move(result));
  if (refresh_preview) ShowEditedImage(photo);
}

void TPhotoEditor::ReplacePhotoImage(TAlbumPhoto& photo, const TDibGraphic& image) {
  if (!photo.Graphic || image.IsEmpty()) return;
  auto copy = std::make_unique<TDibGraphic>();
  copy->Assign(&image);
  PushHistory(photo);
  InstallImage(photo, std::move(copy));
  ShowEditedImage(photo);
  manager_.View().Notify(nfRefreshThumbnails);
  manager_.View().Notify(nfRefreshStatus);
}

void TPhotoEditor::InstallImage(TAlbumPhoto& photo, std::unique_ptr<TDibGraphic> image) {
  // Into the photo's own object, which keeps its class and that class's
  // settings, so that the next save writes the file's own format.
  photo.Graphic->AssignMoved(*image);
  photo.Height = photo.Graphic->GetHeight();
  photo.SetWidth(photo.Graphic->GetWidth());
  photo.Thumbnail = MakeThumbnail(*photo.Graphic);
  photo.Modified = true;
}

void TPhotoEditor::ShowEditedImage(const TAlbumPhoto& photo) {
  // Only the current photo is in the preview; the view keeps its zoom and
  // scroll position when its image is replaced.
  if (&photo != CurrentPhoto || !photo.Graphic) return;
  manager_.View().SetPreviewImage(*photo.Graphic);
  manager_.View().Notify(nfRepaintPreview);
}

void TPhotoEditor::PushHistory(TAlbumPhoto& photo) {
  TAlbumPhotoHistory entry;
  if (photo.Graphic) entry.Image = CopyOf(*photo.Graphic);
  if (photo.Thumbnail) entry.Thumbnail = CopyOf(*photo.Thumbnail);
  photo.History.push_back(std::move(entry));
  photo.Modified = true;
}

void TPhotoEditor::Undo(bool all) {
  if (Photos == nullptr) return;
  TCatalogueView& view = manager_.View();
  manager_.ProgressTotal = static_cast<std::int32_t>(Photos->size());
  manager_.ProgressCount = 0;
  for (std::size_t step = Photos->size(); step-- > 0;) {
    if (step >= Photos->size()) continue;
    TAlbumPhoto& photo = *(*Photos)[step];
    // A locked photo is never shown or changed.
    if (photo.Selected && !PhotoLocked(photo) && !photo.History.empty())
      UndoOnePhoto(all ? 0 : photo.History.size() - 1, photo, all);
    view.Notify(nfProgressTick);
  }
  view.Notify(nfRefreshStatus);
}

void TPhotoEditor::UndoOnePhoto(std::size_t index, TAlbumPhoto& photo, bool drop_newer) {
  if (index >= photo.History.size()) return;
  TAlbumPhotoHistory& entry = photo.History[index];
  photo.Graphic = std::move(entry.Image);
  photo.Thumbnail = std::move(entry.Thumbnail);
  // The sizes go back with the image (a rotation or resize changed them).
  if (photo.Graphic && !photo.Graphic->IsEmpty()) {
    photo.Height = photo.Graphic->GetHeight();
    photo.SetWidth(photo.Graphic->GetWidth());
  }
  if (drop_newer) photo.History.resize(index + 1);
  DropHistoryEntry(index, photo);
  ShowEditedImage(photo);
  manager_.View().Notify(nfRefreshThumbnails);
}

void TPhotoEditor::DropHistoryEntry(std::size_t index, TAlbumPhoto& photo) {
  photo.DeleteHistoryEntry(index);
  if (photo.History.empty()) photo.Modified = false;
}

bool TPhotoEditor::SaveChanges(bool all_albums) {
  TCatalogueView& view = manager_.View();
  TAlbum* current = manager_.AlbumEditor->CurrentAlbum;
  std::vector<TAlbum*> albums;
  if (all_albums) {
    for (const auto& album : manager_.Albums) albums.push_back(album.get());
  } else if (current != nullptr) {
    albums.push_back(current);
  }
  manager_.ProgressCount = 0;
  manager_.ProgressTotal = all_albums ? manager_.TotalPhotoCount() : (current != nullptr ? current->PhotoCount() : 0);
  TFailureCatcher failed(manager_);
  {
    TBusyState busy(view);
    for (TAlbum* album : albums) {
      for (const auto& collection : album->Collections) {
        for (const auto& photo : collection->Photos) {
          if (photo->Modified && !photo->Loading) {
            if (data_->SaveImage(*photo, album->Password))
              photo->Modified = false;
            else
              failed.Fail(PhotoPlaceText(*photo), "");
          }
          view.Notify(nfProgressTick);
        }
      }
    }
    view.Notify(nfRefreshThumbnails);
    view.Notify(nfRefreshStatus);
  }
  // A saved photo has a new file size and date.
  if (CurrentPhoto != nullptr) ShowPhotoProperties();
  if (!failed.Empty()) {
    // The window closes only when nothing would be lost.
    manager_.Closing = false;
    failed.Report("The changes to these photos could not be saved:", "The changes to these photos could not be saved:");
    return false;
  }
  if (manager_.Closing) view.Notify(nfCloseWindow);
  return true;
}

}  // namespace pictova::app
