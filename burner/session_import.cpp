#include "burner/session_import.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "burner/byte_order.h"
#include "burner/rock_ridge.h"
#include "burner/sectors.h"
#include "burner/wide_text.h"

namespace pictova::burner {

namespace {

constexpr const char* kTwoValues =
    "A directory record of the previous session holds two different values of one number: the disc or disc image "
    "is damaged.";

struct TImported {
  int parent = -1;  // index of the folder's own TImported, -1 for the destination
  bool is_dir = false;
  bool special = false;         // a Rock Ridge symbolic link or special file
  std::uint32_t relocated = 0;  // of a folder: Rock Ridge relocated folders it holds
  std::u16string name;
  TDiscTime time;
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
};

// The extent and data length of a directory record, whose two copies each
// must agree: reading one copy of a damaged pair would take another
// sector's bytes for a file.
bool NumbersAgree(const std::uint8_t* record) {
  std::uint32_t v = 0;
  return GetBoth32(record + 2, &v) && GetBoth32(record + 10, &v);
}

struct TFrame {
  int index = -1;  // -1 for the session's root
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::uint32_t sectors = 0;
  std::uint32_t sector = 0;  // index of the sector in `data`
  std::uint32_t offset = 0;
  int depth = 0;
  std::array<std::uint8_t, kSectorSize> data;
};

class TSessionParser {
 public:
  TSessionParser(TDiscReader& reader, std::uint32_t volume_sectors, bool joliet)
      : reader_(reader), volume_sectors_(volume_sectors), joliet_(joliet) {}

  bool Parse(std::uint32_t root_extent, std::uint32_t root_size) {
    if (!Enter(-1, root_extent, root_size, 0)) return false;
    while (!stack_.empty()) {
      if (!Step()) return false;
    }
    return true;
  }

  const std::vector<TImported>& entries() const { return entries_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  bool Read(std::uint32_t sector, std::uint8_t* out) {
    if (!reader_.ReadSector(sector, out)) {
      return Fail("Sector " + std::to_string(sector) + " of the disc cannot be read.");
    }
    return true;
  }

  bool InsideVolume(std::uint32_t extent, std::uint64_t size) const {
    const std::uint64_t sectors = SectorsFor(size);
    return static_cast<std::uint64_t>(extent) + sectors <= volume_sectors_;
  }

  // True when the record at the frame's offset lies within its sector and
  // its folder, and its name within the record.
  static bool RecordFits(const TFrame& f) {
    if (f.offset + 34 > kSectorSize) return false;
    const std::uint8_t* r = f.data.data() + f.offset;
    const std::uint32_t length = r[0];
    const std::uint32_t name_length = r[32];
    return length >= 34 && f.offset + length <= kSectorSize &&
           static_cast<std::uint64_t>(f.sector) * kSectorSize + f.offset + length <= f.size &&
           33 + name_length <= length && name_length != 0;
  }

  // Reads a folder's first sector and checks that it begins with "." (the
  // folder itself) and ".."; a sector that does not is no folder, and
  // taking it for an empty one would drop the files it held. Without
  // `size` (a relocated folder) the "." record tells it.
  bool Open(TFrame& f, std::optional<std::uint32_t> size) {
    const char* outside = "A folder of the previous session lies outside the volume.";
    if (f.extent >= volume_sectors_ || (size && !InsideVolume(f.extent, *size))) return Fail(outside);
    if (!Read(f.extent, f.data.data())) return false;
    f.size = size ? *size : (f.data[0] >= 34 ? GetLE32(f.data.data() + 10) : 0);
    if (!InsideVolume(f.extent, f.size)) return Fail(outside);
    f.sectors = static_cast<std::uint32_t>(SectorsFor(f.size));
    for (std::uint8_t dot = 0; dot < 2; ++dot) {
      const std::uint8_t* r = f.data.data() + f.offset;
      if (!RecordFits(f) || r[32] != 1 || r[33] != dot || (r[25] & 0x02) == 0 ||
          (dot == 0 && GetLE32(r + 2) != f.extent)) {
        return Fail("A folder of the previous session is corrupt: it does not begin with its \".\" and \"..\" "
                    "records.");
      }
      if (!NumbersAgree(r)) return Fail(kTwoValues);
      f.offset += r[0];
    }
    return true;
  }

  bool Enter(int index, std::uint32_t extent, std::optional<std::uint32_t> size, int depth) {
    if (depth > kMaxImportDepth) return Fail("The previous session's folders nest too deep.");
    if (!visited_.insert(extent).second) {
      return Fail("The previous session's folders refer to each other in a loop.");
    }
    TFrame& f = stack_.emplace_back();
    f.index = index;
    f.extent = extent;
    f.depth = depth;
    if (!Open(f, size)) return false;
    // Rock Ridge names count only where the root announces them.
    if (index < 0 && !joliet_) rock_ridge_ = FindSuspIndicator(f.data.data(), &susp_skip_);
    return true;
  }

  // Handles one record of the folder on top of the stack (or moves to its
  // next sector, or leaves it).
  bool Step() {
    TFrame& f = stack_.back();
    if (f.offset + 33 >= kSectorSize || f.data[f.offset] == 0) {
      if (++f.sector >= f.sectors) {
        stack_.pop_back();
        return true;
      }
      f.offset = 0;
      return Read(f.extent + f.sector, f.data.data());
    }
    if (!RecordFits(f)) return Fail("A directory record of the previous session is corrupt.");
    const std::uint8_t* r = f.data.data() + f.offset;
    if (!NumbersAgree(r)) return Fail(kTwoValues);
    const std::uint32_t name_length = r[32];
    f.offset += r[0];
    if (name_length == 1 && (r[33] == 0 || r[33] == 1)) return true;  // "." and ".."
    TImported e;
    e.parent = f.index;
    e.is_dir = (r[25] & 0x02) != 0;
    if ((r[25] & 0x80) != 0) {
      return Fail("A file of the previous session is recorded in several sections, which cannot be imported.");
    }
    TRockRidgeFields rr;
    if (rock_ridge_ && !ReadRockRidgeFields(r, susp_skip_, reader_, volume_sectors_, &rr, &error_)) return false;
    // A relocated folder is taken where its placeholder stands.
    if (rr.relocated) {
      if (f.index >= 0) ++entries_[static_cast<std::size_t>(f.index)].relocated;
      return true;
    }
    if (rr.has_child_link) e.is_dir = true;
    e.special = !e.is_dir && IsSpecialFile(rr);
    if (rr.has_name) {
      e.name = Utf8ToUtf16(rr.name);
      if (!IsAcceptableName(e.name)) return Fail("A Rock Ridge name of the previous session is corrupt.");
    } else if (!DecodeName(r + 33, name_length, e.is_dir, &e.name) || !IsAcceptableName(e.name)) {
      return Fail(NameError());
    }
    if (r[18] != 0 || r[19] != 0 || r[20] != 0) {
      e.time.year = 1900 + r[18];
      e.time.month = r[19];
      e.time.day = r[20];
      e.time.hour = r[21];
      e.time.minute = r[22];
      e.time.second = r[23];
      e.time.gmt_offset = static_cast<std::int8_t>(r[24]);
    }
    e.extent = rr.has_child_link ? rr.child_link : GetLE32(r + 2);
    e.size = GetLE32(r + 10);
    const int depth = f.depth;  // `f` may move when a folder is entered
    if (!e.is_dir && e.size > 0 && !InsideVolume(e.extent, e.size)) {
      return Fail("A file of the previous session lies outside the volume.");
    }
    entries_.push_back(e);
    if (e.is_dir) {
      std::optional<std::uint32_t> size;
      if (!rr.has_child_link) size = e.size;
      return Enter(static_cast<int>(entries_.size() - 1), e.extent, size, depth + 1);
    }
    return true;
  }

  std::string NameError() const {
    return joliet_ ? "A Joliet name of the previous session is corrupt."
                   : "A file name of the previous session is corrupt.";
  }

  // Joliet names are UCS-2 big-endian; ISO 9660 names are bytes (taken as
  // Latin-1), and the format adds a "." to a file name without extension.
  // The version (";1") goes; a ";" elsewhere belongs to the name.
  bool DecodeName(const std::uint8_t* p, std::uint32_t length, bool is_dir, std::u16string* name) const {
    if (joliet_) {
      if (length % 2 != 0) return false;
      for (std::uint32_t i = 0; i < length; i += 2) name->push_back(static_cast<char16_t>(GetBE16(p + i)));
    } else {
      for (std::uint32_t i = 0; i < length; ++i) name->push_back(static_cast<char16_t>(p[i]));
    }
    const std::size_t semi = name->rfind(u';');
    if (semi != std::u16string::npos && semi + 1 < name->size() &&
        name->find_first_not_of(u"0123456789", semi + 1) == std::u16string::npos) {
      name->resize(semi);
    }
    if (!joliet_ && !is_dir && name->size() > 1 && name->back() == u'.') name->pop_back();
    return true;
  }

  TDiscReader& reader_;
  std::uint32_t volume_sectors_;
  bool joliet_;
  bool rock_ridge_ = false;
  std::uint32_t susp_skip_ = 0;
  std::vector<TFrame> stack_;
  std::unordered_set<std::uint32_t> visited_;
  std::vector<TImported> entries_;
  std::string error_;
};

bool IsJolietDescriptor(const std::uint8_t* d) {
  if (d[0] != 2 || std::memcmp(d + 1, "CD001", 5) != 0) return false;
  // UCS-2 levels 1 to 3; another supplementary descriptor is not Joliet.
  return d[88] == '%' && d[89] == '/' && (d[90] == '@' || d[90] == 'C' || d[90] == 'E');
}

bool IsPrimaryDescriptor(const std::uint8_t* d) { return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0; }

// The both-endian numbers of a volume descriptor the import reads: the
// volume size, the block size and the root's extent and data length.
bool DescriptorNumbersAgree(const std::uint8_t* d) {
  std::uint32_t v32 = 0;
  std::uint16_t v16 = 0;
  return GetBoth32(d + 80, &v32) && GetBoth16(d + 128, &v16) && NumbersAgree(d + 156);
}

// Name-blind labels of folders. The Joliet tree and the ISO 9660 tree of one
// volume name their entries differently (and sort them by those names), but
// hold the same files at the same extents in the same folders: two folders
// get one label when they hold files of the same extents and sizes, as many
// empty files, and subfolders of the same labels.
class TFolderShapes {
 public:
  // The label of a parsed tree's root. With `specials` off, Rock Ridge
  // symbolic links and special files are left out: Joliet cannot tell
  // them, and writers either keep them there as empty files or leave them
  // out. A folder that holds nothing but Rock Ridge relocated folders is
  // the relocation folder, which Joliet has no need of.
  std::uint32_t RootLabel(const std::vector<TImported>& entries, bool specials) {
    std::vector<TContent> content(entries.size() + 1);  // [0] the root, [i + 1] entry i
    // Entries follow their folder's entry, so a backward walk labels each
    // folder after everything it holds.
    for (std::size_t i = entries.size(); i-- > 0;) {
      const TImported& e = entries[i];
      TContent& parent = content[static_cast<std::size_t>(e.parent + 1)];
      if (e.is_dir) {
        TContent& own = content[i + 1];
        if (e.relocated > 0 && own.held == 0) continue;
        parent.folders.push_back(Label(own));
      } else if (e.special && !specials) {
        continue;
      } else if (e.size == 0) {
        ++parent.empty;  // where an empty file points is the writer's choice
      } else {
        parent.files.push_back(std::uint64_t{e.extent} << 32 | e.size);
      }
      ++parent.held;
    }
    return Label(content[0]);
  }

 private:
  struct TContent {
    std::vector<std::uint64_t> files;  // extent and size
    std::uint64_t empty = 0;
    std::vector<std::uint64_t> folders;  // labels
    std::uint32_t held = 0;
  };

  std::uint32_t Label(TContent& c) {
    std::sort(c.files.begin(), c.files.end());
    std::sort(c.folders.begin(), c.folders.end());
    std::vector<std::uint64_t> key;
    key.reserve(c.files.size() + c.folders.size() + 3);
    key.push_back(c.files.size());
    key.insert(key.end(), c.files.begin(), c.files.end());
    key.push_back(c.empty);
    key.push_back(c.folders.size());
    key.insert(key.end(), c.folders.begin(), c.folders.end());
    c = TContent();
    return labels_.try_emplace(std::move(key), static_cast<std::uint32_t>(labels_.size())).first->second;
  }

  std::map<std::vector<std::uint64_t>, std::uint32_t> labels_;
};

int Refuse(std::string* error, std::string text) {
  *error = std::move(text);
  return -1;
}

}  // namespace

int ImportSessionTree(TFileTree& tree, TDiscReader& reader, int session, std::u16string_view destination,
                      std::string* error) {
  TDirNode* dest = tree.FindDirByPath(destination);
  if (dest == nullptr) dest = tree.root();
  reader.PrepareForReading();
  if (session == 0) {
    const int complete = reader.CompleteSessionCount();
    if (complete < 0) return Refuse(error, "The sessions of the disc cannot be read.");
    if (complete == 0) return 0;  // a blank disc: nothing to take over
    session = complete;
  }
  const std::string number = std::to_string(session);
  TTrackSpan track;
  if (!reader.ReadTrack(session, &track)) {
    return Refuse(error, "The start of session " + number + " of the disc cannot be read.");
  }

  // The Joliet tree when there is one, else the ISO 9660 tree.
  std::array<std::uint8_t, kSectorSize> d{};
  std::array<std::uint8_t, kSectorSize> primary{};
  std::array<std::uint8_t, kSectorSize> joliet{};
  bool has_primary = false;
  bool has_joliet = false;
  for (std::uint32_t s = 16; s < 32 && !has_joliet; ++s) {
    if (!reader.ReadSector(track.start + s, d.data())) {
      return Refuse(error, "Sector " + std::to_string(track.start + s) + " of the disc cannot be read.");
    }
    if (d[0] == 255 && std::memcmp(d.data() + 1, "CD001", 5) == 0) break;  // set terminator
    if (IsJolietDescriptor(d.data())) {
      joliet = d;
      has_joliet = true;
    } else if (!has_primary && IsPrimaryDescriptor(d.data())) {
      primary = d;
      has_primary = true;
    }
  }
  if (!has_primary && !has_joliet) {
    return Refuse(error,
                  "Session " + number + " of the disc holds no ISO 9660 volume whose files could be taken over.");
  }
  for (const auto* v : {has_primary ? &primary : nullptr, has_joliet ? &joliet : nullptr}) {
    if (v != nullptr && !DescriptorNumbersAgree(v->data())) {
      return Refuse(error,
                    "A volume descriptor of the previous session holds two different values of one number: the disc "
                    "or disc image is damaged.");
    }
  }
  const std::array<std::uint8_t, kSectorSize>& volume = has_joliet ? joliet : primary;
  if (GetLE16(volume.data() + 128) != kSectorSize) {
    return Refuse(error, "The previous session does not use 2048-byte blocks.");
  }
  // Sectors past the recorded data hold none of the session's files: a
  // volume that claims them was cut short.
  for (const auto* v : {has_primary ? &primary : nullptr, has_joliet ? &joliet : nullptr}) {
    if (v != nullptr && GetLE32(v->data() + 80) > track.end) {
      return Refuse(error, "The previous session's volume runs past the end of the data recorded on the disc: "
                           "the disc or disc image is damaged or cut short.");
    }
  }
  TSessionParser parser(reader, GetLE32(volume.data() + 80), has_joliet);
  if (!parser.Parse(GetLE32(volume.data() + 158), GetLE32(volume.data() + 166))) {
    return Refuse(error, parser.error());
  }
  // The ISO 9660 tree beside a Joliet one must be whole, and hold what the
  // Joliet tree holds: readers without Joliet see the session through it,
  // and a Joliet folder that lost its entries would drop files that are
  // still there.
  if (has_joliet && has_primary) {
    TSessionParser iso(reader, GetLE32(primary.data() + 80), false);
    if (!iso.Parse(GetLE32(primary.data() + 158), GetLE32(primary.data() + 166))) {
      return Refuse(error, iso.error());
    }
    TFolderShapes shapes;
    const std::uint32_t joliet_root = shapes.RootLabel(parser.entries(), true);
    if (joliet_root != shapes.RootLabel(iso.entries(), true) && joliet_root != shapes.RootLabel(iso.entries(), false)) {
      return Refuse(error,
                    "The Joliet and ISO 9660 folders of the previous session do not hold the same files: the disc "
                    "or disc image is damaged.");
    }
  }

  const auto& entries = parser.entries();
  std::size_t new_dirs = 0;
  for (const auto& e : entries) new_dirs += e.is_dir ? 1 : 0;
  if (tree.files().size() + entries.size() > kMaxFileNodes ||
      tree.dirs().size() + new_dirs > kMaxDirNodes) {
    return Refuse(error, "The previous session holds more files or folders than a disc image can take.");
  }
  // Names of one folder that differ only in letter case are all kept, as
  // when they are added from disk: this system's file names are
  // case-sensitive, and merging them would hide files of the session.
  std::vector<std::u16string> keys;
  keys.reserve(entries.size());
  for (const TImported& e : entries) {
    // One listing per folder and kind: the folder's index and the kind lead the key.
    const auto parent = static_cast<std::uint32_t>(e.parent);
    std::u16string key{static_cast<char16_t>(parent >> 16), static_cast<char16_t>(parent & 0xFFFF),
                       e.is_dir ? u'd' : u'f'};
    key += UpperCase(e.name);
    keys.push_back(std::move(key));
  }
  const std::vector<bool> separate = CaseTwins(keys);
  std::vector<TDirNode*> folders(entries.size(), nullptr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TImported& e = entries[i];
    TDirNode* parent = e.parent < 0 ? dest : folders[static_cast<std::size_t>(e.parent)];
    TFindData find;
    find.attributes = e.is_dir ? kAttrDirectory : 0;
    find.last_write = e.time;
    find.size = e.size;
    find.long_name = e.name;
    if (e.is_dir) {
      folders[i] = tree.AddDirEntry(parent, find, separate[i]);
    } else {
      tree.AddFileEntry(parent, find, e.extent, std::string(), separate[i]);
    }
  }
  return session;
}

}  // namespace pictova::burner
