#pragma once
// One undo entry of a photo: its image and thumbnail as they were before an
// image operation. The entry shares ownership of both images.

#include <memory>

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app {

struct TAlbumPhotoHistory {
  std::shared_ptr<imaging::TDibGraphic> Image;
  std::shared_ptr<imaging::TDibGraphic> Thumbnail;
};

}  // namespace pictova::app
