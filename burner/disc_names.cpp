#include "burner/disc_names.h"

#include "burner/wide_text.h"

namespace pictova::burner {

namespace {

// Splits a long name at its last "." into stem and extension (with the dot).
// A leading dot alone does not start an extension, and an extension too long
// to be one is left in the stem.
void SplitName(std::u16string_view name, bool is_dir, std::size_t max_ext,
               std::u16string_view* stem, std::u16string_view* ext) {
  *stem = name;
  *ext = {};
  if (is_dir) return;
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0 || name.size() - dot > max_ext) return;
  *stem = name.substr(0, dot);
  *ext = name.substr(dot);
}

// "~N": the tail that makes a name unique.
std::u16string Tail(std::uint32_t n) {
  std::u16string tail;
  do {
    tail.push_back(static_cast<char16_t>(u'0' + n % 10));
    n /= 10;
  } while (n != 0);
  tail.push_back(u'~');
  return std::u16string(tail.rbegin(), tail.rend());
}

// stem + suffix + ext within `max` units; the stem gives way, never the
// suffix, and a surrogate pair is never split.
std::u16string Fit(std::u16string_view stem, std::u16string_view ext, std::u16string_view suffix,
                   std::size_t max) {
  if (ext.size() + suffix.size() >= max) ext = {};
  std::size_t room = max - ext.size() - suffix.size();
  std::size_t cut = stem.size() < room ? stem.size() : room;
  if (IsInsidePair(stem, cut)) --cut;
  std::u16string out(stem.substr(0, cut));
  out += suffix;
  out += ext;
  return out;
}

template <class S, class KeyFn, class MakeFn>
S Unique(TNameSet<S>& names, const S& plain, KeyFn key_of, MakeFn with_suffix) {
  const S plain_key = key_of(plain);
  if (!names.Contains(plain_key)) {
    names.Insert(plain_key);
    return plain;
  }
  std::uint32_t& next = names.NextSuffix(plain_key);
  for (;;) {
    const std::uint32_t n = next++;
    S candidate = with_suffix(n);
    S key = key_of(candidate);
    if (!names.Contains(key)) {
      names.Insert(key);
      return candidate;
    }
  }
}

bool IsDChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// d-characters of a name part: letters raised, spaces and dots dropped,
// anything else (one "_" per character) replaced.
std::string DChars(std::u16string_view part, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < part.size() && out.size() < max; ++i) {
    char16_t c = part[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    if (c == u' ' || c == u'.') continue;
    if (IsInsidePair(part, i)) continue;
    out.push_back(IsDChar(c) ? static_cast<char>(c) : '_');
  }
  return out;
}

std::u16string JolietVisible(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out) {
    if (c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\') {
      c = u'_';
    }
  }
  return out;
}

// Readers drop ";1" and a trailing "." and may ignore case: names equal after
// that would be the same name to them.
std::u16string ReaderKey(const std::u16string& visible) {
  std::u16string key = UpperCase(visible);
  while (!key.empty() && key.back() == u'.') key.pop_back();
  return key;
}

}  // namespace

std::string MakeIsoName(std::u16string_view long_name, bool is_dir, TNameSet<std::string>& names) {
  std::u16string_view stem, ext;
  SplitName(long_name, is_dir, long_name.size(), &stem, &ext);
  std::string base = DChars(stem, 8);
  std::string extension = ext.empty() ? std::string() : DChars(ext.substr(1), 3);
  if (base.empty()) base.push_back('_');
  auto compose = [&](const std::string& b) {
    std::string name = b;
    if (!extension.empty()) {
      name.push_back('.');
      name.append(extension);
    }
    return name;
  };
  std::string visible = Unique(
      names, compose(base), [](const std::string& s) { return s; },
      [&](std::uint32_t n) {
        // "_N": "~" is not a d-character.
        const std::u16string tail = Tail(n);
        std::string suffix(tail.begin(), tail.end());
        suffix[0] = '_';
        std::size_t keep = suffix.size() >= 8 ? 0 : 8 - suffix.size();
        std::string stem8 = base.substr(0, keep);
        stem8.append(suffix);
        return compose(stem8);
      });
  if (is_dir) return visible;
  if (extension.empty()) visible += ".";
  return visible + ";1";
}

std::u16string MakeJolietName(std::u16string_view long_name, bool is_dir,
                              TNameSet<std::u16string>& names) {
  const std::u16string mapped = JolietVisible(long_name);
  std::u16string_view stem, ext;
  SplitName(mapped, is_dir, 16, &stem, &ext);
  std::u16string visible = Unique(
      names, Fit(stem, ext, u"", kMaxJolietNameUnits), ReaderKey,
      [&](std::uint32_t n) { return Fit(stem, ext, Tail(n), kMaxJolietNameUnits); });
  if (is_dir) return visible;
  if (visible.find(u'.') == std::u16string::npos) visible += u".";
  return visible + u";1";
}

std::u16string MakeUdfName(std::u16string_view long_name, bool is_dir,
                           TNameSet<std::u16string>& names) {
  std::u16string_view stem, ext;
  SplitName(long_name, is_dir, 16, &stem, &ext);
  return Unique(
      names, Fit(stem, ext, u"", kMaxUdfNameUnits),
      [](const std::u16string& s) { return UpperCase(s); },
      [&](std::uint32_t n) { return Fit(stem, ext, Tail(n), kMaxUdfNameUnits); });
}

}  // namespace pictova::burner
