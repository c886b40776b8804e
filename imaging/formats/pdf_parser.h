#pragma once
// TPDFParser: the small text scanner behind the PDF reader. It walks the
// cross-reference tables (newest section first, then each /Prev), finds the
// catalog and the page tree, and hands out object texts and stream data.
//
// The parser reads a stream that holds the PDF from its first byte (see
// TStreamFromStart); the caller keeps the stream alive while the parser is
// used. Every offset, length, count and object number from the file is
// checked against the file before it is used; cross-reference sections that
// link back to one another, page trees that loop or nest deeper than
// kMaxPdfNesting, and stream data that runs past the end of the file are
// EPdfError, never a hang or a read past the data. Object texts are bytes
// (binary stream data included).
//
// The key helpers (FindPdfKey ...) work on object texts: they find the
// first occurrence of a key and read what follows it; a key that is not
// there is EPdfError "Parameter not found !".

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "imaging/stream.h"

namespace pictova::imaging {

class EPdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deepest page tree and dictionary nesting the reader follows.
inline constexpr int kMaxPdfNesting = 64;

struct TPDFObject {
  std::int64_t number = 0;
  std::int64_t offset = 0;
  std::int64_t generation = 0;
};

struct TPDFPage {
  std::int64_t number = 0;
  // MediaBox: lower-left x, lower-left y, upper-right x, upper-right y.
  std::int64_t box[4] = {0, 0, 0, 0};
};

// ---- Key helpers on object texts.

// Position just after the first occurrence of key, or npos.
std::size_t FindPdfKey(std::string_view text, std::string_view key);
// The number after the key: skips to the first digit (or sign or point
// before one) and reads a PDF number; fractions are cut off (612.5 reads as
// 612) and values beyond +-2^53 are clamped.
std::int64_t PdfNumberAfter(std::string_view text, std::string_view key);
// The name or token after the key: blanks skipped, then up to a blank, CR,
// LF or PDF delimiter.
std::string PdfTokenAfter(std::string_view text, std::string_view key);
// The dictionary after the key, "<<" to its matching ">>" included.
// EPdfError "Parameter is not a dictionary !" without a "<<" or its end.
std::string PdfDictionaryAfter(std::string_view text, std::string_view key);
// The text between the next "[" after the key and the next "]".
std::string PdfArrayAfter(std::string_view text, std::string_view key);

class TPDFParser {
 public:
  explicit TPDFParser(TStream& stream);

  // "%PDF-" in the first 1024 bytes and the version digits after it.
  void ReadHeader();
  // "%%EOF" and "startxref" in the last 1024 bytes, then every section.
  void ReadXref();
  // Reads one section and, through /Prev, every older one.
  void ReadXrefSection(std::int64_t offset);
  // The pages of the catalog's page tree, in order.
  void ReadPages();
  void ReadPageTree(std::int64_t number);
  // The object's text from its offset up to and including "endobj"; an
  // empty text for a number the table does not have.
  std::string ReadObject(std::int64_t number);
  // The page's resource dictionary, inline or referenced.
  std::string GetResources(std::int64_t page);
  // The object number of the first XObject of the page's resources.
  std::int64_t GetImageObjectNumber(std::int64_t page);
  // Copies the stream data of an object text into `out`.
  void ReadStreamData(std::string_view object, TMemoryStream& out);
  // The same as bytes of their own.
  std::vector<std::uint8_t> StreamData(std::string_view object);

  double Version() const { return version_; }
  std::int64_t XrefOffset() const { return xref_offset_; }
  std::int64_t CatalogNumber() const { return root_; }
  std::int64_t InfoNumber() const { return info_; }
  // True when a trailer names an /Encrypt dictionary: stream data is then
  // enciphered, which this reader does not undo.
  bool Encrypted() const { return encrypted_; }
  const std::vector<TPDFObject>& Objects() const { return objects_; }
  const std::vector<TPDFPage>& Pages() const { return pages_; }

 private:
  void ReadPageTreeNode(std::int64_t number, const std::int64_t* parent_box, int depth);
  std::string ReadBytes(std::int64_t at, std::int64_t count);
  // The stream data inside an object text.
  std::string_view StreamBytes(std::string_view object);
  // Where the object after the one at `offset` starts (the end of the file
  // after the last).
  std::int64_t NextObjectOffset(std::int64_t offset);

  TStream& stream_;
  std::int64_t start_ = 0;
  std::int64_t size_ = 0;
  double version_ = 0;
  std::int64_t xref_offset_ = 0;
  std::vector<TPDFObject> objects_;
  std::unordered_map<std::int64_t, std::size_t> first_entry_;
  std::vector<std::int64_t> sorted_offsets_;  // made on first use
  std::int64_t root_ = -1;
  std::int64_t info_ = -1;
  bool encrypted_ = false;
  std::vector<TPDFPage> pages_;
  std::vector<std::int64_t> tree_path_;
};

}  // namespace pictova::imaging
