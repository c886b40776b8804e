/*
 * Parses the Rock Ridge entries of one ISO 9660 directory record into a TRockRidgeFields, and
 * follows any CE continuation areas by reading their sectors through the TDiscReader.
 * ReadRockRidgeFields finds where the record's System Use area starts and hands it to ParseArea.
 * ParseArea fills the fields and stores a pending continuation, which the loop reads and parses in
 * turn until no CE remains or the hop limit is reached. FindSuspIndicator must be run first on the
 * root's "." record: it gives the skip that every later call adds to the area's start.
 */
#include "burner/rock_ridge.h"

#include <array>

#include "burner/byte_order.h"
#include "burner/sectors.h"

namespace pictova::burner {

namespace {

// Continuation areas one record may chain; real discs use one or two.
constexpr int kMaxContinuations = 64;

// Packs the two signature letters into one 16-bit value so that a switch can match them, e.g.
// 'N','M' gives 0x4E4D.
constexpr std::uint16_t Signature(char a, char b) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(a) << 8) | static_cast<std::uint8_t>(b));
}

// The area that the last CE entry named; ParseArea sets pending only on a CE, and a later CE in
// the same area overwrites an earlier one.
struct TContinuation {
  bool pending = false;
  std::uint32_t block = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Entries of one area (a record's, or a continuation area); a CE entry names
// the area that follows.
bool ParseArea(const std::uint8_t* p, std::uint32_t length, TRockRidgeFields* out, TContinuation* next) {
  std::uint32_t at = 0;
  // Each entry needs its 4-byte header (signature, length, version); fewer remaining bytes end the
  // area.
  while (length - at >= 4) {
    const std::uint8_t* e = p + at;
    const std::uint32_t entry = e[2];
    if (entry == 0) break;  // zero padding ends the area
    // An entry must cover its header and fit the rest of the area, e.g. at 10 of 30 bytes an entry
    // of 24 fails because only 20 remain.
    if (entry < 4 || entry > length - at) return false;
    switch (Signature(static_cast<char>(e[0]), static_cast<char>(e[1]))) {
      case Signature('N', 'M'):
        // Byte 4 holds the NM flags and the name bytes follow it; several NM entries append, so a
        // name split across entries or areas joins up.
        if (entry < 5) return false;
        // Names that stand for "." or ".." carry only flags.
        if ((e[4] & 0x06) == 0) {
          out->name.append(reinterpret_cast<const char*>(e + 5), entry - 5);
          out->has_name = true;
        }
        break;
      case Signature('C', 'L'):
        if (entry < 12 || !GetBoth32(e + 4, &out->child_link)) return false;
        out->has_child_link = true;
        break;
      case Signature('P', 'X'):
        // A PX entry too short for the mode is ignored rather than failing the record.
        if (entry >= 12) {
          if (!GetBoth32(e + 4, &out->mode)) return false;
          out->has_mode = true;
        }
        break;
      case Signature('R', 'E'):
        out->relocated = true;
        break;
      case Signature('C', 'E'):
        // Block, offset and length are three both-endian numbers at 4, 12 and 20, so the entry
        // needs 28 bytes.
        if (entry < 28 || !GetBoth32(e + 4, &next->block) || !GetBoth32(e + 12, &next->offset) ||
            !GetBoth32(e + 20, &next->length)) {
          return false;
        }
        next->pending = true;
        break;
      // ST ends the area; anything after it is not read.
      case Signature('S', 'T'):
        return true;
      default:
        break;
    }
    at += entry;
  }
  return true;
}

}  // namespace

// False without a PX mode; otherwise it masks the type bits, e.g. a symbolic link's 0120000 is
// neither 0100000 nor 0040000 and gives true.
bool IsSpecialFile(const TRockRidgeFields& fields) {
  constexpr std::uint32_t kTypeBits = 0170000;
  constexpr std::uint32_t kRegular = 0100000;
  constexpr std::uint32_t kFolder = 0040000;
  const std::uint32_t type = fields.mode & kTypeBits;
  return fields.has_mode && type != kRegular && type != kFolder;
}

bool FindSuspIndicator(const std::uint8_t* dot_record, std::uint32_t* skip) {
  // The "." record's one-byte name needs no padding: its area starts at 34.
  const std::uint8_t* sp = dot_record + 34;
  // The record must hold 34 bytes plus a 7-byte SP entry, whose bytes 4 and 5 are its check bytes
  // and whose byte 6 is the skip.
  if (dot_record[0] < 34 + 7 || sp[0] != 'S' || sp[1] != 'P' || sp[2] < 7 || sp[4] != 0xBE || sp[5] != 0xEF) {
    return false;
  }
  *skip = sp[6];
  return true;
}

bool ReadRockRidgeFields(const std::uint8_t* record, std::uint32_t skip, TDiscReader& reader,
                         std::uint32_t volume_sectors, TRockRidgeFields* out, std::string* error) {
  *out = TRockRidgeFields();
  const std::uint32_t length = record[0];
  const std::uint32_t name_length = record[32];
  // The name is followed by a padding byte when its length is even, so the area starts at an even
  // offset: name length 1 gives 34 + skip, and name length 8 gives 42 + skip.
  const std::uint32_t area = 33 + name_length + (name_length % 2 == 0 ? 1 : 0) + skip;
  TContinuation next;
  // When area reaches the record's length there is no System Use area, and the fields stay at
  // their defaults.
  if (area < length && !ParseArea(record + area, length - area, out, &next)) {
    *error = "The Rock Ridge fields of a record of the previous session are corrupt.";
    return false;
  }
  std::array<std::uint8_t, kSectorSize> sector{};
  // hops bounds the chain, so CE entries that point back at each other end with an error instead
  // of looping.
  for (int hops = 0; next.pending; ++hops) {
    const TContinuation here = next;
    // Cleared before the parse so that only a CE inside this area sets a further hop.
    next = TContinuation();
    // The block must lie in the volume and the area must fit within one sector; the length is
    // tested against the space left so the sum cannot overflow.
    if (hops == kMaxContinuations || here.block >= volume_sectors || here.offset > kSectorSize ||
        here.length > kSectorSize - here.offset) {
      *error = "A Rock Ridge continuation area of the previous session is corrupt.";
      return false;
    }
    if (!reader.ReadSector(here.block, sector.data())) {
      *error = "Sector " + std::to_string(here.block) + " of the disc cannot be read.";
      return false;
    }
    if (!ParseArea(sector.data() + here.offset, here.length, out, &next)) {
      *error = "The Rock Ridge fields of a record of the previous session are corrupt.";
      return false;
    }
  }
  return true;
}

}  // namespace pictova::burner
