/*
 * Makes thumbnails. FitThumbnailSize scales a size into a box while keeping the aspect ratio.
 * LoadThumbnail loads the file through the registry, asks the sizer for the target size, and
 * resizes into a new image of the loaded image's own class. For JPEG it sets minimum load sizes
 * equal to the box before loading, and reports the file's own size, since the decoded image may be
 * smaller.
 */
#include "imaging/formats/thumbnail.h"

#include <algorithm>

#include "imaging/errors.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/resize_transform.h"
#include "imaging/utils.h"

namespace pictova::imaging {

TThumbnailSize FitThumbnailSize(int width, int height, int box_width, int box_height) {
  if (width <= box_width && height <= box_height) return {width, height};
  const long double scale = std::min(static_cast<long double>(box_width) / width,
                                     static_cast<long double>(box_height) / height);
  const auto side = [scale](int size, int box) {
    // Each side is rounded half to even and kept within 1..box: 1000 x 10 into 100 x 100 scales by
    // 0.1, giving 100 x 1.
    return std::clamp(static_cast<int>(RoundHalfEven(size * scale)), 1, box);
  };
  return {side(width, box_width), side(height, box_height)};
}

TThumbnail LoadThumbnail(const std::string& path, int box_width, int box_height, const TThumbnailSizer& sizer) {
  if (box_width < 1 || box_height < 1) {
    throw EZuzezeriError("Invalid image size: " + std::to_string(box_width) + " x " + std::to_string(box_height));
  }
  TThumbnail result;
  std::unique_ptr<TDibGraphic> image = CreateGraphicForFile(path);
  auto* jpeg = dynamic_cast<TJpegGraphic*>(image.get());
  if (jpeg != nullptr) {
    // Every thumbnail size inside the box is covered by a decode this large.
    jpeg->LoadMinimumWidth = box_width;
    jpeg->LoadMinimumHeight = box_height;
  }
  image->LoadFromFile(path);
  // For JPEG, GetWidth would give the reduced decode size, so the file's own size is taken
  // instead.
  result.source_width = jpeg != nullptr ? jpeg->FileWidth() : image->GetWidth();
  result.source_height = jpeg != nullptr ? jpeg->FileHeight() : image->GetHeight();

  const TThumbnailSize size = sizer(result.source_width, result.source_height, box_width, box_height);
  TResizeTransform resize;
  resize.NewWidth = size.width;
  resize.NewHeight = size.height;
  result.image = image->CreateNew();
  resize.ApplyOnDest(*image, *result.image);
  return result;
}

}  // namespace pictova::imaging
