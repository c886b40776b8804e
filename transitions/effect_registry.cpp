/*
 * Builds each effect's full name from a category prefix and a bare name, rejects a duplicate
 * procedure or case-folded name, and looks names up first in full and then without the prefix.
 * EffectRegistry fills one process-wide list with the standard effects on first use, and the free
 * RegisterEffect and EffectNames functions all go through it.
 */
#include "transitions/effect_registry.h"

#include <algorithm>
#include <string>

namespace pictova::transitions {

namespace {

// Effect names are ASCII; case folding never touches other bytes.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name after "<prefix> - ": everything up to and including the first "-"
// and the blank after it goes.
std::string_view WithoutPrefix(std::string_view full) {
  // Example: "[ FADE ] - SmoothDiagonal" has its first dash at index 9, start moves past the blank
  // to 11, and "SmoothDiagonal" is left; a name with no dash comes back whole.
  const auto dash = full.find('-');
  if (dash == std::string_view::npos) return full;
  std::size_t start = dash + 1;
  if (start < full.size() && full[start] == ' ') ++start;
  return full.substr(start);
}

}  // namespace

bool TkfxProcItem::HasProcedure() const {
  // Every alternative is a function pointer, so this tests whichever one the variant holds.
  return std::visit([](auto proc) { return proc != nullptr; }, procedure_);
}

std::string_view CategoryPrefix(TkfxEffectCategory category) {
  switch (category) {
    case ecFade: return "[ FADE ] - ";
    case ecSlide: return "[ SLIDE ] - ";
    case ecManual: return "[ MANUAL ] - ";
  }
  return "";
}

void TkfxProcList::RegisterEffect(const std::string& name, TkfxEffectProc procedure) {
  // The variant's index is the category, so a fade procedure always gets the FADE prefix.
  const auto category = static_cast<TkfxEffectCategory>(procedure.index());
  std::string full_name(CategoryPrefix(category));
  full_name += name;
  const TkfxProcItem candidate(procedure, full_name);
  const std::string lower = AsciiLower(full_name);
  for (const auto& item : items_) {
    // Two empty procedures do not count as the same, so only their names can clash; comparing the
    // variants also compares which alternative each holds.
    const bool same_procedure = candidate.HasProcedure() && item->Procedure() == procedure;
    if (same_procedure || AsciiLower(item->FullName()) == lower) {
      throw EProcItemError("Effect procedute " + name + " already exists in list");
    }
  }
  items_.push_back(std::make_unique<TkfxProcItem>(candidate));
}

void TkfxProcList::RegisterEffect(const std::string& name, TkfxEffectCategory category,
                                  TkfxEffectProc procedure) {
  if (static_cast<std::size_t>(category) != procedure.index()) {
    throw std::invalid_argument("Effect " + name + ": the procedure does not fit its category");
  }
  RegisterEffect(name, procedure);
}

void TkfxProcList::RegisterEffect(const std::string& name, int category, TkfxEffectProc procedure) {
  if (category < ecFade || category > ecManual) {
    throw std::invalid_argument("Effect " + name + ": no category " + std::to_string(category));
  }
  RegisterEffect(name, static_cast<TkfxEffectCategory>(category), procedure);
}

const TkfxProcItem* TkfxProcList::FindEffect(std::string_view name) const {
  const std::string wanted = AsciiLower(name);
  // The full-name pass covers all items before any bare-name match is tried, so an item whose full
  // name equals the request wins over an earlier item whose bare name does.
  for (const auto& item : items_) {
    if (AsciiLower(item->FullName()) == wanted) return item.get();
  }
  for (const auto& item : items_) {
    if (AsciiLower(WithoutPrefix(item->FullName())) == wanted) return item.get();
  }
  return nullptr;
}

std::vector<std::string> TkfxProcList::Names() const {
  std::vector<std::string> names{std::string(kRandomEffectName), std::string(kBitmapEffectName)};
  for (const auto& item : items_) names.push_back(item->FullName());
  return names;
}

TkfxProcList& EffectRegistry() {
  static TkfxProcList registry;
  // The comma expression runs the registration once, inside the initialisation of a second static,
  // after registry itself has been constructed.
  static const bool registered = (RegisterStandardEffects(registry), true);
  (void)registered;
  return registry;
}

void RegisterEffect(const std::string& name, TkfxEffectProc procedure) {
  EffectRegistry().RegisterEffect(name, procedure);
}

void RegisterEffect(const std::string& name, TkfxEffectCategory category,
                    TkfxEffectProc procedure) {
  EffectRegistry().RegisterEffect(name, category, procedure);
}

void RegisterEffect(const std::string& name, int category, TkfxEffectProc procedure) {
  EffectRegistry().RegisterEffect(name, category, procedure);
}

std::vector<std::string> EffectNames() { return EffectRegistry().Names(); }

}  // namespace pictova::transitions
