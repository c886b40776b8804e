// Fuzzes the reader of an existing archive's central directory: the end
// record search, the end record and every central header, with the item
// each header becomes. Bad input must end in the reader's own errors.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zip/archive_item.h"
#include "zip/exceptions.h"
#include "zip/stream.h"
#include "zip/zip_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pictova::zip;
  TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  try {
    const std::int64_t pos = ZaFindEndOfCentralDirectory(stream);
    if (pos < 0) return 0;
    stream.SetPosition(pos);
    TZaZipDirectoryFileFooter footer;
    footer.LoadFromStream(stream);
    ZaReadCentralDirectory(stream, footer, pos, [](std::unique_ptr<TZaZipDirectoryFileHeader> header) {
      TZaZipItem item;
      item.LoadFromHeader(*header);
      (void)item.StoredName();
      (void)item.MakeLocalHeader().HeaderSize();
    });
  } catch (const EZaZipInvalid&) {
  }
  return 0;
}
