/*
 * Reads and writes DCX files: a 4-byte signature, a table of 1024 little-endian page offsets ended
 * by the first 0, then PCX pages. Loading finds page i's byte range from its slot and the next
 * one, copies those bytes into a memory stream and hands them to the inherited PCX reader.
 * SaveToStream writes a fresh table naming one page at 4100, followed by the PCX data.
 * AppendToStream checks the table with FreeSlot, writes a page at the stream's end, then stores
 * its offset and a new closing 0 through AppendPage. Loading counts offsets from the signature's
 * position; appending counts them from stream position 0.
 */
#include "imaging/formats/dcx_graphic.h"

#include <vector>

#include "imaging/formats/format_support.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

constexpr std::uint32_t kSignature = 987654321;
constexpr int kTableSlots = 1024;
constexpr std::uint32_t kFirstPage = 4 + 4 * kTableSlots;  // 4100

[[noreturn]] void Invalid() { throw EDcxError("The DCX file header is not valid"); }

// One 4-byte little-endian word; false when the stream ends first.
bool ReadWord(TStream& stream, std::uint32_t& value) {
  std::uint8_t b[4];
  if (stream.Read(b, 4) != 4) return false;
  value = b[0] | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16) |
          (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

void WriteWord(TStream& stream, std::uint32_t value) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  stream.WriteBuffer(b, 4);
}

}  // namespace

std::unique_ptr<TDibGraphic> TDcxGraphic::CreateNew() const {
  return std::make_unique<TDcxGraphic>();
}

void TDcxGraphic::ReadHeader(TStream& stream) {
  std::uint8_t b[4];
  stream.ReadBuffer(b, 4);
  const std::uint32_t value = b[0] | (static_cast<std::uint32_t>(b[1]) << 8) |
                              (static_cast<std::uint32_t>(b[2]) << 16) |
                              (static_cast<std::uint32_t>(b[3]) << 24);
  if (value != kSignature) Invalid();
}

// A stream shorter than 4 bytes gives false, and the position is put back either way.
bool TDcxGraphic::IsValidFormat(TStream& stream) {
  std::uint32_t value = 0;
  const std::int64_t here = stream.Position();
  const bool whole = ReadWord(stream, value);
  stream.SetPosition(here);
  return whole && value == kSignature;
}

// Reads from the current position and leaves it after the last slot read. Example: slots 4100,
// 9000, 0 give 2; a stream that ends inside the table throws.
int TDcxGraphic::GetImageCount(TStream& stream) {
  ReadHeader(stream);
  int count = 0;
  // The table has 1024 slots; a table without its closing 0 ends there.
  while (count < kTableSlots) {
    std::uint32_t offset = 0;
    if (!ReadWord(stream, offset)) Invalid();
    if (offset == 0) break;
    ++count;
  }
  return count;
}

void TDcxGraphic::LoadImageFromStream(TStream& stream, int index) {
  const std::int64_t base = stream.Position();
  ReadHeader(stream);
  if (index < 1 || index > kTableSlots) Invalid();
  std::uint32_t start = 0;
  // Reads slots 1 to index, and a 0 among them means the page does not exist. Example: with slots
  // 4100, 9000, 0, page 1 spans 4100 to 9000 and page 2 spans 9000 to the end of the stream.
  for (int i = 1; i <= index; ++i) {
    if (!ReadWord(stream, start) || start == 0) Invalid();
  }
  std::uint32_t next = 0;
  // Slot 1024 has no successor, so page 1024 runs to the end of the stream.
  if (index < kTableSlots && !ReadWord(stream, next)) Invalid();
  const std::int64_t size = stream.Size();
  const std::int64_t first = base + start;
  const std::int64_t last = next == 0 ? size : base + next;
  if (first >= last || last > size) Invalid();

  // The PCX reader sees only this page's bytes, starting at 0, as image 1.
  TMemoryStream page;
  stream.SetPosition(first);
  if (page.CopyFrom(stream, last - first) != last - first) Invalid();
  page.SetPosition(0);
  TPcxGraphic::LoadImageFromStream(page, 1);
}

void TDcxGraphic::SaveToStream(TStream& stream) {
  // Slot 1 holds 4100, the byte right after the table. Every other slot is 0, so slot 2 closes the
  // table.
  std::vector<std::uint8_t> table(kFirstPage, 0);
  const std::uint32_t words[2] = {kSignature, kFirstPage};
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < 4; ++i) {
      table[static_cast<std::size_t>(4 * w + i)] = static_cast<std::uint8_t>(words[w] >> (8 * i));
    }
  }
  stream.WriteBuffer(table.data(), table.size());
  TPcxGraphic::SaveToStream(stream);
}

std::int64_t TDcxGraphic::FreeSlot(TStream& stream) {
  stream.SetPosition(0);
  ReadHeader(stream);
  std::uint32_t first = 0;
  // A table whose first slot is 0 names no page and is rejected.
  if (!ReadWord(stream, first) || first == 0) Invalid();
  std::uint32_t offset = first;
  while (offset != 0) {
    if (!ReadWord(stream, offset)) Invalid();
  }
  // The closing 0 must leave room for one more slot before the first page. Example: with 1023
  // pages the 0 sits at 4096 to 4099, the position reaches 4100 and the table is full; with 1022
  // pages it sits at 4092, which is returned.
  if (stream.Position() >= static_cast<std::int64_t>(first)) throw EDcxError("The DCX file header is full");
  return stream.Position() - 4;
}

void TDcxGraphic::AppendPage(TStream& stream, std::int64_t offset) {
  // The offset must fit a 32-bit slot. It then overwrites the old closing 0 and is followed by a
  // new one.
  if (offset > UINT32_MAX) throw EDcxError("The DCX file header is full");
  stream.SetPosition(FreeSlot(stream));
  WriteWord(stream, static_cast<std::uint32_t>(offset));
  WriteWord(stream, 0);
}

void TDcxGraphic::AppendToStream(TStream& stream) {
  // Appended pages are named by absolute stream offsets, so the DCX must start at position 0.
  const std::int64_t end = stream.Size();
  if (end == 0) {
    SaveToStream(stream);
    return;
  }
  FreeSlot(stream);  // a full or broken table refuses the page before it is written
  if (end > UINT32_MAX) throw EDcxError("The DCX file header is full");
  // The page first, then its offset: a page that fails part-way is cut off
  // again and never named in the table.
  try {
    stream.SetPosition(end);
    TPcxGraphic::SaveToStream(stream);
  } catch (...) {
    try {
      CutStream(stream, end);
    } catch (const EStreamError&) {
      // The stream cannot be cut: the table still does not name the bytes.
    }
    throw;
  }
  AppendPage(stream, end);
}

void RegisterDcxGraphic() { RegisterGraphicClass("DCX", "DCX file", GraphicClassOf<TDcxGraphic>()); }

}  // namespace pictova::imaging
