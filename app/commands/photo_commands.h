#pragma once
// The Photo and Lab commands of the main window: which image operation
// each runs with which arguments, the value prompts, crop and resize
// dialogs that supply them, and the red-eye dialog. Every one of them needs
// an unlocked current photo with its image (the preview's photo): without
// one nothing is asked and nothing changes.
//
// The operations run through the photo editor's image-operation path (the
// before-and-after preview, then every selected unlocked photo with an undo
// entry). Errors of an operation pass on to the caller, who shows them.
// Main thread only; the manager and dispatcher must outlive the commands.

#include <string>
#include <string_view>
#include <vector>

#include "app/editors/image_dispatcher.h"

namespace pictova::app {

class TAlbumManager;

// A command whose operation and arguments are fixed.
struct TImageCommand {
  std::string_view Action;
  TImageOperationMethod Operation;
  std::vector<imaging::TVariant> Args;
};

// Every Photo and Lab command with fixed arguments.
const std::vector<TImageCommand>& FixedImageCommands();

// A command that asks for one real number first.
struct TValueCommand {
  std::string_view Action;
  const char* Title;
  const char* Prompt;
  const char* Preset;
};
const std::vector<TValueCommand>& ValueCommands();

inline constexpr const char* kCropCaption = "Crop Photo";
inline constexpr const char* kResizeCaption = "Photo Resize";
inline constexpr const char* kRedEyeCaption = "Red Eye Reduction";

class TPhotoCommands {
 public:
  TPhotoCommands(TAlbumManager& manager, TImageDispatcher& dispatcher) : manager_(manager), dispatcher_(dispatcher) {}

  // True when `action` is a Photo or Lab image command (the red-eye one
  // included).
  static bool IsImageCommand(std::string_view action);
  // Runs the command; false when `action` is not an image command.
  bool Run(std::string_view action);
  // The red-eye dialog on a copy of the current photo's image; on OK the
  // result replaces the image as one undoable change (modified, thumbnail
  // made again, preview redrawn).
  void ReduceRedEye();

 private:
  bool Ready() const;
  void Apply(std::string_view action, std::vector<imaging::TVariant> args, TImageOperationMethod operation);
  void AskValue(const TValueCommand& command);
  void Crop();
  void Resize();

  TAlbumManager& manager_;
  TImageDispatcher& dispatcher_;
};

}  // namespace pictova::app
