#pragma once
// TZaSpillStream: one entry's data on its way into the archive file, which
// is written only once the entry's header (sizes, CRC-32, method) is known.
// The bytes stay in memory up to a limit; a larger entry moves to a private
// temporary file ("VMS..." in the swap folder, or the system's temporary
// folder) and goes on there, so memory stays bounded whatever the entry's
// size. The file is deleted with the stream.
//
// Clear() empties the stream for the next entry and keeps its memory (an
// entry room, kept by the thread after the stream too), so a save does not
// map fresh pages for every entry. A temporary file that
// cannot be made raises EZaVMSErrorOpenSwap; its read and write errors are
// those of TFileStream.

#include <cstdint>
#include <memory>
#include <string>

#include "zip/room.h"
#include "zip/stream.h"

namespace pictova::zip {

class TZaSpillStream : public TStream {
 public:
  TZaSpillStream(const std::string& swap_folder, std::int64_t memory_limit);
  ~TZaSpillStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override;

  void Clear();
  // Writes everything to `dest` from the start, in large calls.
  void CopyTo(TStream& dest);
  // True once the data went on in the temporary file.
  bool Spilled() const { return file_ != nullptr; }

 private:
  void Spill();
  void DropFile();

  std::string swap_folder_;
  std::int64_t limit_;
  TZaRoom memory_{TZaRoomKind::rkEntry};
  std::int64_t size_ = 0;  // in memory
  std::int64_t pos_ = 0;
  std::unique_ptr<TFileStream> file_;
  std::string file_name_;
};

}  // namespace pictova::zip
