// TDibGraphic's stream contract, files, frames and frame animation.

#include "imaging/dib_graphic.h"
#include "imaging/errors.h"
#include "imaging/event_hooks.h"
#include "imaging/file_stream.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

// Puts a flag back to its remembered value however the scope ends.
class RestoreAnimate {
 public:
  // Reads the image's Animate flag on construction. The destructor writes it back through
  // SetAnimate, which starts or stops the frame timer to suit whatever frames exist by then.
  RestoreAnimate(TDibGraphic& image) : image_(image), saved_(image.Animate()) {}
  ~RestoreAnimate() { image_.SetAnimate(saved_); }
  RestoreAnimate(const RestoreAnimate&) = delete;
  RestoreAnimate& operator=(const RestoreAnimate&) = delete;

 private:
  TDibGraphic& image_;
  bool saved_;
};

}  // namespace

// The base class writes nothing, recognises no stream and loads nothing. Format classes override
// these.
void TDibGraphic::SaveToStream(TStream&) {}

bool TDibGraphic::IsValidFormat(TStream&) { return false; }

int TDibGraphic::GetImageCount(TStream&) { return 1; }

void TDibGraphic::LoadImageFromStream(TStream&, int) {}

// SaveImagesToStream calls this for every image after the first, so a format without multi-image
// support fails at image 2.
void TDibGraphic::AppendToStream(TStream&) {
  throw EZuzezeriError(FormatMessage("The %s format does not support multiple images", ClassName()));
}

void TDibGraphic::LoadFromStream(TStream& stream) {
  // Animation is paused while loading. The flag is put back even when loading throws.
  RestoreAnimate restore(*this);
  SetAnimate(false);
  std::int64_t start = 0;
  int count = 0;
  if (load_all_images_) {
    start = stream.Position();
    count = GetImageCount(stream);
    if (count == 1) {
      // A stream holding one image clears the multi-image flag, and it stays cleared after this
      // load. The image then loads into this object itself.
      load_all_images_ = false;
      stream.SetPosition(start);
    }
  }
  if (load_all_images_) {
    for (int i = 1; i <= count; ++i) {
      std::unique_ptr<TDibGraphic> frame = CreateNew();
      // Every frame reads from the same start position, because LoadImageFromStream picks the
      // image by index and may leave the position anywhere.
      stream.SetPosition(start);
      frame->LoadImageFromStream(stream, i);
      frames_.push_back(std::move(frame));
    }
    ShowFrame(1);
  } else {
    LoadImageFromStream(stream, load_index_);
  }
}

void TDibGraphic::SaveImagesToStream(TStream& stream, int count, const TImageSource& source) {
  for (int i = 1; i <= count; ++i) {
    {
      // The shared pointer is released at the end of this block, so this object holds no reference
      // to the source image while it writes.
      const std::shared_ptr<const TDibGraphic> image = source(i);
      Assign(image.get());
    }
    // Image 1 starts the stream and later images are appended. Example: a count of 3 gives one
    // SaveToStream and two AppendToStream calls.
    if (i == 1) {
      SaveToStream(stream);
    } else {
      AppendToStream(stream);
    }
  }
}

void TDibGraphic::LoadFromFile(const std::string& path) {
  TFileStream stream(path, TFileStream::fmOpenRead);
  LoadFromStream(stream);
}

void TDibGraphic::SaveToFile(const std::string& path) {
  WriteFileSafely(path, [this](TStream& stream) { SaveToStream(stream); });
}

TDibGraphic& TDibGraphic::Frame(int number) {
  // Frames are numbered from 1. Number n is frames_[n - 1].
  if (number < 1 || number > FrameCount()) {
    throw EZuzezeriError(FormatMessage("Frame %d does not exist", number));
  }
  return *frames_[static_cast<std::size_t>(number - 1)];
}

void TDibGraphic::ClearFrames() { frames_.clear(); }

void TDibGraphic::ShowFrame(int number) {
  // Showing the current frame again does nothing, so Changed and message processing are skipped.
  if (number == current_frame_) return;
  AssignImage(Frame(number));
  Changed();
  ProcessMessages();
  // Set only after assigning and notifying, so a throw from Frame or AssignImage leaves the last
  // frame that was shown.
  current_frame_ = number;
}

void TDibGraphic::SetAnimate(bool value) {
  animate_ = value;
  // The timer runs only when animation is wanted and frames exist. Otherwise it is stopped.
  if (animate_ && !frames_.empty()) {
    frame_timer_->Start(frame_interval_, [this] { AnimationTimer(); });
  } else {
    frame_timer_->Stop();
  }
}

void TDibGraphic::AnimationTimer() {
  if (frames_.empty()) return;
  frame_timer_->Stop();
  // The timer starts again whatever showing the frame does, so a failing
  // frame never stops the animation for good.
  struct Restart {
    TDibGraphic& image;
    ~Restart() {
      image.frame_timer_->Start(image.frame_interval_, [&img = image] { img.AnimationTimer(); });
    }
  } restart{*this};
  // After the last frame, or when no frame has been shown yet, the cycle goes back to 1. Example:
  // with 3 frames, 1, 2, 3, then 1.
  const int next = current_frame_ + 1 > FrameCount() || current_frame_ < 1 ? 1 : current_frame_ + 1;
  ShowFrame(next);
}

TDibGraphic& GetDibFrame(TDibGraphic& image, int number) { return image.Frame(number); }

int GetDibFrameCount(const TDibGraphic& image) { return image.FrameCount(); }

}  // namespace pictova::imaging
