// "Email Photos" after its dialog, and the recipient list.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/data/catalogue_data.h"
#include "app/delivery/delivery_commands.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/files/photo_files.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace pictova::app {

namespace {

// Compose tools this process started that may still be running.
std::mutex g_clients_lock;
std::vector<int> g_clients;
int g_next_staging = 0;

std::string MailRoot() { return TempPath() + "Mail/"; }


}  // namespace

std::string RecipientListPath() { return WritablePath() + "EmailRecipients.dat"; }

std::vector<std::string> ReadRecipientList(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void RememberRecipients(const std::string& file, const std::vector<std::string>& recipients) {
  std::vector<std::string> lines = ReadRecipientList(file);
  for (const std::string& recipient : recipients) {
    bool known = false;
    for (const std::string& line : lines) known = known || CompareText(line, recipient) == 0;
    if (!known) lines.push_back(recipient);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  platform::WriteFileSafely(file, text);
}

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
  if (code > 0 && code < static_cast<int>(std::size(kTexts)) && kTexts[code] != nullptr) return kTexts[code];
  return "Unknown Error Code: " + std::to_string(code);
}

TEmailOutcome EmailPhotos(TAlbumManager& manager, const TEmailValues& values) {
  TEmailOutcome outcome;
  if (manager.PhotoEditor->RefuseLocked(values.Choice)) {
    outcome.Refused = true;
    return outcome;
  }
  platform::MakePrivateFolder(MailRoot());
  // A folder per message: an earlier message's compose window may still
  // read its own.
  std::string staging;
  for (;;) {
    staging = MailRoot() + std::to_string(::getpid()) + "-" + std::to_string(++g_next_staging) + "/";
    struct stat st;
    if (::lstat(staging.c_str(), &st) != 0) break;
  }
  platform::MakePrivateFolder(staging);
  outcome.StagingFolder = staging;
  bool keep_staging = false;
  struct TRemove {
    const std::string& folder;
    const bool& keep;
    ~TRemove() {
      if (keep) return;
      try {
        DeleteDirectory(folder);
      } catch (...) {
        // Removed at the next start or exit.
      }
    }
  } remove{staging, keep_staging};

  TPhotoEditor& editor = *manager.PhotoEditor;
  platform::TMailMessage message;
  editor.ForChoice(values.Choice, [&](TAlbumPhoto& photo) {
    const std::string own_file = photo.Path + photo.FileName();
    if (!photo.Modified && !photo.IsStored && !photo.FileName().empty() && platform::IsRegularFile(own_file)) {
      message.Attachments.push_back(own_file);
      return;
    }
    const std::string target = editor.StageFolder(staging, photo) + SafeNameComponent(photo.FileName());
    if (WritePhotoTo(photo, editor.Data(), target)) message.Attachments.push_back(target);
  });
  message.SenderAddress = TrimText(values.SendersEmail);
  message.SenderName = values.SendersName;
  std::vector<std::string> recipients = SplitString(values.Recipients, ';');
  for (std::string& recipient : recipients) recipient = TrimText(recipient);
  RememberRecipients(RecipientListPath(), recipients);
  message.Recipients = recipients;
  message.Subject = values.Subject;
  message.Note = values.Message;

  outcome.Delivery = platform::DeliverMail(message, values.PreviewMessage, staging);
  outcome.Attachments = message.Attachments;
  if (outcome.Delivery.ComposeOpened) {
    keep_staging = true;
    if (outcome.Delivery.ClientPid > 0) {
      std::lock_guard<std::mutex> hold(g_clients_lock);
      g_clients.push_back(outcome.Delivery.ClientPid);
    }
  }
  if (outcome.Delivery.Code != platform::kMailSuccess) {
    manager.MessageBox().Error("Email Error (" + MailErrorText(outcome.Delivery.Code) + ")");
  } else if (outcome.Delivery.NoSendmail) {
    manager.MessageBox().Information(
        "No sendmail program is installed, so the message could not be sent directly.\r\nIt has been opened in "
        "your mail program: send it from there.");
  }
  return outcome;
}

void RemoveMailStaging() {
  {
    std::lock_guard<std::mutex> hold(g_clients_lock);
    for (int pid : g_clients)
      if (platform::ProcessAlive(pid)) return;
    g_clients.clear();
  }
  if (TempPath().empty()) return;
  DeleteDirectory(MailRoot());
}

}  // namespace pictova::app
