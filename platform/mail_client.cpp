/*
 * Checks recipients and attachments, then hands the message to sendmail or opens the desktop
 * compose window through xdg-email. Send writes the message into a file in the work folder, runs
 * sendmail on it with a timeout and turns its exit code and output into a TMailDelivery. Compose
 * builds an argument list and waits briefly for xdg-email. SendmailCode and ComposeCode map each
 * program's exit codes to the old interface's codes.
 */
#include "platform/mail_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/os_error.h"
#include "platform/process.h"

namespace pictova::platform {

namespace {

// Five minutes for sendmail to take the message.
constexpr int kSendmailTimeoutMs = 300000;

// sendmail's exit codes (sysexits) as the old interface's codes.
int SendmailCode(const TProcessResult& result) {
  // Success is checked first; any exit code not listed, or a run that did not succeed without one,
  // falls to kMailFailure.
  if (result.Succeeded()) return kMailSuccess;
  switch (result.ExitCode) {
    case 65:  // data format error
      return kMailInvalidMessage;
    case 67:  // addressee unknown
    case 68:  // host name unknown
      return kMailUnknownRecipient;
    case 69:  // service unavailable
    case 75:  // temporary failure
    case 76:  // remote error in protocol
      return kMailNetworkFailure;
    default: return kMailFailure;
  }
}

// xdg-email's exit codes.
int ComposeCode(int exit_code) {
  switch (exit_code) {
    case 0: return kMailSuccess;
    case 2:  // a file does not exist
      return kMailAttachmentNotFound;
    case 3:  // no mail client found
      // xdg-email finding no mail client answers the same as no xdg-email at all.
      return kMailUserAbort;
    case 5:  // no permission to read a file
      return kMailAttachmentOpenFailure;
    default: return kMailFailure;
  }
}

bool AddressByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  // Bytes that can continue an address: ASCII letters and digits, any byte of 0x80 or above, and
  // "._%+-". The '\0' test keeps strchr from matching the string's terminator.
  return std::isalnum(c) != 0 || c >= 0x80 || (ch != '\0' && std::strchr("._%+-", ch) != nullptr);
}

// Whether `text` names `address` as a whole (ASCII letter case ignored): a
// refusal of "ann@x.org" does not name "joann@x.org".
bool NamesAddress(const std::string& text, const std::string& address) {
  // An empty address never matches, so empty recipients are never chosen as refused.
  if (address.empty()) return false;
  const auto lower = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  const std::string haystack = lower(text);
  const std::string needle = lower(address);
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    // Full stops after the address may end a sentence ("...", ".").
    std::size_t end = at + needle.size();
    while (end < haystack.size() && haystack[end] == '.') ++end;
    const bool starts = at == 0 || !AddressByte(haystack[at - 1]);
    const bool ends = end == haystack.size() || !AddressByte(haystack[end]);
    if (starts && ends) return true;
  }
  return false;
}

// Control bytes and DEL become spaces. With keep_line_breaks, newline, carriage return and tab
// stay, as a body needs.
std::string WithoutControls(const std::string& text, bool keep_line_breaks) {
  std::string out = text;
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && !(keep_line_breaks && (c == '\n' || c == '\r' || c == '\t'))) || c == 0x7F) ch = ' ';
  }
  return out;
}

int CheckAttachments(const TMailMessage& message) {
  for (const std::string& path : message.Attachments) {
    struct stat st;
    // Stops at the first bad attachment: absent or not a regular file gives
    // kMailAttachmentNotFound; present but unreadable gives kMailAttachmentOpenFailure.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kMailAttachmentNotFound;
    if (::access(path.c_str(), R_OK) != 0) return kMailAttachmentOpenFailure;
  }
  return kMailSuccess;
}

TMailDelivery Send(const TMailMessage& message, const std::string& sendmail, const std::string& work_folder) {
  TMailDelivery delivery;
  bool any_recipient = false;
  // Recipients are all checked earlier; this only refuses a list that is empty or holds only empty
  // strings.
  for (const std::string& r : message.Recipients) any_recipient = any_recipient || !r.empty();
  if (!any_recipient) {
    delivery.Code = kMailInvalidRecipients;
    return delivery;
  }
  // A sender is optional, but a sender address that is given must be a plain address.
  if (!message.SenderAddress.empty() && !IsPlainAddress(message.SenderAddress)) {
    delivery.Code = kMailInvalidMessage;
    return delivery;
  }
  std::string folder = work_folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string file = folder + "message.eml";
  // O_EXCL makes a leftover message.eml throw instead of being overwritten. Mode 0600 keeps the
  // file readable by this user only.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) ThrowLastError(file);
  // Unlinks the file on every exit after a successful create, thrown or returned, including after
  // sendmail has run.
  struct TRemove {
    const std::string& file;
    ~TRemove() { ::unlink(file.c_str()); }
  } remove{file};
  try {
    WriteMailMessage(message, NewMessageStamp(message), fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) ThrowLastError(file);
  // -t takes the recipients from the message's headers; -oi keeps a line of a single "." from
  // ending the message.
  const TProcessResult result = RunProgram({sendmail, "-t", "-oi"}, kSendmailTimeoutMs, file);
  delivery.Code = SendmailCode(result);
  delivery.Detail = result.ErrorOutput.empty() ? result.Output : result.ErrorOutput;
  // Only an unknown-recipient answer is searched for a named recipient, and the first recipient
  // named in sendmail's text wins.
  if (delivery.Code == kMailUnknownRecipient) {
    for (const std::string& recipient : message.Recipients) {
      if (NamesAddress(delivery.Detail, recipient)) {
        delivery.RefusedRecipient = recipient;
        break;
      }
    }
  }
  return delivery;
}

void Compose(const TMailMessage& message, TMailDelivery& delivery) {
  const std::string tool = FindProgram("xdg-email");
  // No xdg-email answers kMailUserAbort, as the old interface did on a machine without mail.
  if (tool.empty()) {
    delivery.Code = kMailUserAbort;
    return;
  }
  std::vector<std::string> argv = {tool, "--utf8"};
  if (!message.Subject.empty()) {
    argv.push_back("--subject");
    // The subject loses every control byte, while the body keeps its line breaks and tabs.
    argv.push_back(WithoutControls(message.Subject, false));
  }
  if (!message.Note.empty()) {
    argv.push_back("--body");
    argv.push_back(WithoutControls(message.Note, true));
  }
  for (const std::string& path : message.Attachments) {
    argv.push_back("--attach");
    argv.push_back(path);
  }
  // Checked plain addresses: none can pass for an option or a link.
  for (const std::string& recipient : message.Recipients)
    if (!recipient.empty()) argv.push_back(recipient);
  TStartedProgram program(argv);
  TProcessResult result;
  // A tool that ended within kComposeWaitMs gives its exit code, and one ended by a signal is a
  // plain failure. One still running is taken as a window opened, and its pid is returned.
  if (program.Wait(kComposeWaitMs, result)) {
    delivery.Code = result.Signal != 0 ? kMailFailure : ComposeCode(result.ExitCode);
    delivery.ComposeOpened = delivery.Code == kMailSuccess;
  } else {
    delivery.Code = kMailSuccess;
    delivery.ComposeOpened = true;
    delivery.ClientPid = program.Pid();
  }
}

}  // namespace

std::string FindSendmail() {
  // Looked up along PATH first, then at the two fixed locations.
  std::string found = FindProgram("sendmail");
  if (!found.empty()) return found;
  for (const char* path : {"/usr/sbin/sendmail", "/usr/lib/sendmail"}) {
    found = FindProgram(path);
    if (!found.empty()) return found;
  }
  return {};
}

TMailDelivery DeliverMail(const TMailMessage& message, bool preview, const std::string& work_folder) {
  TMailDelivery delivery;
  for (const std::string& recipient : message.Recipients) {
    // Only non-empty recipients are checked; the first that is not plain is returned as refused,
    // before any program runs.
    if (!recipient.empty() && !IsPlainAddress(recipient)) {
      delivery.Code = kMailInvalidRecipients;
      delivery.RefusedRecipient = recipient;
      return delivery;
    }
  }
  delivery.Code = CheckAttachments(message);
  if (delivery.Code != kMailSuccess) return delivery;
  if (!preview) {
    const std::string sendmail = FindSendmail();
    if (!sendmail.empty()) return Send(message, sendmail, work_folder);
    // Sending found no sendmail, so the flag is set and control falls through to opening the
    // compose window.
    delivery.NoSendmail = true;
  }
  Compose(message, delivery);
  return delivery;
}

}  // namespace pictova::platform
