/*
 * Maps the Photo and Lab action names to TImageManager operations and runs them through the photo
 * editor. Fixed commands come from a table built once with their arguments. Four value commands
 * prompt for one real number first. Crop and resize gather their values from dialogs and check
 * them. Red-eye edits a copy of the current image and then replaces it. Run is the entry point: it
 * recognises the action, stops quietly when there is no editable current photo, and dispatches.
 * Apply picks the "Lab" or "Photo" category from the name's prefix and hands operation, arguments
 * and dispatcher to the editor's ApplyImageOperation.
 */
#include "app/commands/photo_commands.h"

#include <algorithm>
#include <array>

#include "app/editors/photo_editor.h"
#include "app/editors/tool_values.h"
#include "app/model/album_manager.h"
#include "imaging/dib_graphic.h"
#include "platform/message_box.h"

namespace pictova::app {

namespace {

using imaging::TImageManager;
using imaging::TVariant;

std::vector<TImageCommand> MakeFixedCommands() {
  const auto I = [](std::int64_t v) { return TVariant(v); };
  return {
      {"actPhotoRotate180", &TImageManager::ApplyRotate, {I(180)}},
      {"actPhotoRotate90CW", &TImageManager::ApplyRotate, {I(90)}},
      // Counter-clockwise is the positive turn of 270, not -90.
      {"actPhotoRotate90CCW", &TImageManager::ApplyRotate, {I(270)}},
      {"actPhotoRotateFlipHorizontal", &TImageManager::ApplyFlipHorizontal, {}},
      {"actPhotoRotateFlipVertical", &TImageManager::ApplyFlipVertical, {}},
      {"actLabColorAdjustmentsBrightnessDecrease", &TImageManager::ApplyBrightness, {I(-3)}},
      {"actLabColorAdjustmentsBrightnessIncrease", &TImageManager::ApplyBrightness, {I(3)}},
      {"actLabColorAdjustmentsContrastDecrease", &TImageManager::ApplyContrast, {I(5), TVariant(false)}},
      {"actLabColorAdjustmentsContrastIncrease", &TImageManager::ApplyContrast, {I(5), TVariant(true)}},
      {"actLabColorAdjustmentsConvertToGray", &TImageManager::ApplyConvertToGray, {}},
      {"actLabColorAdjustmentsNegative", &TImageManager::ApplyNegative, {}},
      {"actLabBlurAverage", &TImageManager::ApplyBlurAverage, {}},
      {"actLabBlurBartlett", &TImageManager::ApplyBlurBartlett, {}},
      {"actLabBlurBlur", &TImageManager::ApplyBlur, {}},
      {"actLabBlurGaussian", &TImageManager::ApplyBlurGaussian, {}},
      {"actLabBlurMore", &TImageManager::ApplyBlurMore, {}},
      {"actLabBlurSmooth", &TImageManager::ApplySmooth, {}},
      {"actLabBlurSoftly", &TImageManager::ApplyBlurSoftly, {}},
      {"actLabEdgesEdgeDetection", &TImageManager::ApplyEdgeDetection, {}},
      {"actLabEdgesEdgeDetectionStrong", &TImageManager::ApplyEdgesStrong, {}},
      {"actLabEdgesEdgeDetectionWeak", &TImageManager::ApplyEdgesWeak, {}},
      {"actLabEdgesLaplacianHV", &TImageManager::ApplyLaplacianHV, {}},
      {"actLabEdgesLaplacianOmni", &TImageManager::ApplyLaplacianOmni, {}},
      {"actLabEdgesManHildreth", &TImageManager::ApplyManHildreth, {}},
      {"actLabEdgesPrewitt", &TImageManager::ApplyPrewitt, {}},
      {"actLabEdgesSobelPass", &TImageManager::ApplySobelPass, {}},
      {"actLabEdgesEdgeEnhance", &TImageManager::ApplyEdgeEnhance, {}},
      {"actLabEdgesGlowingEdge", &TImageManager::ApplyGlowingEdge, {}},
      {"actLabEdgesEtch", &TImageManager::ApplyEtch, {}},
      {"actLabEdgesTraceContour", &TImageManager::ApplyTraceContour, {}},
      {"actLabEmbossColor", &TImageManager::ApplyEmbossColor, {}},
      {"actLabEmbossDark", &TImageManager::ApplyEmbossDark, {}},
      {"actLabEmbossEmboss", &TImageManager::ApplyEmboss, {}},
      {"actLabEmbossLight", &TImageManager::ApplyEmbossLight, {}},
      {"actLabEmbossMedium", &TImageManager::ApplyEmbossMedium, {}},
      {"actLabSharpenDirectional", &TImageManager::ApplySharpenDirectional, {}},
      {"actLabSharpenLess", &TImageManager::ApplySharpenLess, {}},
      {"actLabSharpenMore", &TImageManager::ApplySharpenMore, {}},
      {"actLabSharpenNormal", &TImageManager::ApplyNormalSharpen, {}},
      {"actLabSharpenSharpen", &TImageManager::ApplySharpen, {}},
      {"actLabSharpenUnsharpMask", &TImageManager::ApplyUnsharpMask, {}},
      {"actLabEffectsDespeckle", &TImageManager::ApplyDespeckle, {}},
      {"actLabEffectsGlow", &TImageManager::ApplyGlow, {}},
      {"actLabEffectsJittery", &TImageManager::ApplyJittery, {}},
      {"actLabEffectsPattern", &TImageManager::ApplyPattern, {}},
      {"actLabEffectsSandy", &TImageManager::ApplySandy, {}},
      {"actLabEffectsWaggle", &TImageManager::ApplyWaggle, {}},
  };
}

constexpr std::string_view kShearHorizontal = "actPhotoShearHorizontal";
constexpr std::string_view kShearVertical = "actPhotoShearVertical";
constexpr std::string_view kRotateArbitrary = "actPhotoRotateArbitrary";
constexpr std::string_view kGamma = "actLabColorAdjustmentsGamma";
constexpr std::string_view kCrop = "actPhotoCrop";
constexpr std::string_view kResize = "actPhotoResize";
constexpr std::string_view kRedEye = "actLabRedEyeReduction";

}  // namespace

// The table is built on the first call as a function-local static, which C++ initialises once even
// when calls race. Its string_views point at string literals, so they never dangle.
const std::vector<TImageCommand>& FixedImageCommands() {
  static const std::vector<TImageCommand> commands = MakeFixedCommands();
  return commands;
}

// Preset is the text the prompt opens with. AskValue matches each entry's Action to choose the
// operation and the shape of its arguments.
const std::vector<TValueCommand>& ValueCommands() {
  static const std::vector<TValueCommand> commands = {
      {kShearHorizontal, "Shear Horizontal", "Angle:", "15"},
      {kShearVertical, "Shear Vertical", "Angle:", "15"},
      {kRotateArbitrary, "Rotate Arbitrary", "Angle:", "15"},
      {kGamma, "Gamma", "Gamma value (0.1 - 7.0):", "1.0"},
  };
  return commands;
}

// Static because it needs no manager: it checks the three dialog commands by name, then the fixed
// table, then the value table.
bool TPhotoCommands::IsImageCommand(std::string_view action) {
  const auto& fixed = FixedImageCommands();
  const auto& valued = ValueCommands();
  return action == kCrop || action == kResize || action == kRedEye ||
         std::any_of(fixed.begin(), fixed.end(), [&](const TImageCommand& c) { return c.Action == action; }) ||
         std::any_of(valued.begin(), valued.end(), [&](const TValueCommand& c) { return c.Action == action; });
}

// Needs a photo editor whose current photo is editable; every command is a no-op otherwise.
bool TPhotoCommands::Ready() const {
  return manager_.PhotoEditor != nullptr && manager_.PhotoEditor->CurrentPhotoEditable();
}

// Answers false only for names that are not image commands, so the caller can offer them
// elsewhere; a recognised command answers true even when nothing ran.
bool TPhotoCommands::Run(std::string_view action) {
  if (!IsImageCommand(action)) return false;
  // Nothing is asked while there is no photo the operation could start from.
  if (!Ready()) return true;
  if (action == kRedEye) {
    ReduceRedEye();
  } else if (action == kCrop) {
    Crop();
  } else if (action == kResize) {
    Resize();
  } else {
    // No name appears in both tables, so at most one of the two loops acts for a given action.
    for (const TImageCommand& c : FixedImageCommands())
      if (c.Action == action) Apply(action, c.Args, c.Operation);
    for (const TValueCommand& c : ValueCommands())
      if (c.Action == action) AskValue(c);
  }
  return true;
}

// Names starting with "actLab" get the category "Lab" and everything else gets "Photo". The
// arguments are taken by value so that Crop and Resize can move their vectors in.
void TPhotoCommands::Apply(std::string_view action, std::vector<TVariant> args, TImageOperationMethod operation) {
  const std::string category = action.starts_with("actLab") ? "Lab" : "Photo";
  manager_.PhotoEditor->ApplyImageOperation(args, std::string(action), category, operation, dispatcher_);
}

void TPhotoCommands::AskValue(const TValueCommand& command) {
  std::string text = command.Preset;
  // Cancelling the prompt returns without a message or a change.
  if (!manager_.Dialogs().PromptValue(command.Title, command.Prompt, text)) return;
  const std::optional<double> value = ReadReal(text);
  if (!value) {
    manager_.MessageBox().Error(NotARealNumberText(text));
    return;
  }
  // Shear passes a flag first (true for horizontal), then the angle. Gamma and arbitrary rotation
  // pass the value alone. Arbitrary rotation is the remaining case: "15" reaches ApplyRotate as
  // the real 15.0, whereas the fixed rotations pass integers.
  if (command.Action == kShearHorizontal || command.Action == kShearVertical)
    Apply(command.Action, {TVariant(command.Action == kShearHorizontal), TVariant(*value)},
          &TImageManager::ApplyShear);
  else if (command.Action == kGamma)
    Apply(command.Action, {TVariant(*value)}, &TImageManager::ApplyGamma);
  else
    Apply(command.Action, {TVariant(*value)}, &TImageManager::ApplyRotate);
}

void TPhotoCommands::Crop() {
  // The four edge boxes open at "0".
  std::array<std::string, 4> edges = {"0", "0", "0", "0"};
  if (!manager_.Dialogs().CropPhoto(kCropCaption, edges)) return;
  // The dialog refuses these already; a box left empty must not reach the
  // transform as an unreadable value.
  if (const std::string errors = CropErrors(edges); !errors.empty()) {
    manager_.MessageBox().Error(errors);
    return;
  }
  std::vector<TVariant> args;
  // Each edge is read and written back as its decimal string, so "007" is passed as "7".
  // Dereferencing ReadInteger relies on CropErrors having accepted all four boxes.
  for (const std::string& edge : edges) args.emplace_back(std::to_string(*ReadInteger(edge)));
  Apply(kCrop, std::move(args), &TImageManager::ApplyCrop);
}

void TPhotoCommands::Resize() {
  TResizeValues values;
  // A negative Filter or Format counts as "not chosen" when ResizeErrors checks the values.
  if (!manager_.Dialogs().ResizePhoto(kResizeCaption, *manager_.PhotoEditor->CurrentPhoto, values)) return;
  if (const std::string errors =
          ResizeErrors(values.Width, values.Height, values.Interpolated, values.Filter >= 0, values.Format >= 0);
      !errors.empty()) {
    manager_.MessageBox().Error(errors);
    return;
  }
  // Width and height go as decimal strings, with the interpolation flag as a bool. Filter and
  // format are appended only when interpolating, so the operation gets 3 or 5 arguments.
  std::vector<TVariant> args = {std::to_string(*ReadInteger(values.Width)),
                                std::to_string(*ReadInteger(values.Height)), TVariant(values.Interpolated)};
  if (values.Interpolated) {
    args.emplace_back(std::int64_t{values.Filter});
    args.emplace_back(std::int64_t{values.Format});
  }
  Apply(kResize, std::move(args), &TImageManager::ApplyResize);
}

void TPhotoCommands::ReduceRedEye() {
  // Checked again because ReduceRedEye is public and can be called without going through Run.
  if (!Ready()) return;
  TPhotoEditor& editor = *manager_.PhotoEditor;
  TAlbumPhoto& photo = *editor.CurrentPhoto;
  imaging::TDibGraphic work;
  // The dialog edits a copy, so cancelling leaves the photo's image untouched.
  work.Assign(photo.Graphic.get());
  if (!manager_.Dialogs().ReduceRedEye(kRedEyeCaption, work)) return;
  // Only the current photo changes, selected or not.
  editor.ReplacePhotoImage(photo, work);
}

}  // namespace pictova::app
