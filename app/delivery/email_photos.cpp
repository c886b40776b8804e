// "Email Photos" after its dialog, and the recipient list.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/data/catalogue_data.h"
#include "app/delivery/delivery_commands.h"
#include "app/delivery/left_out_photos.h"
#include "app/delivery/staging_folder.h"
#include "app/editors/album_editor.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/files/delivery_names.h"
#include "app/files/photo_files.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "platform/file_system.h"
#include "platform/mail_message.h"
#include "platform/message_box.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/visible_text.h"

namespace pictova::app {

namespace {

// Compose tools this process started that may still be running, and the
// staging folders given to them.
std::mutex g_clients_lock;
// Filled only by EmailPhotos when a compose window opened and emptied only by RemoveMailStaging;
// g_kept owns those messages' staging folders so they outlive the call, and both are touched only
// under g_clients_lock.
std::vector<int> g_clients;
std::vector<std::unique_ptr<TStagingFolder>> g_kept;

// What sendmail said, to be shown under the error: its lines trimmed and
// visible, at most a box's worth of them.
std::string MailProgramText(const std::string& detail) {
  // Blank lines are skipped and not counted: of a reply with ten non-blank lines the first eight
  // are shown, each after "\r\n", and a final "\r\n..." marks that the text went on.
  constexpr std::size_t kMostLines = 8;
  constexpr std::size_t kMostBytes = 600;
  std::string shown;
  std::size_t lines = 0;
  std::istringstream in(detail);
  std::string line;
  while (std::getline(in, line) && lines < kMostLines) {
    line = TrimText(line);
    if (line.empty()) continue;
    // An overlong line is cut by CutOnCharacter at 600 bytes and marked with "...".
    if (line.size() > kMostBytes) line = std::string(platform::CutOnCharacter(line, kMostBytes)) + "...";
    shown += "\r\n" + platform::VisibleText(line);
    ++lines;
  }
  if (lines == kMostLines && std::getline(in, line)) shown += "\r\n...";
  return shown;
}

}  // namespace

std::string RecipientListPath() { return WritablePath() + "EmailRecipients.dat"; }

namespace {

// A list far larger than anyone keeps is not a recipients list.
constexpr std::size_t kLargestRecipientList = 1 << 20;

// False when the file is there but cannot be read as a list (no regular
// file, too large, no access): it is then neither offered nor rewritten.
bool ReadRecipientLines(const std::string& file, std::vector<std::string>& lines) {
  // When ReadWholeFile answers false the list stays empty and the answer is still true, so the
  // caller may write a new file; only an EInOutError gives false.
  lines.clear();
  std::string text;
  try {
    if (!platform::ReadWholeFile(file, text, kLargestRecipientList)) return true;
  } catch (const platform::EInOutError&) {
    return false;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines ending "\r\n" lose the "\r" before the address check.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // What an older program remembered wrongly is not offered again.
    if (platform::IsPlainAddress(line)) lines.push_back(line);
  }
  return true;
}

}  // namespace

// The flag is dropped: an unreadable list reads as empty.
std::vector<std::string> ReadRecipientList(const std::string& file) {
  std::vector<std::string> lines;
  ReadRecipientLines(file, lines);
  return lines;
}

void RememberRecipients(const std::string& file, const std::vector<std::string>& recipients) {
  std::vector<std::string> lines;
  // An unreadable file is left as it is; otherwise known lines keep their order, new plain
  // addresses are appended once each (a repeat in `recipients` finds its first copy already in
  // `lines`), and the whole list is written back through WriteFileSafely.
  if (!ReadRecipientLines(file, lines)) return;
  for (const std::string& recipient : recipients) {
    if (!platform::IsPlainAddress(recipient)) continue;
    bool known = false;
    for (const std::string& line : lines) known = known || CompareText(line, recipient) == 0;
    if (!known) lines.push_back(recipient);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  platform::WriteFileSafely(file, text);
}

// Box "a@x" with ticked {"b@y", "c@z"} gives "a@x;b@y;c@z"; an empty box gives "b@y;c@z"; nothing
// ticked leaves the box unchanged; the pop_back takes the trailing ";".
std::string AppendPickedRecipients(const std::string& box, const std::vector<std::string>& ticked) {
  std::string result = box;
  for (std::size_t k = 0; k < ticked.size(); ++k) {
    if (k == 0 && !result.empty()) result += ';';
    result += ticked[k] + ';';
  }
  if (!ticked.empty()) result.pop_back();
  return result;
}

std::string MailErrorText(int code) {
  static const char* const kTexts[] = {
      nullptr,
      "User cancelled request",
      "General MAPI failure",
      "Logon failure",
      "Disk full",
      "Insufficient memory",
      "Access denied",
      nullptr,
      "Too many sessions",
      "Too many files open",
      "Too many recipients",
      "Attachment not found",
      "Failed to open attachment",
      "Failed to write attachment",
      "Unknown recipient",
      "Invalid recipient type",
      "No messages",
      "Invalid message",
      "Text too large.",
      "Invalid session",
      "Type not supported",
      "Ambiguous recipient",
      "Message in use",
      "Network failure",
      "Invalid edit fields",
      "Invalid recipients",
      "Not supported",
  };
  // The table is indexed by the mail error code: 14 gives "Unknown recipient", while 0 and 7 (null
  // slots), negatives and 27 upward give "Unknown Error Code: <code>".
  if (code > 0 && code < static_cast<int>(std::size(kTexts)) && kTexts[code] != nullptr) return kTexts[code];
  return "Unknown Error Code: " + std::to_string(code);
}

TEmailOutcome EmailPhotos(TAlbumManager& manager, const TEmailValues& values) {
  TEmailOutcome outcome;
  // A refused choice returns before any staging folder is made.
  if (manager.PhotoEditor->RefuseLocked(values.Choice)) {
    outcome.Refused = true;
    return outcome;
  }
  // A folder per message: an earlier message's compose window may still
  // read its own.
  auto staging_folder = std::make_unique<TStagingFolder>(TempPath(), "Mail");
  const std::string staging = staging_folder->Path();
  outcome.StagingFolder = staging;

  // The recipients list's rewrite is noted with the run.
  TNoteTempFiles noting(*staging_folder);
  TPhotoEditor& editor = *manager.PhotoEditor;
  platform::TMailMessage message;
  TLeftOutPhotos left_out;
  // An attachment is known by its file name alone: each gets one of its own.
  TDeliveryNames names(manager.AlbumEditor->CurrentAlbum, TDeliveryNames::dlFlat);
  editor.ForChoice(
      values.Choice,
      [&](TAlbumPhoto& photo) {
        if (left_out.SkipMissing(photo)) return;
        const std::string name = names.NameFor(photo);
        const std::string own_file = photo.Path + photo.FileName();
        // The photo's own file is attached as it is only when it is unmodified, not IsStored,
        // already carries the name TDeliveryNames gives and is a regular file; every other photo
        // is copied into the staging folder by StagePhotoTo, and one it fails to stage is not
        // attached.
        if (!photo.Modified && !photo.IsStored && name == photo.FileName() && platform::IsRegularFile(own_file)) {
          message.Attachments.push_back(own_file);
          return;
        }
        const std::string target = names.MakePlace(staging, photo);
        if (StagePhotoTo(photo, editor.Data(), target)) message.Attachments.push_back(target);
      },
      [&](TAlbumPhoto& photo, bool scope_locked) { left_out.NoteLocked(photo, scope_locked); });
  // Nothing attached: one message names what was left out, and no mail call is made.
  if (message.Attachments.empty()) {
    outcome.NothingToSend = true;
    left_out.ReportNothingLeft(manager.MessageBox(), "No message was sent: there is no photo to attach.");
    return outcome;
  }
  left_out.Report(manager.MessageBox());
  message.SenderAddress = TrimText(values.SendersEmail);
  message.SenderName = values.SendersName;
  // Blank entries (";;", a final ";") are no recipients.
  for (const std::string& piece : SplitString(values.Recipients, ';')) {
    std::string recipient = TrimText(piece);
    if (!recipient.empty()) message.Recipients.push_back(std::move(recipient));
  }
  message.Subject = values.Subject;
  message.Note = values.Message;

  outcome.Delivery = platform::DeliverMail(message, values.PreviewMessage, staging);
  outcome.Attachments = message.Attachments;
  // An opened compose window may still read the attachments, so the folder moves into g_kept
  // instead of being removed when staging_folder goes at return; a pid of 0 or less is not
  // recorded, so such a folder waits only on the other clients.
  if (outcome.Delivery.ComposeOpened) {
    std::lock_guard<std::mutex> hold(g_clients_lock);
    if (outcome.Delivery.ClientPid > 0) g_clients.push_back(outcome.Delivery.ClientPid);
    g_kept.push_back(std::move(staging_folder));
  }
  // Only a successful delivery adds its recipients to the list, and the rewrite's temporary file
  // is noted in this run's lock file through `noting`.
  if (outcome.Delivery.Code == platform::kMailSuccess) RememberRecipients(RecipientListPath(), message.Recipients);
  if (outcome.Delivery.Code != platform::kMailSuccess) {
    std::string text = "Email Error (" + MailErrorText(outcome.Delivery.Code) + ")";
    // The refused recipient and the mail system's own lines pass through VisibleText before they
    // are shown.
    if (outcome.Delivery.Code == platform::kMailInvalidRecipients && !outcome.Delivery.RefusedRecipient.empty())
      text += "\r\nThe recipient \"" + platform::VisibleText(outcome.Delivery.RefusedRecipient) +
              "\" was refused: it is not a plain e-mail address.";
    if (outcome.Delivery.Code == platform::kMailUnknownRecipient) {
      const std::string said = MailProgramText(outcome.Delivery.Detail);
      if (!outcome.Delivery.RefusedRecipient.empty()) {
        text += "\r\nThe recipient \"" + platform::VisibleText(outcome.Delivery.RefusedRecipient) +
                "\" was refused by the mail system" + (said.empty() ? "." : ":" + said);
      } else if (!said.empty()) {
        text += "\r\nThe mail system said:" + said;
      }
    }
    manager.MessageBox().Error(text);
  } else if (outcome.Delivery.NoSendmail) {
    manager.MessageBox().Information(
        "No sendmail program is installed, so the message could not be sent directly.\r\nIt has been opened in "
        "your mail program: send it from there.");
  }
  return outcome;
}

// Removes nothing while any recorded compose tool is alive; once none is, every kept folder is
// destroyed (~TStagingFolder removes its files, folder and lock file) and the pid list starts
// empty.
void RemoveMailStaging() {
  std::lock_guard<std::mutex> hold(g_clients_lock);
  for (int pid : g_clients)
    if (platform::ProcessAlive(pid)) return;
  g_clients.clear();
  g_kept.clear();
}

}  // namespace pictova::app
