#pragma once
// TStagedFile: a new file that takes its final name only once it is whole
// and flushed. It is written without a name in the target's folder and
// named at the end: given the target's name at once when there is no such
// file, else named beside it and renamed over it (a symbolic link at the
// target is replaced itself, never followed). Where the file system has no
// unnamed files it is written under "<target>.tmpXXXXXXXX" (eight hex
// digits, staged_names.h) from the start. Either way it is held
// exclusively from its creation until it has the target's name (it is
// renamed through its handle); such names that nobody holds are what a
// process that died left, and go when a file is next staged in that folder.
// A staged file that never commits leaves nothing.
//
// Everything goes through the OS layer. Failures go to the raise call with
// a text that names the file and the cause (FileErrorText); it must not
// return. Not thread-safe; one object per file written.

#include <cstdint>
#include <functional>
#include <string>

#include "db/core/os_layer.h"

namespace pictova::db {

// "Error writing the file 'name': the disk is full" and the like, for an
// errno value of a failed read (`writing` false) or write.
std::string FileErrorText(bool writing, const std::string& name, int osError);

class TStagedFile {
 public:
  using TRaise = std::function<void(const std::string& text)>;
  TStagedFile(std::string target, TRaise raise);
  ~TStagedFile();
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  void Create();
  void Write(const void* bytes, std::size_t count);
  // Flushes the file and gives it the target's name.
  void Commit();

 private:
  [[noreturn]] void Fail(int osError);

  std::string target_;
  std::string folder_;
  TRaise raise_;
  std::string temp_;
  TFileHandle handle_ = InvalidFileHandle;
  bool unnamed_ = false;
};

}  // namespace pictova::db
