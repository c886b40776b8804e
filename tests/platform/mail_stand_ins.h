#pragma once
// Stand-in mail programs for tests: a `sendmail` and an `xdg-email` placed
// first on PATH (for the life of the object) that record their arguments
// and standard input and end with a chosen exit code and error output; and the reading of a
// recorded message through Python's email package.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace pictova::test {

class MailStandIns {
 public:
  // `folder` holds the programs and what they record.
  explicit MailStandIns(std::filesystem::path folder, bool sendmail = true, bool xdg_email = true)
      : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ / "bin");
    if (sendmail) Write("sendmail");
    if (xdg_email) Write("xdg-email");
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    // Only the stand-ins and the shell's basic tools: no real mail program.
    const std::string path = (folder_ / "bin").string() + ":/bin:/usr/bin";
    ::setenv("PATH", path.c_str(), 1);
  }
  ~MailStandIns() {
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  MailStandIns(const MailStandIns&) = delete;
  MailStandIns& operator=(const MailStandIns&) = delete;

  // The next runs of `program` end with this code.
  void ExitWith(const std::string& program, int code) {
    WriteFile(folder_ / (program + ".exit"), std::to_string(code));
  }
  // The next runs of `program` write this to their error output.
  void SayOnError(const std::string& program, const std::string& text) {
    WriteFile(folder_ / (program + ".stderr"), text);
  }
  // The arguments of the last run (without the program name); empty when
  // it never ran.
  std::vector<std::string> Arguments(const std::string& program) const {
    std::vector<std::string> args;
    const auto file = folder_ / (program + ".args");
    if (!std::filesystem::exists(file)) return args;
    const std::string text = ReadFile(file);
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\0', start);
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }
  bool Ran(const std::string& program) const { return std::filesystem::exists(folder_ / (program + ".args")); }
  // What sendmail read on its standard input.
  std::filesystem::path Message() const { return folder_ / "sendmail.stdin"; }

 private:
  void Write(const std::string& name) {
    const auto file = folder_ / "bin" / name;
    const std::string base = (folder_ / name).string();
    std::string body =
        "#!/bin/sh\n: > '" + base + ".args'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + base + ".args'; done\n";
    if (name == "sendmail") body += "cat > '" + base + ".stdin'\n";
    body += "if [ -f '" + base + ".stderr' ]; then cat '" + base + ".stderr' >&2; fi\n";
    body += "if [ -f '" + base + ".exit' ]; then exit $(cat '" + base + ".exit'); fi\nexit 0\n";
    WriteFile(file, body);
    ::chmod(file.c_str(), 0755);
  }

  std::filesystem::path folder_;
  std::optional<std::string> old_path_;
};

// The message as Python's email package reads it, as lines:
//   header:<Name>:<decoded value>    (every header, in order)
//   to:<address>                     (each address of To)
//   text:<the text part, decoded, lines joined by "\n">
//   part:<file name>:<content type>:<sha256 of the decoded bytes>
//   defects:<count of parse defects>
inline RunResult ParseMail(const std::filesystem::path& message) {
  static const char* const kScript = R"(
import sys, hashlib, email
from email import policy
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
defects = len(msg.defects)
for name, value in msg.items():
    print('header:%s:%s' % (name, str(value).replace('\n', ' ')))
for a in msg['to'].addresses if msg['to'] else []:
    print('to:%s' % a.addr_spec)
body = msg.get_body(preferencelist=('plain',))
print('text:' + body.get_content().replace('\n', '\\n'))
for part in msg.iter_attachments():
    defects += len(part.defects)
    print('part:%s:%s:%s' % (part.get_filename(), part.get_content_type(),
                             hashlib.sha256(part.get_content()).hexdigest()))
print('defects:%d' % defects)
)";
  return Python(kScript, {message.string()});
}

}  // namespace pictova::test
