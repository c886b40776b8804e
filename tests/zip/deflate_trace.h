#pragma once
// A small RFC 1951 decoder for tests: it records every block's kind, final
// flag, header counts and code lengths, and the literals and matches it
// decodes, so tests can look at how the encoder built its output. zlib stays
// the oracle for the decoded bytes.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pictova::zip::test {

struct TraceItem {
  bool literal;
  std::uint8_t byte;
  std::uint32_t length;
  std::uint32_t distance;
};

struct TraceBlock {
  int type = -1;  // 0 stored, 1 static, 2 dynamic
  bool final = false;
  std::uint32_t stored_length = 0;
  int hlit = 0, hdist = 0, hclen = 0;
  std::vector<std::uint8_t> lit_lengths, dist_lengths;
  std::vector<TraceItem> items;
};

struct Trace {
  std::vector<TraceBlock> blocks;
  std::vector<std::uint8_t> output;
};

Trace TraceDeflate(const std::vector<std::uint8_t>& data);

}  // namespace pictova::zip::test
