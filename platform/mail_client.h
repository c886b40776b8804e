#pragma once
// The desktop's mail, in place of the old mail interface, with its result
// codes.
//
// With `preview` the mail client's compose window opens with the
// recipients, subject, text and attachments (xdg-email, by an argument
// list, never a shell): the user sends from there. Without it the message
// is written as an Internet message (mail_message.h) and handed to the
// local `sendmail -t -oi`; when no sendmail is installed the compose window
// opens instead and the result says so. No mail client at all answers
// kMailUserAbort, which is what the old interface answered on a machine
// without mail.
//
// A compose window reads the attached files after this call has returned,
// perhaps long after: the caller keeps them while ComposeOpened says so.
// Main thread; the call waits for sendmail, and for xdg-email at most a
// few seconds (a client it starts may run on).

#include <string>

#include "platform/mail_message.h"

namespace pictova::platform {

// Result codes, numbered as the old interface numbered them.
enum TMailCode : int {
  kMailSuccess = 0,
  kMailUserAbort = 1,
  kMailFailure = 2,
  kMailAttachmentNotFound = 11,
  kMailAttachmentOpenFailure = 12,
  kMailUnknownRecipient = 14,
  kMailInvalidMessage = 17,
  kMailNetworkFailure = 23,
  kMailInvalidRecipients = 25,
};

struct TMailDelivery {
  int Code = kMailSuccess;
  // A compose window was given the message: its attachments must stay.
  bool ComposeOpened = false;
  // Sending was asked for, but no sendmail is installed: the compose
  // window was opened instead.
  bool NoSendmail = false;
  // The compose tool was still running when the wait ended (0 otherwise).
  int ClientPid = 0;
  // What the mail program said (sendmail's error output, else its output).
  std::string Detail;
  // With kMailInvalidRecipients: the first recipient that was refused ("" when
  // there was no recipient at all). With kMailUnknownRecipient: the first
  // recipient that sendmail's message names ("" when it names none).
  std::string RefusedRecipient;
};

// How long a started compose tool is waited for before it counts as open.
inline constexpr int kComposeWaitMs = 3000;

// The sendmail program: along PATH, else /usr/sbin/sendmail or
// /usr/lib/sendmail; "" when there is none.
std::string FindSendmail();

// Sends or opens `message` as described above. `work_folder` is a private
// folder where the message file for sendmail is written and removed again.
// Empty recipients are left out; a recipient that is not a plain address
// (IsPlainAddress) answers kMailInvalidRecipients before anything runs, a
// missing attachment kMailAttachmentNotFound, an unreadable one
// kMailAttachmentOpenFailure.
TMailDelivery DeliverMail(const TMailMessage& message, bool preview, const std::string& work_folder);

}  // namespace pictova::platform
