#pragma once
// The registry of named transition effects.
//
// An effect is registered once under a bare name ("SmoothDiagonal") and found
// by its full name ("[ FADE ] - SmoothDiagonal") or its bare name, in any
// ASCII letter case. The category follows from the kind of procedure:
//   FADE   (mask, w, h, percent): writes per cell the opacity 0..255 of the new
//          picture into a w x h row-major mask cleared to 0 before each call;
//   SLIDE  (cells, w, h, percent): per cell the opacity and the cell of the
//          new picture shown there, into a cleared w x h cell buffer;
//   MANUAL (work, new picture, settings, percent): draws on the work bitmap,
//          which holds the old picture.
// "[ RANDOM ] - Random selection" and "[ BITMAP ] - Bitmap Animation" are
// names the scheduler understands; they are never items.
//
// TkfxProcList owns its items; pointers from FindEffect/Item stay valid until
// Clear or destruction. RegisterEffect throws EProcItemError and leaves the
// list unchanged when the procedure (or the full name) is already there.
// EffectRegistry() is the process-wide list holding the standard effects; it
// is built on first use and belongs to the main thread.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pictova::transitions {

class TkfxBitmap;
class TkfxAnimationRec;

enum TkfxEffectCategory : std::uint8_t { ecFade = 0, ecSlide = 1, ecManual = 2 };

// One cell of a SLIDE procedure's buffer: three 16-bit words. The low byte of
// `opacity` is the opacity; x and y name the cell of the new picture shown in
// this cell (signed, so a cell pushed off the left edge stays off it).
struct TkfxSlideCell {
  std::uint16_t opacity;
  std::int16_t x;
  std::int16_t y;
};
static_assert(sizeof(TkfxSlideCell) == 6);

using TkfxFadeProc = void (*)(std::uint8_t* mask, int width, int height, int percent);
using TkfxSlideProc = void (*)(TkfxSlideCell* cells, int width, int height, int percent);
using TkfxManualProc = void (*)(TkfxBitmap& work, TkfxBitmap& new_picture,
                                const TkfxAnimationRec& settings, int percent);
// The alternative held decides the category (index 0, 1, 2 = ecFade, ecSlide,
// ecManual).
using TkfxEffectProc = std::variant<TkfxFadeProc, TkfxSlideProc, TkfxManualProc>;

inline constexpr std::string_view kRandomEffectName = "[ RANDOM ] - Random selection";
inline constexpr std::string_view kBitmapEffectName = "[ BITMAP ] - Bitmap Animation";

class EProcItemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TkfxProcItem {
 public:
  TkfxProcItem(TkfxEffectProc procedure, std::string full_name)
      : procedure_(procedure), full_name_(std::move(full_name)) {}

  TkfxEffectCategory Category() const { return static_cast<TkfxEffectCategory>(procedure_.index()); }
  const TkfxEffectProc& Procedure() const { return procedure_; }
  bool HasProcedure() const;
  const std::string& FullName() const { return full_name_; }

 private:
  TkfxEffectProc procedure_;
  std::string full_name_;
};

// "[ FADE ] - ", "[ SLIDE ] - " or "[ MANUAL ] - ".
std::string_view CategoryPrefix(TkfxEffectCategory category);

class TkfxProcList {
 public:
  TkfxProcList() = default;
  TkfxProcList(const TkfxProcList&) = delete;
  TkfxProcList& operator=(const TkfxProcList&) = delete;

  // Appends "<category prefix><name>". Throws EProcItemError with
  // "Effect procedute <name> already exists in list" when the procedure, or
  // an item of the same full name, is already registered.
  void RegisterEffect(const std::string& name, TkfxEffectProc procedure);
  // The same with the category spelled out; a category that is not the
  // procedure's own kind throws std::invalid_argument, as the procedure
  // would be called with the wrong arguments.
  void RegisterEffect(const std::string& name, TkfxEffectCategory category,
                      TkfxEffectProc procedure);
  // The category as the byte callers keep (0 FADE, 1 SLIDE, 2 MANUAL); any
  // other value throws std::invalid_argument.
  void RegisterEffect(const std::string& name, int category, TkfxEffectProc procedure);

  // First item whose full name equals `name` ignoring case; failing that the
  // first whose name without its category prefix does; else nullptr.
  const TkfxProcItem* FindEffect(std::string_view name) const;

  int Count() const { return static_cast<int>(items_.size()); }
  const TkfxProcItem& Item(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  void Clear() { items_.clear(); }

  // The two pseudo-effects, then every full name in registration order.
  std::vector<std::string> Names() const;

 private:
  std::vector<std::unique_ptr<TkfxProcItem>> items_;
};

// Registers the 58 standard effects in their fixed order.
void RegisterStandardEffects(TkfxProcList& list);

// The process-wide registry (standard effects registered on first use).
TkfxProcList& EffectRegistry();

// Registers into the process-wide registry.
void RegisterEffect(const std::string& name, TkfxEffectProc procedure);
void RegisterEffect(const std::string& name, TkfxEffectCategory category,
                    TkfxEffectProc procedure);
void RegisterEffect(const std::string& name, int category, TkfxEffectProc procedure);

// The selectable names of the process-wide registry: 60 for the standard set.
std::vector<std::string> EffectNames();

}  // namespace pictova::transitions
