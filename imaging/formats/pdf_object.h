#pragma once
// TPdfValue: one PDF object parsed from an object text (numbers, names,
// strings, arrays, dictionaries, references, booleans and null), for the
// parts of an image XObject whose structure matters: its filters and their
// parameters, its colour space and its decode array.
//
// Parsing is bounded: nesting deeper than kMaxPdfNesting, an unterminated
// string, array or dictionary, or a token that is no PDF syntax is
// EPdfError "Invalid PDF stream: object not valid !". Values own their
// parts; nothing refers back into the text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/formats/pdf_parser.h"

namespace pictova::imaging {

struct TPdfEntry;

struct TPdfValue {
  enum TKind { pvNull, pvBoolean, pvNumber, pvName, pvString, pvArray, pvDictionary, pvReference };

  TKind kind = pvNull;
  bool boolean = false;
  double number = 0;
  // A name without its "/" (escapes resolved), or a string's bytes.
  std::string text;
  std::vector<TPdfValue> items;
  std::vector<TPdfEntry> entries;
  std::int64_t object = 0;  // a reference's object number

  bool IsName(std::string_view name) const { return kind == pvName && text == name; }
  // The dictionary entry for `key` (without "/"), or nullptr.
  const TPdfValue* Find(std::string_view key) const;
};

// A dictionary entry: its key without "/", and its value.
struct TPdfEntry {
  std::string key;
  TPdfValue value;
};

// Parses the value that starts at or after `pos` (blanks and comments
// skipped) and leaves `pos` after it.
TPdfValue ParsePdfValue(std::string_view text, std::size_t& pos);

// The value that follows "obj" in an object text (a stream object's
// dictionary); EPdfError when the text holds no object.
TPdfValue ParsePdfObjectBody(std::string_view object);

}  // namespace pictova::imaging
