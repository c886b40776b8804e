/*
 * Builds an Internet message from a TMailMessage and streams it to a descriptor. Header text is
 * cleaned of control bytes and, unless it is short plain ASCII, turned into UTF-8 base64 encoded
 * words split only on character boundaries. File names use RFC 2231 percent-encoding in continued
 * sections, the note is quoted-printable, and each attachment is base64 in 76-character lines.
 * NewMessageStamp supplies the date, Message-ID and boundary that WriteMailMessage uses.
 * TMessageWriter buffers the output and writes it with positional writes starting at offset 0.
 */
#include "platform/mail_message.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/full_io.h"
#include "platform/os_error.h"

namespace pictova::platform {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
// Header lines stay within the 78 characters RFC 5322 recommends.
constexpr std::size_t kEncodedWordBytes = 39;  // 52 base64 characters + 12 of framing = 64
// Longest value of one parameter section, counting the "UTF-8''" prefix in the first.
constexpr std::size_t kParameterSection = 60;

bool IsAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The dot is absent here because IsPlainAddress checks dots separately, for their position.
bool IsLocalPartChar(unsigned char c) { return IsAlnum(c) || std::strchr("!#$'*+-/=^_`{|}~", c) != nullptr; }

// atext of RFC 5322, for display names that need no quoting.
bool IsAtext(unsigned char c) { return IsAlnum(c) || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr; }

bool IsPrintableAscii(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string WithoutControls(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = ' ';
  }
  return out;
}

// Three bytes become four characters. A tail of one byte gives two characters and "==", a tail of
// two bytes three characters and "="; for example "M" gives "TQ==".
void AppendBase64(std::string& out, const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i < size) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (i + 1 < size) v |= std::uint32_t{data[i + 1]} << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
  // 0xF8 to 0xFF and the continuation bytes 0x80 to 0xBF count as 1, so a broken sequence still
  // advances a byte at a time.
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Pieces of at most `limit` bytes that never split a UTF-8 sequence.
std::vector<std::string_view> Utf8Pieces(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size()) {
      // min clips a sequence cut off by the end of the text.
      const std::size_t n = std::min(SequenceLength(static_cast<unsigned char>(text[end])), text.size() - end);
      if (end + n - start > limit) break;
      end += n;
    }
    // When even one sequence exceeds the limit, one byte is taken so the loop always advances.
    if (end == start) end = start + 1;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// The RFC 5322 mailbox: display name and address.
std::string Mailbox(const std::string& name, const std::string& address) {
  const std::string clean = WithoutControls(name);
  // No name, or a name equal to the address, gives the bare address.
  if (clean.empty() || clean == address) return address;
  std::string phrase;
  // "Ann Lee" passes as atoms and stays as it is, "Lee, Ann" is quoted because of its comma, and a
  // non-ASCII name is encoded.
  bool atoms = !clean.empty() && clean.front() != ' ' && clean.back() != ' ';
  for (char ch : clean) atoms = atoms && (IsAtext(static_cast<unsigned char>(ch)) || ch == ' ');
  if (atoms) {
    phrase = clean;
  } else if (IsPrintableAscii(clean) && clean.find("=?") == std::string::npos) {
    phrase = "\"";
    for (char ch : clean) {
      if (ch == '"' || ch == '\\') phrase += '\\';
      phrase += ch;
    }
    phrase += '"';
  } else {
    // Encoded words fill their lines: the address takes one of its own.
    return EncodeHeaderText(clean, 0) + "\n <" + address + ">";
  }
  return phrase + " <" + address + ">";
}

// Buffers output and writes it once 1 MiB has gathered or on Flush. offset_ is where the next
// write lands, so the file is written in order from 0; whatever is still buffered is written only
// by a final Flush.
class TMessageWriter {
 public:
  explicit TMessageWriter(int fd) : fd_(fd) {}
  void Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  void Flush() {
    const TTransfer t = WriteFullAt(fd_, buffer_.data(), buffer_.size(), offset_);
    // A short write with no error reported is turned into ENOSPC.
    if (t.done != buffer_.size()) {
      if (t.error != 0)
        errno = t.error;
      else
        errno = ENOSPC;
      ThrowLastError("mail message");
    }
    offset_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
  }

 private:
  int fd_;
  std::int64_t offset_ = 0;
  std::string buffer_;
};

void WriteAttachmentBody(const std::string& path, TMessageWriter& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowLastError(path);
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } guard{fd};
  // Whole lines of 57 bytes, so lines of one chunk never continue the last.
  std::string chunk(57 * 4096, '\0');
  std::int64_t offset = 0;
  for (;;) {
    const TTransfer t = ReadFullAt(fd, chunk.data(), chunk.size(), offset);
    if (t.error != 0) {
      errno = t.error;
      ThrowLastError(path);
    }
    if (t.done == 0) break;
    out.Put(EncodeBase64Lines(std::string_view(chunk.data(), t.done)));
    offset += static_cast<std::int64_t>(t.done);
    // A read shorter than the chunk means the file ended, which saves one further read.
    if (t.done < chunk.size()) break;
  }
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// getrandom may return fewer bytes than asked, so it loops until all have arrived. Each byte
// becomes two lowercase hex digits, so 16 bytes give 32 characters.
std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastError("getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string hex;
  for (char ch : raw) {
    hex += kLowerHex[static_cast<unsigned char>(ch) >> 4];
    hex += kLowerHex[static_cast<unsigned char>(ch) & 15];
  }
  return hex;
}

}  // namespace

bool IsPlainAddress(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.size() > 64 || domain.empty() || domain.size() > 253) return false;
  if (local.front() == '-' || local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
    return false;
  for (char ch : local)
    if (!IsLocalPartChar(static_cast<unsigned char>(ch)) && ch != '.') return false;
  std::size_t start = 0;
  // Looping while start equals the size too makes a trailing dot yield a final empty label, which
  // fails.
  while (start <= domain.size()) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    const std::string_view label = domain.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char ch : label)
      if (!IsAlnum(static_cast<unsigned char>(ch)) && ch != '-') return false;
    start = end + 1;
  }
  return true;
}

std::string EncodeHeaderText(std::string_view text, std::size_t first_line_room) {
  const std::string clean = WithoutControls(text);
  // Plain ASCII with no "=?" that fits first_line_room is returned as it is. Anything else becomes
  // one encoded word per piece of up to 39 bytes, each on its own folded line.
  if (IsPrintableAscii(clean) && clean.size() <= first_line_room && clean.find("=?") == std::string::npos) return clean;
  std::string out;
  for (std::string_view piece : Utf8Pieces(clean, kEncodedWordBytes)) {
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?";
    AppendBase64(out, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    out += "?=";
  }
  return out;
}

std::string EncodeParameter(std::string_view name, std::string_view value) {
  // "photo 1.jpg" stays a quoted value. A long or non-ASCII name becomes name*0*=UTF-8''...,
  // name*1*=..., with each section at most 60 characters.
  bool plain = IsPrintableAscii(value) && value.size() <= kParameterSection;
  for (char ch : value) plain = plain && ch != '"' && ch != '\\';
  if (plain) return std::string(name) + "=\"" + std::string(value) + "\"";
  // Percent-encoded runs, never splitting a %XX triple.
  std::vector<std::string> tokens;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c) || std::strchr("!#$&+-.^_`|~", c) != nullptr) {
      tokens.emplace_back(1, ch);
    } else {
      tokens.push_back({'%', kHex[c >> 4], kHex[c & 15]});
    }
  }
  std::vector<std::string> sections(1, "UTF-8''");
  for (const std::string& token : tokens) {
    // A token is at most three characters and never split, so a new section starts before the one
    // that would overflow.
    if (sections.back().size() + token.size() > kParameterSection) sections.emplace_back();
    sections.back() += token;
  }
  // A value that fits one section needs no continuation index: name*=UTF-8''....
  if (sections.size() == 1) return std::string(name) + "*=" + sections.front();
  std::string out;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) out += ";\n ";
    out += std::string(name) + "*" + std::to_string(i) + "*=" + sections[i];
  }
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // Looping while start equals the size too handles the text after the last line break, even when
  // it is empty.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    std::string encoded_line;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const bool at_end = i + 1 == line.size();
      std::string token;
      // Space and tab stay literal except at a line's end, where transport may strip them. "=" and
      // any non-printable byte become =XX.
      const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_end);
      // A line beginning "From " or "." is encoded so no mailbox or
      // transfer program takes it for a marker.
      const bool marker = i == 0 && ((c == 'F' && line.substr(0, 5) == "From ") || c == '.');
      if (literal && !marker) {
        token.assign(1, static_cast<char>(c));
      } else {
        token = {'=', kHex[c >> 4], kHex[c & 15]};
      }
      // A soft break "=" keeps each encoded line to 76 characters, 75 of content plus the "=", and
      // tokens are never split across it.
      if (column + token.size() > 75) {
        encoded_line += "=\n";
        column = 0;
      }
      encoded_line += token;
      column += token.size();
    }
    out += encoded_line;
    if (last) break;
    out += '\n';
    start = end + 1;
    // CRLF counts as one break, and CR or LF alone also end a line; output lines end in LF only.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return out;
}

std::string EncodeBase64Lines(std::string_view data) {
  std::string out;
  // Each full 57-byte line yields 76 characters plus a newline; the extra 80 covers the last
  // partial line.
  out.reserve(data.size() / 57 * 77 + 80);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  for (std::size_t i = 0; i < data.size(); i += 57) {
    AppendBase64(out, bytes + i, std::min<std::size_t>(57, data.size() - i));
    out += '\n';
  }
  return out;
}

std::string MimeTypeOf(const std::string& file_name) {
  // The text after the last dot, ASCII-lowercased, is looked up, so "a.tar.gz" uses "gz". No dot
  // or an unknown extension gives application/octet-stream.
  const std::size_t dot = file_name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  struct TType {
    const char* Ext;
    const char* Type;
  };
  static const TType kTypes[] = {
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"bmp", "image/bmp"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"gif", "image/gif"},
      {"pcx", "image/x-pcx"},
      {"tga", "image/x-tga"},
      {"ppm", "image/x-portable-pixmap"},
      {"pgm", "image/x-portable-graymap"},
      {"pbm", "image/x-portable-bitmap"},
      {"ico", "image/vnd.microsoft.icon"},
      {"wmf", "image/wmf"},
      {"emf", "image/emf"},
      {"eps", "application/postscript"},
      {"pdf", "application/pdf"},
  };
  for (const TType& t : kTypes)
    if (ext == t.Ext) return t.Type;
  return "application/octet-stream";
}

std::string MailDate(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  ::localtime_r(&when, &tm);
  // The UTC offset in minutes becomes ±HHMM: an offset of -19800 seconds gives -330 minutes and
  // prints "-0530".
  long offset = tm.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60,
                offset % 60);
  return text;
}

TMessageStamp NewMessageStamp(const TMailMessage& message) {
  TMessageStamp stamp;
  stamp.Date = std::time(nullptr);
  const std::size_t at = message.SenderAddress.find('@');
  // The Message-ID takes its domain from the sender address when that address is plain, otherwise
  // a fixed fallback domain.
  const std::string domain =
      IsPlainAddress(message.SenderAddress) ? message.SenderAddress.substr(at + 1) : std::string("pictova.invalid");
  stamp.MessageId = RandomHex(16) + "@" + domain;
  // "=_" never occurs in base64 or quoted-printable text.
  stamp.Boundary = "=_pictova_" + RandomHex(12);
  return stamp;
}

void WriteMailMessage(const TMailMessage& message, const TMessageStamp& stamp, int fd) {
  TMessageWriter out(fd);
  out.Put("Date: " + MailDate(stamp.Date) + "\n");
  if (!message.SenderAddress.empty()) out.Put("From: " + Mailbox(message.SenderName, message.SenderAddress) + "\n");
  std::string to;
  for (const std::string& recipient : message.Recipients) {
    if (recipient.empty()) continue;
    // Non-empty recipients go in one To header, joined by commas and folded one per line.
    to += to.empty() ? "To: " : ",\n ";
    to += recipient;
  }
  if (!to.empty()) out.Put(to + "\n");
  if (!message.Subject.empty()) out.Put("Subject: " + EncodeHeaderText(message.Subject) + "\n");
  out.Put("Message-ID: <" + stamp.MessageId + ">\nMIME-Version: 1.0\n");
  const std::string text_headers =
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n";
  const std::string text = EncodeQuotedPrintable(message.Note) + "\n";
  // Without attachments the body is a single text part. Otherwise it is multipart/mixed, with the
  // text first, each attachment after it, and the closing boundary followed by "--".
  if (message.Attachments.empty()) {
    out.Put(text_headers + "\n" + text);
    // Flush is needed on every path because Put writes only once 1 MiB is buffered.
    out.Flush();
    return;
  }
  out.Put("Content-Type: multipart/mixed;\n boundary=\"" + stamp.Boundary + "\"\n\n");
  out.Put("--" + stamp.Boundary + "\n" + text_headers + "\n" + text);
  for (const std::string& path : message.Attachments) {
    const std::string name = BaseName(path);
    out.Put("--" + stamp.Boundary + "\n");
    out.Put("Content-Type: " + MimeTypeOf(name) + ";\n " + EncodeParameter("name", name) + "\n");
    out.Put("Content-Disposition: attachment;\n " + EncodeParameter("filename", name) + "\n");
    out.Put("Content-Transfer-Encoding: base64\n\n");
    WriteAttachmentBody(path, out);
  }
  out.Put("--" + stamp.Boundary + "--\n");
  out.Flush();
}

}  // namespace pictova::platform
