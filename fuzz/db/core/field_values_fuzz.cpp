// Stored field values as table files carry them: raw bytes of any type,
// converted to every other type, keyed and written as text.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/format_texts.h"
#include "db/core/index_keys.h"

using namespace pictova::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first three bytes choose the source type, the destination type and the destination size (0
  // to 63), and data[2] % 8 is also the conversion's last argument. Bytes 25, 3 and 70 give types
  // 5 and 3, size 6 and argument 6.
  const std::uint8_t sourceType = data[0] % 20;
  const std::uint8_t destType = data[1] % 20;
  const std::size_t destSize = data[2] % 64;
  const std::vector<std::uint8_t> value(data + 3, data + size);
  // The buffer has room for the value, the destination size and 64 spare bytes, since the
  // conversion works in place.
  std::vector<std::uint8_t> buffer(value.size() + destSize + 64, 0);

  std::copy(value.begin(), value.end(), buffer.begin());
  ConvertFieldValue(sourceType, value.size(), destType, destSize, data[2] % 8, buffer.data());

  std::vector<std::uint8_t> stored(value.size() + 40, 0);
  std::copy(value.begin(), value.end(), stored.begin());
  const auto fieldSize = static_cast<std::uint16_t>(value.size() + 1);
  std::vector<std::uint8_t> key(fieldSize + 40, 0);
  BuildFieldIndexKey(sourceType, fieldSize, stored.data(), key.data(), data[1] & 1 ? 0x0409 : 0, (data[1] & 2) != 0);

  std::vector<char> text(300, 0);
  std::copy_n(value.begin(), std::min<std::size_t>(value.size(), text.size()), text.begin());
  FormatDateTimeFieldText(text.data(), 16 + data[2] % 64, sourceType, "dddd, mmmm d, yyyy", "hh:nn:ss.zzz am/pm");
  // The raw value is copied back so the number formatter starts from the input, not from the date
  // formatter's text.
  std::copy_n(value.begin(), std::min<std::size_t>(value.size(), text.size()), text.begin());
  FormatNumberFieldText(text.data(), 34 + data[2] % 16, sourceType, ',');
  return 0;
}
