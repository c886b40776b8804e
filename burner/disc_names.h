#pragma once
// Names a file or folder gets on the disc, unique within its folder.
//
// Linux files have no short alternate names, so the ISO 9660 name is made
// here: level-1 "NAME8888.EXT" from d-characters (A-Z, 0-9, "_"), folders at
// most 8 characters. Joliet names stay within 64 UTF-16 units (not counting
// the added "." and ";1") and UDF identifiers within 127 units, so that no
// record length overflows its byte. A name that has to be cut, or that meets
// a name already given, gets a "~N" tail ("_N" in ISO names, where "~" is not
// a permitted character); each folder keeps a hashed record
// of its names, so giving a name costs constant time however full the folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pictova::burner {

constexpr std::size_t kMaxJolietNameUnits = 64;
constexpr std::size_t kMaxUdfNameUnits = 127;

template <class S>
class TNameSet {
 public:
  bool Contains(const S& key) const { return used_.count(key) != 0; }
  void Insert(const S& key) { used_.insert(key); }
  // Next "~N" number to try for names that started out as `base`.
  std::uint32_t& NextSuffix(const S& base) {
    auto it = next_.try_emplace(base, 1).first;
    return it->second;
  }

 private:
  std::unordered_set<S> used_;
  std::unordered_map<S, std::uint32_t> next_;
};

// The three name spaces of one folder on the disc.
struct TDirNames {
  TNameSet<std::string> iso;
  TNameSet<std::u16string> joliet;
  TNameSet<std::u16string> udf;
};

// Level-1 ISO name: "NAME.EXT;1" for a file ("NAME.;1" without extension),
// "NAME" for a folder.
std::string MakeIsoName(std::u16string_view long_name, bool is_dir, TNameSet<std::string>& names);

// Joliet name as stored: characters Joliet forbids become "_"; for a file "."
// is added when the name has none, then ";1".
std::u16string MakeJolietName(std::u16string_view long_name, bool is_dir,
                              TNameSet<std::u16string>& names);

// UDF file identifier (the long name, cut to 127 units when longer).
std::u16string MakeUdfName(std::u16string_view long_name, bool is_dir,
                           TNameSet<std::u16string>& names);

}  // namespace pictova::burner
