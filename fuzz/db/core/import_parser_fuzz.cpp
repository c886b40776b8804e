// Delimited text for import: the first byte is the delimiter, the rest a
// block of lines. Every item is scanned as the importing cursor does, with
// its text, value and position; the scan must always reach the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/core/engine_error_hook.h"
#include "db/core/import_parser.h"

using namespace pictova::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string block(reinterpret_cast<const char*>(data + 1), size - 1);
  TImportParser parser(nullptr);
  parser.Delimiter = static_cast<char>(data[0]);
  parser.TableName = "Imported";
  parser.SetLine(block);
  try {
    // Every item takes at least one character, so a block of n bytes gives
    // at most n items before its end.
    for (std::size_t items = 0; items <= block.size(); ++items) {
      const int type = parser.NextToken();
      if (type == itEnd) return 0;
      parser.TokenText();
      parser.TokenString();
      if (parser.CurrentColumn() < 1 || parser.CurrentLine() < 1) __builtin_trap();
      if (parser.TokenIs('\n') || (parser.TokenIs('\r') && parser.Delimiter != '\r')) parser.NextLine();
      if (type == itValue && (items % 7) == 6) parser.RaiseInvalidExpression();
    }
    __builtin_trap();  // the scan did not end
  } catch (const EEngineError&) {
    // Unterminated quotes and the raised checks are answers.
  }
  return 0;
}
