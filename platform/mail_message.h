#pragma once
// A mail message with files attached, and its text as an Internet message
// (RFC 5322) in MIME form (RFC 2045-2049): one quoted-printable UTF-8 text
// part, then one base64 part per attachment, whose file names are given
// RFC 2231-encoded when they are more than plain ASCII. Header texts that
// are more than plain ASCII become RFC 2047 encoded words. Lines end with
// "\n", as local submission programs (sendmail) take them.
//
// Nothing a user typed can add a header or a part: addresses must pass
// IsPlainAddress, and every other header text is encoded or has its line
// breaks turned into spaces. Attachment bytes are read from disk as the
// message is written.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace pictova::platform {

struct TMailMessage {
  std::string SenderName;
  std::string SenderAddress;
  std::vector<std::string> Recipients;  // plain addresses
  std::string Subject;
  std::string Note;                      // the text, lines ending "\n" or "\r\n"
  std::vector<std::string> Attachments;  // full paths; each sent under its own file name
};

// An address of the plain form local@domain, ASCII only, which neither a
// header, a mailto link nor a command line can read as anything else: the
// local part of letters, digits and !#$'*+-/=^_`{|}~. (no leading "-", no
// dot at either end or twice in a row), the domain of dot-separated labels
// of letters, digits and inner hyphens.
bool IsPlainAddress(std::string_view address);

// The header value for a text: itself when it is printable ASCII and short
// enough for one line, else RFC 2047 "B" encoded words (UTF-8), each at
// most 75 characters, folded onto continuation lines. Control characters
// (line breaks among them) become spaces first.
std::string EncodeHeaderText(std::string_view text, std::size_t first_line_room = 60);

// `name`="value" for a plain ASCII value, else the RFC 2231 form
// name*=UTF-8''%XX..., split into numbered sections (name*0*=, name*1*=...)
// when long; sections are joined by ";\n " so each stays on a line of its own.
std::string EncodeParameter(std::string_view name, std::string_view value);

// Quoted-printable text (RFC 2045) with "\n" line ends: line breaks of the
// text stay line breaks, lines longer than 76 characters get soft breaks.
std::string EncodeQuotedPrintable(std::string_view text);

// Base64 of `data` in lines of 76 characters, each ended by "\n".
std::string EncodeBase64Lines(std::string_view data);

// The MIME type a file is sent as, by its extension (image/jpeg for
// "photo.JPG"); application/octet-stream when unknown.
std::string MimeTypeOf(const std::string& file_name);

// The date header value (RFC 5322) of a moment in the local time zone, with
// English day and month names whatever the process locale.
std::string MailDate(std::time_t when);

// What makes one message unique; fixed by tests.
struct TMessageStamp {
  std::time_t Date = 0;
  std::string MessageId;  // without angle brackets
  std::string Boundary;
};
// A fresh stamp: now, random id at the sender's domain, random boundary.
TMessageStamp NewMessageStamp(const TMailMessage& message);

// Writes the whole message to the open descriptor. The caller has checked
// every address. EInOutError when an attachment cannot be read or the
// descriptor not written.
void WriteMailMessage(const TMailMessage& message, const TMessageStamp& stamp, int fd);

}  // namespace pictova::platform
