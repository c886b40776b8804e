/*
 * Lays out and writes the ISO 9660 and Joliet structures. It computes record lengths, directory
 * sector counts, and path-table order and size, then writes path tables, directories and volume
 * descriptors into buffers the caller has zeroed. The size functions and the writers share the
 * same placement rule and record lengths, so WriteDirectory puts every record where
 * DirectorySectors counted it. PathTableOrder must run before WritePathTable, because the
 * path-table numbers it sets are the parent numbers that WritePathTable writes.
 */
#include "burner/iso_records.h"

#include <algorithm>
#include <cstring>

#include "burner/byte_order.h"
#include "burner/wide_text.h"

namespace pictova::burner {

namespace {

std::uint32_t IsoNameLength(const TFileNode& e) { return static_cast<std::uint32_t>(e.iso_name.size()); }

// Next record position: a record that does not fit in the rest of the
// sector starts the next one.
std::uint32_t Place(std::uint32_t pos, std::uint32_t length) {
  // Example: at pos 2040, a 40-byte record gives 2040 + 40 = 2080 > 2048, so it moves to 2048. A
  // record that ends exactly at 2048 stays where it is.
  if (pos % kSectorSize + length > kSectorSize) pos = (pos / kSectorSize + 1) * kSectorSize;
  return pos;
}

// Fields sit at the ISO 9660 directory-record offsets: length, a zero extended-attribute length,
// both-endian extent and size, the 7-byte date at 18, flags at 25, zero unit size and gap, and
// volume sequence number 1. With a null date the date bytes keep the buffer's zeros; the caller
// writes the name.
void PutRecord(std::uint8_t* r, std::uint32_t length, std::uint32_t extent, std::uint32_t size,
               const TDiscTime* date, std::uint8_t flags) {
  r[0] = static_cast<std::uint8_t>(length);
  r[1] = 0;
  PutBoth32(r + 2, extent);
  PutBoth32(r + 10, size);
  if (date != nullptr) PutRecordDate(r + 18, *date);
  r[25] = flags;
  r[26] = 0;
  r[27] = 0;
  PutBoth16(r + 28, 1);
}

void PutDotRecord(std::uint8_t* r, std::uint32_t extent, std::uint32_t size, const TDiscTime& date,
                  std::uint8_t name) {
  // Flag 2 marks a directory. The one-byte name is 0 for "." and 1 for "..".
  PutRecord(r, 34, extent, size, &date, 2);
  r[32] = 1;
  r[33] = name;
}

std::uint32_t DirExtent(const TDirNode& d, const TRecordPlaces& p) {
  // The node keeps each tree's extent relative to the directory area; places.joliet picks which
  // one is used.
  return p.directory_area + (p.joliet ? d.joliet_extent : d.iso_extent);
}

std::uint32_t DirSize(const TDirNode& d, const TRecordPlaces& p) {
  return p.joliet ? d.joliet_size : d.iso_size;
}

// The root has no entry of its own; it takes the session's date.
const TDiscTime& DirDate(const TDirNode& d, const TRecordPlaces& p) {
  return d.entry != nullptr ? d.entry->modified : p.root_date;
}

// The primary and Joliet descriptors share these fields: type, "CD001" with version 1, volume
// space, a one-volume set, 2048-byte blocks, path-table size, the L (little-endian) and M
// (big-endian) table locations, the root record at 156 and file structure version 1 at 881.
void PutCommonDescriptor(std::uint8_t* out, std::uint8_t type, const TVolumeFields& f) {
  out[0] = type;
  std::memcpy(out + 1, "CD001", 5);
  out[6] = 1;
  PutBoth32(out + 80, f.volume_space);
  PutBoth16(out + 120, 1);
  PutBoth16(out + 124, 1);
  PutBoth16(out + 128, kSectorSize);
  PutBoth32(out + 132, f.path_table_size);
  PutLE32(out + 140, f.l_path_table);
  PutBE32(out + 148, f.m_path_table);
  PutDotRecord(out + 156, f.root_extent, f.root_size, f.root_date, 0);
  out[881] = 1;
}

}  // namespace

std::uint32_t IsoRecordLength(const TFileNode& e) {
  const std::uint32_t n = IsoNameLength(e);
  // The record is 33 bytes plus the name, plus one pad byte when the name length is even, so the
  // total is always even; a 10-byte name gives 44.
  return 33 + n + (n % 2 == 0 ? 1 : 0);
}

std::uint32_t JolietRecordLength(const TFileNode& e) {
  // The record is 33 bytes plus two per UTF-16 unit plus one pad byte, because 33 + 2n is always
  // odd.
  return 34 + 2 * static_cast<std::uint32_t>(e.joliet_name.size());
}

std::uint32_t DirectorySectors(const TDirNode& dir, bool joliet) {
  // Starts past the two 34-byte "." and ".." records and walks the entries the same way
  // WriteDirectory does.
  std::uint32_t pos = 68;
  for (const TFileNode* c = dir.first_child; c != nullptr; c = c->next) {
    const std::uint32_t length = joliet ? JolietRecordLength(*c) : IsoRecordLength(*c);
    pos = Place(pos, length) + length;
  }
  return static_cast<std::uint32_t>(SectorsFor(pos));
}

std::vector<TDirNode*> PathTableOrder(const TFileTree& tree) {
  std::vector<TDirNode*> order;
  order.reserve(tree.dirs().size());
  order.push_back(tree.root());
  tree.root()->path_table_number = 1;
  std::vector<TDirNode*> children;
  // This is breadth first: `order` grows while it is walked, so a folder's subfolders come after
  // those of every earlier folder. Each folder's number is its 1-based position.
  for (std::size_t i = 0; i < order.size(); ++i) {
    children.clear();
    for (TFileNode* c = order[i]->first_child; c != nullptr; c = c->next) {
      if (c->IsDirectory()) children.push_back(c->directory);
    }
    // The ISO and Joliet tables both use this single order, sorted by joliet_name.
    std::sort(children.begin(), children.end(), [](const TDirNode* a, const TDirNode* b) {
      return CompareNames(a->joliet_name, b->joliet_name) < 0;
    });
    for (TDirNode* d : children) {
      order.push_back(d);
      d->path_table_number = static_cast<std::uint16_t>(order.size());
    }
  }
  return order;
}

std::uint32_t PathTableSize(const std::vector<TDirNode*>& order, bool joliet) {
  // The root entry takes 10 bytes: 8 plus a one-byte name plus one pad byte.
  std::uint32_t size = 10;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (joliet) {
      size += 8 + 2 * static_cast<std::uint32_t>(order[i]->joliet_name.size());
    } else {
      const auto n = static_cast<std::uint32_t>(order[i]->iso_name.size());
      size += 8 + n + (n % 2);
    }
  }
  return size;
}

void WritePathTable(std::uint8_t* out, const std::vector<TDirNode*>& order, bool big_endian,
                    const TRecordPlaces& places) {
  std::size_t pos = 0;
  // Each record holds the name length, a zero extended-attribute length, the extent, the parent
  // number, the name and a pad byte after odd lengths. Only the extent and parent follow
  // big_endian.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const TDirNode& d = *order[i];
    std::uint8_t* r = out + pos;
    std::uint32_t n;
    if (i == 0) {
      // The root's name is a single zero byte, and it is its own parent (number 1).
      n = 1;
      r[8] = 0;
    } else if (places.joliet) {
      n = static_cast<std::uint32_t>(2 * d.joliet_name.size());
      for (std::size_t k = 0; k < d.joliet_name.size(); ++k) PutBE16(r + 8 + 2 * k, d.joliet_name[k]);
    } else {
      n = static_cast<std::uint32_t>(d.iso_name.size());
      std::memcpy(r + 8, d.iso_name.data(), n);
    }
    r[0] = static_cast<std::uint8_t>(n);
    r[1] = 0;
    const std::uint32_t extent = DirExtent(d, places);
    const std::uint16_t parent = i == 0 ? 1 : d.parent->path_table_number;
    if (big_endian) {
      PutBE32(r + 2, extent);
      PutBE16(r + 6, parent);
    } else {
      PutLE32(r + 2, extent);
      PutLE16(r + 6, parent);
    }
    pos += 8 + n + (n % 2);
  }
}

void WriteDirectory(std::uint8_t* out, const TDirNode& dir, const TRecordPlaces& places) {
  // dir.parent must be non-null, the root included, because ".." is built from it.
  PutDotRecord(out, DirExtent(dir, places), DirSize(dir, places), DirDate(dir, places), 0);
  PutDotRecord(out + 34, DirExtent(*dir.parent, places), DirSize(*dir.parent, places), DirDate(*dir.parent, places),
               1);
  std::uint32_t pos = 68;
  for (const TFileNode* c = dir.first_child; c != nullptr; c = c->next) {
    const std::uint32_t length = places.joliet ? JolietRecordLength(*c) : IsoRecordLength(*c);
    pos = Place(pos, length);
    std::uint8_t* r = out + pos;
    // ISO flag bit 0 is the existence (hidden) bit.
    std::uint8_t flags = (c->attributes & kAttrHidden) ? 1 : 0;
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
    if (c->IsDirectory()) {
      flags |= 2;
      extent = DirExtent(*c->directory, places);
      size = DirSize(*c->directory, places);
    } else if (c->size > 0) {
      extent = c->absolute_extent ? c->extent : places.file_data + c->extent;
      size = static_cast<std::uint32_t>(c->size);
    }
    PutRecord(r, length, extent, size, &c->modified, flags);
    if (places.joliet) {
      r[32] = static_cast<std::uint8_t>(2 * c->joliet_name.size());
      for (std::size_t k = 0; k < c->joliet_name.size(); ++k) PutBE16(r + 33 + 2 * k, c->joliet_name[k]);
    } else {
      r[32] = static_cast<std::uint8_t>(c->iso_name.size());
      for (std::size_t k = 0; k < c->iso_name.size(); ++k) {
        char ch = c->iso_name[k];
        // Only ASCII a-z are upper-cased; other bytes pass through unchanged.
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        r[33 + k] = static_cast<std::uint8_t>(ch);
      }
    }
    pos += length;
  }
}

void WritePrimaryDescriptor(std::uint8_t* out, const std::string& label, const TVolumeFields& f) {
  PutCommonDescriptor(out, 1, f);
  // The volume identifier field starts at offset 40 and holds 32 bytes; a longer label is cut.
  for (std::size_t i = 0; i < label.size() && i < 32; ++i) {
    char c = label[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out[40 + i] = static_cast<std::uint8_t>(c);
  }
}

void WriteJolietDescriptor(std::uint8_t* out, const std::u16string& label, const TVolumeFields& f) {
  PutCommonDescriptor(out, 2, f);
  // Joliet escape sequence in the escape-sequences field, which marks this supplementary
  // descriptor as UCS-2.
  out[88] = '%';
  out[89] = '/';
  out[90] = '@';
  std::size_t units = std::min<std::size_t>(label.size(), 16);
  // When IsInsidePair(label, units) holds, one unit fewer is written. 16 units fill the 32-byte
  // identifier.
  if (IsInsidePair(label, units)) --units;
  for (std::size_t i = 0; i < units; ++i) PutBE16(out + 40 + 2 * i, label[i]);
}

void WriteTerminator(std::uint8_t* out) {
  // Type 255 is the volume descriptor set terminator.
  out[0] = 255;
  std::memcpy(out + 1, "CD001", 5);
  out[6] = 1;
}

}  // namespace pictova::burner
