#pragma once
// Thumbnails of image files, as the photo loaders make them.
//
// LoadThumbnail reads a file through the graphic-class registry and resizes
// it with TResizeTransform (unfiltered: area averaging for true colour) into
// a new image of the same class. JPEG files are decoded at 1/2, 1/4 or 1/8
// of their size by the library's scaled decoding, never smaller than the
// box, so the thumbnail differs from one made from a full decode only by
// rounding, at a fraction of the cost. The file's own width and height are
// reported as well, since the decoded image may be smaller.
//
// Failures are those of CreateGraphicForFile, LoadFromFile and NewImage
// (the pixel cap applies to the picture, whatever size it is decoded at).
// Safe on any thread once the formats are registered; every call uses
// objects of its own.

#include <functional>
#include <memory>
#include <string>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

struct TThumbnailSize {
  int width = 0;
  int height = 0;
};

// The size of a thumbnail of a width x height picture, given the box it
// must fit in.
using TThumbnailSizer = std::function<TThumbnailSize(int width, int height, int box_width, int box_height)>;

// Fits width x height into the box keeping the aspect ratio (rounded half
// to even, at least 1 x 1); a picture inside the box keeps its size.
TThumbnailSize FitThumbnailSize(int width, int height, int box_width, int box_height);

struct TThumbnail {
  std::unique_ptr<TDibGraphic> image;  // same class as the file's
  int source_width = 0;                // the picture's size in the file
  int source_height = 0;
};

// `box_width` x `box_height` must be at least 1 x 1 (EZuzezeriError
// "Invalid image size: W x H" otherwise); `sizer` picks the thumbnail's size
// inside the box and must not answer more than the box.
TThumbnail LoadThumbnail(const std::string& path, int box_width, int box_height,
                         const TThumbnailSizer& sizer = FitThumbnailSize);

}  // namespace pictova::imaging
