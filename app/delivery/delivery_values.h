#pragma once
// What the dialogs of the commands that take photos out of the program
// (archive, e-mail, print) answer on OK, and their checks. The windows
// live in app/ui; the commands read only these values.
//
// Passwords typed into the archive dialog live only in these values, for
// the one command; they are written nowhere but into the archive, whole
// (any length, blanks at either end included).

#include <string>

#include "app/editor_dialogs.h"

namespace pictova::app {

// "Archive Photos".
struct TArchiveValues {
  std::string ArchiveName;
  int CompressionMethod = 2;  // the zip writer's code: 0 stored, 1 deflated, 2 best method
  int Deflation = 1;          // 1 normal, 2 maximum, 3 fast, 4 super fast
  std::string Password;
  std::string ConfirmPassword;
  TPhotoChoice Choice = TPhotoChoice::pcSelectedPhotos;
  bool ReplaceFiles = false;
};

// "Email Photos".
struct TEmailValues {
  std::string SendersName;
  std::string SendersEmail;
  std::string Recipients;  // addresses separated by ";"
  std::string Subject;
  std::string Message;
  bool PreviewMessage = true;
  TPhotoChoice Choice = TPhotoChoice::pcSelectedPhotosInCollection;
};

// "Print Photos": the size rule and the two inch boxes as typed (read as
// whole numbers when the job starts).
struct TPrintValues {
  int SizeMode = 1;
  std::string Width = "5";
  std::string Height = "3";
  TPhotoChoice Choice = TPhotoChoice::pcSelectedPhotos;
};

// The archive dialog's check: each message followed by "\n\r"; "" when the
// values are acceptable.
std::string ArchiveErrors(const TArchiveValues& values);
// The e-mail dialog's check.
std::string EmailErrors(const TEmailValues& values);
// The burn dialog's check: a volume label that one of the disc's volume
// descriptors would have to cut (15 characters with the UDF bridge, 16
// with Joliet, else 32 bytes) is refused.
std::string BurnErrors(const std::string& volume_label, bool joliet, bool udf_bridge);

// Spaces and control characters off both ends.
std::string TrimText(const std::string& text);

}  // namespace pictova::app
