/*
 * Finds objects in a PDF through its classic cross-reference tables and pulls out what the image
 * reader needs: the page list with media boxes, a page's resources, the number of its first
 * XObject and a stream's raw bytes. ReadXref fills objects_, first_entry_ and the root and info
 * numbers from the trailers, and ReadObject, on which every later step rests, looks objects up
 * there, so ReadXref has to run before ReadPages or any object read. All offsets are relative to
 * start_, the stream position when the parser was built. Most lookups are plain text searches for
 * keys rather than full parses, and a missing key throws "Parameter not found !".
 */
#include "imaging/formats/pdf_parser.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace pictova::imaging {

namespace {

// Digit runs saturate at 2^53 instead of overflowing, so a 30-digit offset reads as
// 9007199254740992 and then fails the range checks against size_.
constexpr std::int64_t kNumberLimit = std::int64_t{1} << 53;
// Object numbers above this are not PDF object numbers.
constexpr std::int64_t kMaxObjectNumber = 8388607;
// A trailer dictionary longer than this is not one.
constexpr std::size_t kMaxTrailer = 65536;
// Both the cursor's buffer size and the read size per step in ReadObject.
constexpr std::size_t kChunk = 65536;

[[noreturn]] void NotFound() { throw EPdfError("Parameter not found !"); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
  return c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '{' ||
         c == '}' || c == '%';
}

// Reads the next number at or after pos; false when there is none.
bool ReadNumber(std::string_view text, std::size_t& pos, std::int64_t& value) {
  // Any non-digit prefix is skipped, so reading from just after "/Length" gives the number that
  // follows. A "-" right before the digits, or before a "." right before them, makes the value
  // negative; digits after a point are dropped. "-12" gives -12, "3.7" gives 3 and ".5" gives 0.
  std::size_t i = pos;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  if (i >= text.size()) return false;
  std::size_t begin = i;
  if (begin > 0 && text[begin - 1] == '.') --begin;
  bool negative = begin > 0 && text[begin - 1] == '-';
  std::int64_t v = 0;
  if (text[begin] != '.') {
    while (i < text.size() && IsDigit(text[i])) {
      v = std::min(kNumberLimit, v * 10 + (text[i] - '0'));
      ++i;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  value = negative ? -v : v;
  pos = i;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The first number of a text such as "12 0 R".
std::int64_t FirstNumber(std::string_view text) {
  std::size_t pos = 0;
  std::int64_t value = 0;
  if (!ReadNumber(text, pos, value)) NotFound();
  return value;
}

// The text inside the array that follows the key (blanks between them
// allowed), up to its "]" or the end of the text; nullopt when the key is
// absent or not followed by an array.
std::optional<std::string_view> ArrayInside(std::string_view text, std::string_view key) {
  // Only the first occurrence of the key is looked at.
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size();
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at >= text.size() || text[at] != '[') return std::nullopt;
  const std::size_t end = text.find(']', at);
  // Without a closing "]" the rest of the text is returned.
  return text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
}

// A forward reader over the file with a buffer, for the cross-reference
// sections: bytes past the end read as -1.
class FileCursor {
 public:
  FileCursor(TStream& stream, std::int64_t start, std::int64_t size, std::int64_t at)
      : stream_(stream), start_(start), size_(size), pos_(at) {}
  int Peek(std::int64_t ahead = 0) {
    const std::int64_t at = pos_ + ahead;
    if (at < 0 || at >= size_) return -1;
    // A position outside the buffer triggers a refill at that position, so looking back also
    // works, at the cost of a new seek and read.
    if (at < buf_at_ || at >= buf_at_ + static_cast<std::int64_t>(buf_.size())) Fill(at);
    return static_cast<unsigned char>(buf_[static_cast<std::size_t>(at - buf_at_)]);
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool Next(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (Peek(static_cast<std::int64_t>(i)) != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
  }
  std::int64_t Remaining() const { return size_ - pos_; }

 private:
  void Fill(std::int64_t at) {
    buf_at_ = at;
    // Fill is only reached with at below size_, so the chunk is never empty before the read.
    buf_.resize(static_cast<std::size_t>(std::min<std::int64_t>(kChunk, size_ - at)));
    stream_.SetPosition(start_ + at);
    buf_.resize(stream_.Read(buf_.data(), buf_.size()));
    // A read that returns nothing although bytes should remain is treated as a cut file.
    if (buf_.empty()) throw EPdfError("Invalid PDF stream: unexpected end of file !");
  }

  TStream& stream_;
  std::int64_t start_, size_, pos_;
  std::string buf_;
  std::int64_t buf_at_ = 0;
};

// Reads a decimal number: blanks before it skipped, the character after it
// consumed.
std::int64_t CursorNumber(FileCursor& in) {
  while (in.Peek() == ' ' || in.Peek() == '\t') in.Get();
  // Both numbers of a subsection header must start with a digit; anything else ends the section as
  // invalid.
  if (in.Peek() < '0' || in.Peek() > '9') throw EPdfError("Invalid PDF stream: xref section not valid !");
  std::int64_t v = 0;
  while (in.Peek() >= '0' && in.Peek() <= '9') v = std::min(kNumberLimit, v * 10 + (in.Get() - '0'));
  // Consumes the one separator after the digits: the blank between first and count, or a line end.
  in.Get();
  return v;
}

void SkipLineEnds(FileCursor& in, int at_most) {
  // At most at_most CR or LF characters are taken, enough for a CR LF pair.
  for (int i = 0; i < at_most && (in.Peek() == '\r' || in.Peek() == '\n'); ++i) in.Get();
}

}  // namespace

// ---- Key helpers.

std::size_t FindPdfKey(std::string_view text, std::string_view key) {
  // Returns the index just after the first plain-text match; callers put a blank after keys such
  // as "/Root " to keep longer names from matching.
  const std::size_t at = text.find(key);
  return at == std::string_view::npos ? at : at + key.size();
}

std::int64_t PdfNumberAfter(std::string_view text, std::string_view key) {
  std::size_t pos = FindPdfKey(text, key);
  if (pos == std::string_view::npos) NotFound();
  std::int64_t value = 0;
  if (!ReadNumber(text, pos, value)) NotFound();
  return value;
}

// Gives a name with its slash or a bare word: after "/Filter /FlateDecode" it returns
// "/FlateDecode"; the token ends at a blank or delimiter.
std::string PdfTokenAfter(std::string_view text, std::string_view key) {
  std::size_t pos = FindPdfKey(text, key);
  if (pos == std::string_view::npos) NotFound();
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  std::size_t end = pos;
  if (end < text.size() && text[end] == '/') ++end;
  while (end < text.size() && !IsBlank(text[end]) && !IsDelimiter(text[end])) ++end;
  return std::string(text.substr(pos, end - pos));
}

std::string PdfDictionaryAfter(std::string_view text, std::string_view key) {
  const std::size_t pos = FindPdfKey(text, key);
  if (pos == std::string_view::npos) NotFound();
  // The first "<<" anywhere after the key is taken as the start of its dictionary.
  const std::size_t open = text.find("<<", pos);
  if (open == std::string_view::npos) throw EPdfError("Parameter is not a dictionary !");
  // Depth counts single angle brackets, so each "<<" adds 2; the dictionary ends at the ">" that
  // brings it back to 0, which is why the limit is twice kMaxPdfNesting.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '<') {
      if (++depth > 2 * kMaxPdfNesting) throw EPdfError("Invalid PDF stream: dictionaries nested too deeply !");
    } else if (text[i] == '>') {
      if (--depth == 0) return std::string(text.substr(open, i + 1 - open));
    }
  }
  throw EPdfError("Parameter is not a dictionary !");
}

std::string PdfArrayAfter(std::string_view text, std::string_view key) {
  const std::size_t pos = FindPdfKey(text, key);
  if (pos == std::string_view::npos) NotFound();
  const std::size_t open = text.find('[', pos);
  if (open == std::string_view::npos) NotFound();
  // The first "]" closes the array, so only flat arrays come back whole.
  const std::size_t close = text.find(']', open);
  if (close == std::string_view::npos) NotFound();
  return std::string(text.substr(open + 1, close - open - 1));
}

// ---- Parser.

TPDFParser::TPDFParser(TStream& stream) : stream_(stream), start_(stream.Position()) {
  // A stream positioned past its end gives size 0 rather than a negative size.
  size_ = std::max<std::int64_t>(0, stream.Size() - start_);
}

std::string TPDFParser::ReadBytes(std::int64_t at, std::int64_t count) {
  std::string bytes;
  // Out-of-range or empty requests give an empty string; near the end of the file the result is
  // shorter than count.
  if (at < 0 || at >= size_ || count <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(std::min(count, size_ - at)));
  stream_.SetPosition(start_ + at);
  bytes.resize(stream_.Read(bytes.data(), bytes.size()));
  return bytes;
}

void TPDFParser::ReadHeader() {
  const std::int64_t saved = stream_.Position();
  std::string head = ReadBytes(0, 1024);
  // Bytes after the first NUL are not searched; find gives npos when there is none and min then
  // keeps the whole head.
  head.resize(std::min(head.size(), head.find('\0')));
  stream_.SetPosition(saved);
  const std::size_t at = head.find("%PDF-");
  // "%PDF-1.7" has its major digit at at+5 and minor digit at at+7, giving version 1.7.
  if (at == std::string::npos || at + 7 >= head.size() || !IsDigit(head[at + 5]) || !IsDigit(head[at + 7])) {
    throw EPdfError("Invalid PDF stream: header not found !");
  }
  version_ = (head[at + 5] - '0') + (head[at + 7] - '0') / 10.0;
}

void TPDFParser::ReadXref() {
  const std::int64_t saved = stream_.Position();
  // Only the last 1024 bytes are searched for the end markers.
  const std::int64_t tail_at = std::max<std::int64_t>(0, size_ - 1024);
  const std::string tail = ReadBytes(tail_at, 1024);
  stream_.SetPosition(saved);
  const std::size_t eof = tail.rfind("%%EOF");
  if (eof == std::string::npos) throw EPdfError("Invalid PDF stream: EOF not found !");
  // The last "startxref" before the last "%%EOF" is used, so in an updated file the newest
  // cross-reference section comes first.
  const std::size_t startxref = tail.rfind("startxref", eof);
  std::int64_t offset = 0;
  if (startxref != std::string::npos) {
    const std::string_view between = Trim(std::string_view(tail).substr(startxref + 9, eof - startxref - 9));
    std::size_t pos = 0;
    if (!between.empty() && IsDigit(between[0])) ReadNumber(between, pos, offset);
  }
  // A missing or non-digit offset leaves 0, and 0 is rejected, since the header sits there.
  if (offset == 0) throw EPdfError("Invalid PDF stream: XREF offset not found !");
  xref_offset_ = offset;
  ReadXrefSection(offset);
  stream_.SetPosition(saved);
}

void TPDFParser::ReadXrefSection(std::int64_t offset) {
  // Offsets already read are remembered so a /Prev chain that points back throws instead of
  // running forever.
  std::unordered_set<std::int64_t> visited;
  while (true) {
    if (!visited.insert(offset).second) throw EPdfError("Invalid PDF stream: xref sections form a loop !");
    if (offset < 0 || offset >= size_) throw EPdfError("Invalid PDF stream: \"xref\" not found !");
    FileCursor in(stream_, start_, size_, offset);
    if (!in.Next("xref")) throw EPdfError("Invalid PDF stream: \"xref\" not found !");
    // Skips the four letters of "xref".
    for (int i = 0; i < 4; ++i) in.Get();
    SkipLineEnds(in, 2);

    std::vector<TPDFObject> section;
    // Each pass reads one subsection header "first count" and its entries, until the trailer
    // keyword.
    while (!in.Next("trailer")) {
      if (in.Remaining() <= 0) throw EPdfError("Invalid PDF stream: \"trailer\" not found !");
      const std::int64_t first = CursorNumber(in);
      const std::int64_t count = CursorNumber(in);
      SkipLineEnds(in, 2);
      // Every entry takes at least 18 bytes: a count beyond what is left
      // cannot be right.
      if (count > in.Remaining() / 18 || first + count > kMaxObjectNumber + 1) {
        throw EPdfError("Invalid PDF stream: xref section not valid !");
      }
      for (std::int64_t i = 0; i < count; ++i) {
        std::string line;
        // At most 64 characters of an entry are kept, so a line without an end cannot grow without
        // bound.
        while (in.Peek() >= 0 && in.Peek() != '\n' && in.Peek() != '\r' && line.size() < 64) {
          line.push_back(static_cast<char>(in.Get()));
        }
        while (in.Peek() == '\n' || in.Peek() == '\r') in.Get();
        // An entry such as "0000001234 00002 n" gives offset 1234 from its first ten digits and
        // generation 2 from the field after it.
        if (line.size() < 17 || !std::all_of(line.begin(), line.begin() + 10, IsDigit)) {
          throw EPdfError("Invalid PDF stream: xref entry not valid !");
        }
        TPDFObject object;
        object.number = first + i;
        object.offset = std::stoll(line.substr(0, 10));
        std::size_t pos = 11;
        std::int64_t generation = 0;
        // The cut to 16 characters keeps ReadNumber from reading past the generation field.
        if (ReadNumber(std::string_view(line).substr(0, 16), pos, generation)) object.generation = generation;
        section.push_back(object);
      }
    }
    // Skips the seven letters of "trailer".
    for (int i = 0; i < 7; ++i) in.Get();
    while (in.Peek() == '\r' || in.Peek() == '\n' || in.Peek() == ' ') in.Get();

    // The trailer dictionary, CR and LF left out.
    std::string trailer;
    int depth = 0;
    // Characters are collected until the brackets balance again, with CR and LF dropped from the
    // text.
    while (true) {
      const int c = in.Get();
      if (c < 0 || trailer.size() > kMaxTrailer) throw EPdfError("Invalid PDF stream: \"trailer\" not valid !");
      if (c == '\r' || c == '\n') continue;
      trailer.push_back(static_cast<char>(c));
      if (c == '<') {
        if (++depth > 2 * kMaxPdfNesting) throw EPdfError("Invalid PDF stream: dictionaries nested too deeply !");
      } else if (c == '>' && --depth <= 0) {
        break;
      }
    }

    // emplace keeps the first index seen for a number; sections are read newest first, so the
    // newest entry of an object wins.
    for (const TPDFObject& object : section) {
      first_entry_.emplace(object.number, objects_.size());
      objects_.push_back(object);
    }
    // -1 means not yet set, so the newest trailer that names /Root or /Info decides; "/Root 1 0 R"
    // yields 1.
    auto reference = [&trailer](std::string_view key, std::int64_t& target) {
      const std::size_t at = FindPdfKey(trailer, key);
      if (at == std::string::npos || target != -1) return;
      const std::size_t end = trailer.find(" R", at);
      target = FirstNumber(std::string_view(trailer).substr(at, end == std::string::npos ? end : end - at));
    };
    // Encryption is only recorded here, not handled.
    if (FindPdfKey(trailer, "/Encrypt") != std::string::npos) encrypted_ = true;
    reference("/Root ", root_);
    reference("/Info ", info_);
    const std::size_t prev = FindPdfKey(trailer, "/Prev ");
    // A trailer without /Prev ends the chain.
    if (prev == std::string::npos) return;
    std::size_t pos = prev;
    // The offset read here starts the next loop pass on the older section.
    if (!ReadNumber(trailer, pos, offset)) throw EPdfError("Invalid PDF stream: \"xref\" not found !");
  }
}

std::string TPDFParser::ReadObject(std::int64_t number) {
  const auto it = first_entry_.find(number);
  // An object number with no entry gives empty text, in which later key searches find nothing.
  if (it == first_entry_.end()) return {};
  const std::int64_t offset = objects_[it->second].offset;
  // Offset 0 is rejected along with offsets past the end, since the header is there.
  if (offset <= 0 || offset >= size_) {
    throw EPdfError("Invalid PDF stream: object offset " + std::to_string(number) + " not valid !");
  }
  // Up to "endobj"; when the object holds a stream, the "endobj" after its
  // "endstream", so that those bytes inside the data do not end it early.
  // Room for the whole object up to the next one is taken at once: a large
  // stream grown chunk by chunk would be copied again and again.
  std::string text;
  // Example: an object at 500 with the next one at 900 reserves 416 bytes.
  text.reserve(static_cast<std::size_t>(std::min(NextObjectOffset(offset), size_) - offset) + 16);
  std::int64_t at = offset;
  std::size_t search = 0;
  while (at < size_) {
    const std::string chunk = ReadBytes(at, static_cast<std::int64_t>(kChunk));
    if (chunk.empty()) break;
    text += chunk;
    at += static_cast<std::int64_t>(chunk.size());
    // Searching resumes 16 bytes before the old end, so an "endobj" split between two chunks is
    // still found.
    std::size_t end = text.find("endobj", search);
    if (end != std::string::npos) {
      const std::size_t data = text.find("stream");
      if (data != std::string::npos && data < end) {
        const std::size_t end_stream = text.find("endstream", data + 6);
        // When "endstream" is not loaded yet, end stays npos and another chunk is read.
        end = end_stream == std::string::npos ? std::string::npos : text.find("endobj", end_stream);
      }
    }
    if (end != std::string::npos) {
      // The text ends just after "endobj".
      text.resize(end + 6);
      return text;
    }
    search = text.size() > 16 ? text.size() - 16 : 0;
  }
  // When the file ends with no "endobj", whatever was read is returned.
  return text;
}

std::int64_t TPDFParser::NextObjectOffset(std::int64_t offset) {
  // The sorted offsets are built once, with size_ as a last entry, so the last object runs to the
  // end of the file.
  if (sorted_offsets_.empty()) {
    sorted_offsets_.reserve(objects_.size() + 1);
    for (const TPDFObject& object : objects_) sorted_offsets_.push_back(object.offset);
    sorted_offsets_.push_back(size_);
    std::sort(sorted_offsets_.begin(), sorted_offsets_.end());
  }
  // upper_bound finds the first offset strictly greater: with offsets 10, 500, 900 and size 1200,
  // the object at 500 ends at 900.
  const auto next = std::upper_bound(sorted_offsets_.begin(), sorted_offsets_.end(), offset);
  return next == sorted_offsets_.end() ? size_ : *next;
}

void TPDFParser::ReadPages() {
  const std::string catalog = ReadObject(root_);
  const std::size_t at = FindPdfKey(catalog, "/Pages ");
  if (at == std::string::npos) NotFound();
  const std::size_t end = catalog.find(" R", at);
  // The number before " R" after "/Pages " is the root of the page tree.
  const std::int64_t root = FirstNumber(std::string_view(catalog).substr(at, end == std::string::npos ? end : end - at));
  ReadPageTree(root);
}

void TPDFParser::ReadPageTree(std::int64_t number) {
  // tree_path_ holds the object numbers from the root down to the node being read.
  tree_path_.clear();
  ReadPageTreeNode(number, nullptr, 0);
}

void TPDFParser::ReadPageTreeNode(std::int64_t number, const std::int64_t* parent_box, int depth) {
  // A number already on the path means the tree loops back on itself, which throws like too deep
  // nesting.
  if (depth >= kMaxPdfNesting || std::find(tree_path_.begin(), tree_path_.end(), number) != tree_path_.end()) {
    throw EPdfError("Invalid PDF stream: page tree nested too deeply !");
  }
  tree_path_.push_back(number);
  const std::string node = ReadObject(number);

  auto media_box = [](std::string_view text, std::int64_t box[4]) {
    const std::optional<std::string_view> inside = ArrayInside(text, "/MediaBox");
    if (!inside) return false;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
      // Missing numbers in a short /MediaBox are taken as 0.
      if (!ReadNumber(*inside, pos, box[i])) box[i] = 0;
    }
    return true;
  };
  std::int64_t box[4] = {0, 0, 0, 0};
  // A node without its own /MediaBox inherits its parent's box, and a leaf inherits from its node
  // below.
  if (!media_box(node, box) && parent_box != nullptr) std::copy(parent_box, parent_box + 4, box);

  if (const std::optional<std::string_view> kids_array = ArrayInside(node, "/Kids")) {
    std::string_view kids = Trim(*kids_array);
    while (!kids.empty()) {
      const std::size_t r = kids.find(" R");
      // Each kid is cut at its " R", so "[3 0 R 4 0 R]" gives "3 0 R" and then "4 0 R".
      const std::string_view reference = Trim(kids.substr(0, r == std::string_view::npos ? r : r + 2));
      kids = r == std::string_view::npos ? std::string_view() : Trim(kids.substr(r + 2));
      if (reference.empty()) continue;
      const std::int64_t kid = FirstNumber(reference);
      const std::string text = ReadObject(kid);
      // A kid whose text has no "/Pages" is taken as a page; otherwise it is a subtree and read
      // recursively.
      if (text.find("/Pages") == std::string::npos) {
        TPDFPage page;
        page.number = kid;
        if (!media_box(text, page.box)) std::copy(box, box + 4, page.box);
        pages_.push_back(page);
      } else {
        ReadPageTreeNode(kid, box, depth + 1);
      }
    }
  }
  tree_path_.pop_back();
}

std::string TPDFParser::GetResources(std::int64_t page) {
  const std::string text = ReadObject(page);
  std::size_t at = FindPdfKey(text, "/Resources");
  if (at == std::string::npos) NotFound();
  while (at < text.size() && IsBlank(text[at])) ++at;
  // /Resources is either a dictionary in place or a reference to an object that holds it.
  if (text.compare(at, 2, "<<") == 0) return PdfDictionaryAfter(text, "/Resources");
  const std::string object = ReadObject(FirstNumber(std::string_view(text).substr(at)));
  // For a referenced object, the dictionary after "obj" is taken.
  return PdfDictionaryAfter(object, "obj");
}

std::int64_t TPDFParser::GetImageObjectNumber(std::int64_t page) {
  const std::string resources = GetResources(page);
  std::size_t at = FindPdfKey(resources, "/XObject");
  if (at == std::string::npos) NotFound();
  while (at < resources.size() && IsBlank(resources[at])) ++at;
  std::string dictionary;
  // A digit after /XObject means a reference to a separate object.
  if (at < resources.size() && IsDigit(resources[at])) {
    // The XObject dictionary is an object of its own.
    dictionary = PdfDictionaryAfter(ReadObject(FirstNumber(std::string_view(resources).substr(at))), "obj");
  } else {
    dictionary = PdfDictionaryAfter(resources, "/XObject");
  }
  std::string_view inner = dictionary;
  while (!inner.empty() && (IsBlank(inner.front()) || inner.front() == '<')) inner.remove_prefix(1);
  while (!inner.empty() && (IsBlank(inner.back()) || inner.back() == '>')) inner.remove_suffix(1);
  inner = Trim(inner);
  // "/Im7 7 0 R": the number after the name.
  std::size_t pos = 1;
  while (pos < inner.size() && !IsBlank(inner[pos]) && !IsDelimiter(inner[pos])) ++pos;
  std::int64_t number = 0;
  // Only the first entry's number is returned, so a page with several XObjects yields the first
  // listed one.
  if (!ReadNumber(inner, pos, number)) NotFound();
  return number;
}

void TPDFParser::ReadStreamData(std::string_view object, TMemoryStream& out) {
  const std::string_view data = StreamBytes(object);
  out.WriteBuffer(data.data(), data.size());
}

std::vector<std::uint8_t> TPDFParser::StreamData(std::string_view object) {
  const std::string_view data = StreamBytes(object);
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

// The returned view points into object, which must outlive it.
std::string_view TPDFParser::StreamBytes(std::string_view object) {
  const std::size_t keyword = object.find("stream");
  if (keyword == std::string_view::npos) throw EPdfError("Stream not found !");
  std::size_t data = keyword + 6;
  // The data starts after "stream" and a CR, an LF or a CR LF.
  if (data < object.size() && object[data] == '\r') ++data;
  if (data < object.size() && object[data] == '\n') ++data;
  const std::string_view dictionary = object.substr(0, keyword);

  std::int64_t length = 0;
  std::size_t at = FindPdfKey(dictionary, "/Length");
  if (at == std::string_view::npos) NotFound();
  std::size_t after = at;
  while (after < dictionary.size() && (IsDigit(dictionary[after]) || IsBlank(dictionary[after]))) ++after;
  // Digits and blanks followed by "R" mean an indirect length such as "/Length 12 0 R", read from
  // its own object.
  if (after < dictionary.size() && dictionary[after] == 'R') {
    const std::string text = ReadObject(FirstNumber(dictionary.substr(at, after - at)));
    const std::size_t obj = text.find("obj");
    if (obj == std::string::npos) NotFound();
    std::string_view value = Trim(std::string_view(text).substr(obj + 3));
    // The referenced object text ends in "endobj", which is removed before the number is read.
    if (value.size() >= 6 && value.substr(value.size() - 6) == "endobj") value.remove_suffix(6);
    length = FirstNumber(Trim(value));
  } else {
    length = PdfNumberAfter(dictionary, "/Length");
  }
  if (length < 0) throw EPdfError("Invalid PDF stream: stream length not valid !");
  // Bytes from the data start to the end of the object text, never negative.
  const std::int64_t available = static_cast<std::int64_t>(object.size() - std::min(object.size(), data));
  if (length > available) {
    // An object that ends before its "endobj" is the end of the file.
    if (object.size() < 6 || object.substr(object.size() - 6) != "endobj") {
      throw EPdfError("Invalid PDF stream: stream data runs past the end of the file !");
    }
    // With a complete object, a too-long /Length is cut to what is there: 900 bytes left and a
    // /Length of 1000 give 900.
    length = available;
  }
  return object.substr(data, static_cast<std::size_t>(length));
}

}  // namespace pictova::imaging
