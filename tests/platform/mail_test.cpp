// The mail layer: messages as Python's email package reads them, and the
// hand-over to sendmail or to the mail client's compose window through
// stand-in programs.

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/mail_client.h"
#include "platform/mail_message.h"
#include "platform/process.h"
#include "tests/platform/mail_stand_ins.h"

namespace {

namespace fs = std::filesystem;
namespace pf = pictova::platform;
using pictova::test::MailStandIns;
using pictova::test::ReadFile;
using pictova::test::WriteFile;

// Keeps the first 64 characters of sha256sum's output, the hex digest, to match the digest the
// Python parse prints for each part.
std::string Sha256(const fs::path& file) {
  const auto result = pictova::test::Run({"sha256sum", file.string()});
  return result.out.substr(0, 64);
}

// A trailing newline adds no empty last line, while empty lines in between are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class MailTest : public pictova::test::ScratchTest {
 protected:
  // A message with attachments whose names need every kind of encoding.
  pf::TMailMessage Sample() {
    fs::create_directories(Path("photos"));
    pf::TMailMessage m;
    m.SenderName = "Zoë \"the\" Photographer";
    m.SenderAddress = "zoe@example.org";
    // The empty recipient is skipped: the parse and the compose arguments list only the other two.
    m.Recipients = {"ann@example.com", "", "bob.smith+albums@mail.example.net"};
    m.Subject = "Holiday photos: Été à Noël \xE2\x80\x94 and a long subject that must be folded onto more lines";
    // The note mixes CRLF and LF endings, a lone '.' line, a trailing space, '=' signs and a line
    // over 76 characters. It must read back unchanged, except that CRLF comes back as a bare
    // newline.
    m.Note =
        "Hello,\r\nFrom the beach:\n.\nA line with trailing space \nand = signs and a very long line "
        "that goes on and on well past seventy-six characters of quoted-printable text.\n\xC3\xA7"
        "a va?";
    // Sizes 70000, 3, 1 and 0 give a long encoded body, two short ones and an empty part. The
    // 120-character name needs a split parameter.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"IMG_0001.JPG", 70000},
        {"plage d'été.jpg", 3},
        {std::string(120, 'n') + "\xC3\xA9.png", 1},
        {"empty.tif", 0},
    };
    for (const auto& [name, size] : files) {
      std::string bytes(size, '\0');
      // Byte i is (i*131 + size) mod 256, so each file has its own content; for example, the
      // 3-byte file holds 3, 134 and 9.
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xFF);
      WriteFile(Path("photos") / name, bytes);
      m.Attachments.push_back((Path("photos") / name).string());
    }
    return m;
  }

  // A fixed date, message id and boundary make the output repeat exactly. The header-text test
  // types this same boundary into its subject and note.
  fs::path Write(const pf::TMailMessage& m) {
    const fs::path file = Path("message.eml");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pf::TMessageStamp stamp;
    stamp.Date = 1100000000;
    stamp.MessageId = "1234@example.org";
    stamp.Boundary = "=_pictova_test";
    pf::WriteMailMessage(m, stamp, fd);
    ::close(fd);
    return file;
  }

  // Every expectation on the parse of Sample().
  void ExpectSample(const pf::TMailMessage& m, const fs::path& message) {
    const auto parsed = pictova::test::ParseMail(message);
    ASSERT_TRUE(parsed.ok()) << parsed.err;
    const auto lines = Lines(parsed.out);
    // defects:0 means the Python parser found nothing malformed in the header or in any part.
    EXPECT_TRUE(Has(lines, "defects:0")) << parsed.out;
    // The quotes in the sender name must come back escaped inside a quoted display name.
    EXPECT_TRUE(Has(lines, "header:From:\"Zoë \\\"the\\\" Photographer\" <zoe@example.org>")) << parsed.out;
    EXPECT_TRUE(Has(lines, "to:ann@example.com")) << parsed.out;
    EXPECT_TRUE(Has(lines, "to:bob.smith+albums@mail.example.net")) << parsed.out;
    EXPECT_TRUE(Has(lines, "header:Subject:" + m.Subject)) << parsed.out;
    EXPECT_TRUE(Has(lines,
                    "text:Hello,\\nFrom the beach:\\n.\\nA line with trailing space \\nand = signs and a very long "
                    "line that goes on and on well past seventy-six characters of quoted-printable text.\\n"
                    "\xC3\xA7"
                    "a va?"))
        << parsed.out;
    for (const std::string& path : m.Attachments) {
      const std::string name = fs::path(path).filename().string();
      const std::string type = pf::MimeTypeOf(name);
      // Each part is matched by its name, the type MimeTypeOf gives, and the digest of the file on
      // disk, so any change to the bytes fails the check.
      EXPECT_TRUE(Has(lines, "part:" + name + ":" + type + ":" + Sha256(path))) << name << "\n" << parsed.out;
    }
    // No line of the header or the parts runs past 78 characters.
    for (const std::string& line : Lines(ReadFile(message))) EXPECT_LE(line.size(), 78u) << line;
  }
};

TEST_F(MailTest, MessageReadsBackWithEveryHeaderTextAndAttachment) {
  const pf::TMailMessage m = Sample();
  ExpectSample(m, Write(m));
}

TEST_F(MailTest, TypedTextCannotAddHeadersOrParts) {
  pf::TMailMessage m;
  // CR LF in the sender name and subject, and the boundary typed into the subject and note, must
  // not create a Bcc header or a new part. The note reads back as plain text with a newline added
  // at its end.
  m.SenderName = "Eve\r\nBcc: victim@example.com";
  m.SenderAddress = "eve@example.org";
  m.Recipients = {"ann@example.com"};
  m.Subject = "Hi\r\nBcc: victim@example.com\r\n\r\n--=_pictova_test\r\nContent-Type: text/html";
  m.Note = "--=_pictova_test\nContent-Type: text/html\n\n<b>x</b>";
  const auto parsed = pictova::test::ParseMail(Write(m));
  ASSERT_TRUE(parsed.ok()) << parsed.err;
  const auto lines = Lines(parsed.out);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("header:Bcc", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("part:", 0), std::string::npos) << line;
  }
  EXPECT_TRUE(Has(lines, "text:--=_pictova_test\\nContent-Type: text/html\\n\\n<b>x</b>\\n")) << parsed.out;
}

TEST(MailAddresses, OnlyPlainAddressesPass) {
  const struct {
    const char* address;
    bool plain;
  } cases[] = {
      {"ann@example.com", true},
      {"o'brien+x_y.z@sub-domain.example.co.uk", true},
      {"a@b", true},
      {"", false},
      {"ann", false},
      {"@example.com", false},
      {"ann@", false},
      {"ann@@example.com", false},
      {"a@b@c", false},
      {"-oQ/tmp/x@example.com", false},  // an option for a program
      {"ann@example.com?attach=/etc/passwd", false},
      {"ann@example.com,bob@example.com", false},
      {"Ann <ann@example.com>", false},
      {"ann@example.com\nBcc: x@y", false},
      {" ann@example.com", false},
      {".ann@example.com", false},
      {"an..n@example.com", false},
      {"ann@-example.com", false},
      {"ann@example..com", false},
      {"ann%x@example.com", false},
      {"zoë@example.org", false},
  };
  // Plain means one '@' between a non-empty local part and a domain. Spaces, commas, angle
  // brackets, '?', '%', line breaks, non-ASCII letters, a leading dot or doubled dots fail, as
  // does a value shaped like a program option.
  for (const auto& c : cases) EXPECT_EQ(pf::IsPlainAddress(c.address), c.plain) << c.address;
}

TEST(MailEncoding, ParametersAndHeaderWords) {
  EXPECT_EQ(pf::EncodeParameter("filename", "IMG_0001.JPG"), "filename=\"IMG_0001.JPG\"");
  // A quote or a non-ASCII byte switches to the UTF-8'' form with percent escapes. A long value is
  // split into numbered segments on folded lines.
  EXPECT_EQ(pf::EncodeParameter("filename", "a\"b.jpg"), "filename*=UTF-8''a%22b.jpg");
  EXPECT_EQ(pf::EncodeParameter("filename", "été.jpg"), "filename*=UTF-8''%C3%A9t%C3%A9.jpg");
  const std::string long_name = pf::EncodeParameter("filename", std::string(70, 'x') + "\xC3\xA9");
  EXPECT_EQ(long_name.rfind("filename*0*=UTF-8''xxx", 0), 0u) << long_name;
  EXPECT_NE(long_name.find(";\n filename*1*="), std::string::npos) << long_name;
  EXPECT_EQ(pf::EncodeHeaderText("Plain subject"), "Plain subject");
  EXPECT_EQ(pf::EncodeHeaderText("\xC3\xA9"), "=?UTF-8?B?w6k=?=");
  // Text that already looks like an encoded word is encoded again, so it cannot be read back as
  // something else.
  EXPECT_EQ(pf::EncodeHeaderText("=?UTF-8?B?w6k=?="), "=?UTF-8?B?PT9VVEYtOD9CP3c2az0/PQ==?=");
  EXPECT_EQ(pf::MimeTypeOf("photo.JPG"), "image/jpeg");
  EXPECT_EQ(pf::MimeTypeOf("noext"), "application/octet-stream");
  EXPECT_EQ(pf::MailDate(0).size() >= 29u, true);
}

TEST_F(MailTest, SendingHandsTheMessageToSendmail) {
  MailStandIns stand_ins(Path("mail"));
  const pf::TMailMessage m = Sample();
  fs::create_directories(Path("work"));
  // false sends straight away. The work folder holds the message file, which must be gone
  // afterwards.
  const pf::TMailDelivery d = pf::DeliverMail(m, false, Path("work").string());
  EXPECT_EQ(d.Code, pf::kMailSuccess);
  EXPECT_FALSE(d.ComposeOpened);
  // -t takes the recipients from the headers, and -oi keeps the lone '.' line in the note from
  // ending the message.
  EXPECT_EQ(stand_ins.Arguments("sendmail"), (std::vector<std::string>{"-t", "-oi"}));
  EXPECT_FALSE(stand_ins.Ran("xdg-email"));
  ExpectSample(m, stand_ins.Message());
  // The message file went with the send.
  EXPECT_TRUE(fs::is_empty(Path("work")));
}

TEST_F(MailTest, SendmailFailuresBecomeMailCodes) {
  MailStandIns stand_ins(Path("mail"));
  fs::create_directories(Path("work"));
  pf::TMailMessage m;
  m.Recipients = {"ann@example.com"};
  // Exits 67, 75 and 65 each map to their own mail code, and exit 1 maps to kMailFailure.
  for (const auto& [exit_code, code] : std::vector<std::pair<int, int>>{{67, pf::kMailUnknownRecipient},
                                                                        {75, pf::kMailNetworkFailure},
                                                                        {65, pf::kMailInvalidMessage},
                                                                        {1, pf::kMailFailure}}) {
    stand_ins.ExitWith("sendmail", exit_code);
    EXPECT_EQ(pf::DeliverMail(m, false, Path("work").string()).Code, code) << exit_code;
  }
}

// sendmail's own message names the recipient it turned down; only a whole
// address counts, in any letter case.
TEST_F(MailTest, ARecipientSendmailRefusesIsTheOneItsMessageNames) {
  MailStandIns stand_ins(Path("mail"));
  fs::create_directories(Path("work"));
  pf::TMailMessage m;
  m.Recipients = {"ann@example.com", "jo@example.com", "carol@nowhere.invalid"};
  // RefusedRecipient is filled only when the exit code is 67 or 68 and sendmail's text holds one
  // of the recipients as a whole address, in any letter case and also inside angle brackets. A
  // longer address ending in a recipient's does not match, and with exit 75 nothing is named. In
  // every case Detail holds the text as sendmail said it.
  const struct {
    int exit_code;
    const char* said;
    const char* refused;
  } cases[] = {
      {67, "carol@nowhere.invalid... User unknown\n", "carol@nowhere.invalid"},
      {67, "<Carol@Nowhere.Invalid>: Recipient address rejected\n", "carol@nowhere.invalid"},
      {67, "No such user here: jo@example.com.\n", "jo@example.com"},
      {67, "joann@example.com... User unknown\n", ""},
      {67, "", ""},
      {68, "carol@nowhere.invalid: host nowhere.invalid not found\n", "carol@nowhere.invalid"},
      {75, "carol@nowhere.invalid: try again later\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    stand_ins.ExitWith("sendmail", c.exit_code);
    stand_ins.SayOnError("sendmail", c.said);
    const pf::TMailDelivery d = pf::DeliverMail(m, false, Path("work").string());
    EXPECT_EQ(d.RefusedRecipient, c.refused);
    EXPECT_EQ(d.Detail, c.said);
  }
}

// What sendmail says is kept to its first few KB however much it says; the
// recipient it names first is still found.
TEST_F(MailTest, AWordySendmailIsHeardToTheEndAndKeptShort) {
  MailStandIns stand_ins(Path("mail"));
  fs::create_directories(Path("work"));
  pf::TMailMessage m;
  m.Recipients = {"ann@example.com", "carol@nowhere.invalid"};
  std::string said;
  while (said.size() < (std::size_t{4} << 20)) said += "carol@nowhere.invalid... User unknown, and so on\n";
  stand_ins.ExitWith("sendmail", 67);
  stand_ins.SayOnError("sendmail", said);
  const pf::TMailDelivery d = pf::DeliverMail(m, false, Path("work").string());
  EXPECT_EQ(d.Code, pf::kMailUnknownRecipient);
  EXPECT_EQ(d.RefusedRecipient, "carol@nowhere.invalid");
  EXPECT_EQ(d.Detail, said.substr(0, pf::kKeptOutputBytes));
}

TEST_F(MailTest, PreviewOpensTheComposeWindowWithEverything) {
  MailStandIns stand_ins(Path("mail"));
  pf::TMailMessage m = Sample();
  // A line break in the subject becomes a space in the --subject argument.
  m.Subject = "Line\nbreak";
  const pf::TMailDelivery d = pf::DeliverMail(m, true, Path("work").string());
  EXPECT_EQ(d.Code, pf::kMailSuccess);
  EXPECT_TRUE(d.ComposeOpened);
  EXPECT_FALSE(stand_ins.Ran("sendmail"));
  // The arguments come in this order: --utf8, the subject, the body, one --attach per file, then
  // the recipients.
  std::vector<std::string> expected = {"--utf8", "--subject", "Line break", "--body", m.Note};
  for (const std::string& a : m.Attachments) {
    expected.push_back("--attach");
    expected.push_back(a);
  }
  expected.push_back("ann@example.com");
  expected.push_back("bob.smith+albums@mail.example.net");
  EXPECT_EQ(stand_ins.Arguments("xdg-email"), expected);
}

TEST_F(MailTest, WithoutSendmailTheComposeWindowOpensInstead) {
  // A real sendmail in a standard place could be found whatever PATH says, so the test is skipped.
  if (fs::exists("/usr/sbin/sendmail") || fs::exists("/usr/lib/sendmail"))
    GTEST_SKIP() << "a real sendmail is installed";
  MailStandIns stand_ins(Path("mail"), false, true);
  pf::TMailMessage m;
  m.Recipients = {"ann@example.com"};
  const pf::TMailDelivery d = pf::DeliverMail(m, false, Path("work").string());
  EXPECT_EQ(d.Code, pf::kMailSuccess);
  // NoSendmail reports that sendmail was missing, and the compose window opened instead.
  EXPECT_TRUE(d.NoSendmail);
  EXPECT_TRUE(d.ComposeOpened);
  EXPECT_TRUE(stand_ins.Ran("xdg-email"));
}

TEST_F(MailTest, NoMailClientAndToolFailuresAreReported) {
  pf::TMailMessage m;
  m.Recipients = {"ann@example.com"};
  {
    MailStandIns none(Path("none"), false, false);
    EXPECT_EQ(pf::DeliverMail(m, true, Path("work").string()).Code, pf::kMailUserAbort);
  }
  MailStandIns stand_ins(Path("mail"));
  // Each xdg-email exit code maps to a mail code, and no failed run counts as an opened compose
  // window.
  for (const auto& [exit_code, code] : std::vector<std::pair<int, int>>{{3, pf::kMailUserAbort},
                                                                        {2, pf::kMailAttachmentNotFound},
                                                                        {5, pf::kMailAttachmentOpenFailure},
                                                                        {4, pf::kMailFailure}}) {
    stand_ins.ExitWith("xdg-email", exit_code);
    const pf::TMailDelivery d = pf::DeliverMail(m, true, Path("work").string());
    EXPECT_EQ(d.Code, code) << exit_code;
    EXPECT_FALSE(d.ComposeOpened);
  }
}

TEST_F(MailTest, BadRecipientsAndMissingFilesStopBeforeAnythingRuns) {
  MailStandIns stand_ins(Path("mail"));
  fs::create_directories(Path("work"));
  pf::TMailMessage m;
  m.Recipients = {"ann@example.com", "-oQ/tmp/x@example.com"};
  // A recipient shaped like an option stops both preview and send before any program runs. The
  // refused address is named, and an empty address is named as empty.
  EXPECT_EQ(pf::DeliverMail(m, true, Path("work").string()).Code, pf::kMailInvalidRecipients);
  const pf::TMailDelivery refused = pf::DeliverMail(m, false, Path("work").string());
  EXPECT_EQ(refused.Code, pf::kMailInvalidRecipients);
  EXPECT_EQ(refused.RefusedRecipient, "-oQ/tmp/x@example.com");
  m.Recipients = {""};
  EXPECT_EQ(pf::DeliverMail(m, false, Path("work").string()).Code, pf::kMailInvalidRecipients);
  EXPECT_EQ(pf::DeliverMail(m, false, Path("work").string()).RefusedRecipient, "");
  m.Recipients = {"ann@example.com"};
  m.Attachments = {Path("missing.jpg").string()};
  // A missing attachment is also caught before sendmail starts.
  EXPECT_EQ(pf::DeliverMail(m, false, Path("work").string()).Code, pf::kMailAttachmentNotFound);
  EXPECT_FALSE(stand_ins.Ran("sendmail"));
  EXPECT_FALSE(stand_ins.Ran("xdg-email"));
}

TEST_F(MailTest, AStartedProgramThatRunsOnIsLeftRunning) {
  WriteFile(Path("slow"), "#!/bin/sh\nsleep 0.5\nexit 4\n");
  ::chmod(Path("slow").c_str(), 0755);
  pf::TProcessResult result;
  pf::TStartedProgram program({Path("slow").string()});
  // A short wait while the script sleeps returns false and leaves it running. A longer wait
  // collects exit code 4, after which the pid is no longer alive.
  EXPECT_FALSE(program.Wait(20, result));
  EXPECT_TRUE(pf::ProcessAlive(program.Pid()));
  EXPECT_TRUE(program.Wait(5000, result));
  EXPECT_EQ(result.ExitCode, 4);
  EXPECT_FALSE(pf::ProcessAlive(program.Pid()));
}

}  // namespace
