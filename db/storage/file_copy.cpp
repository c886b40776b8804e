// The engine's file copies, plain or compressed: whole files into new
// files, whole files back, and sections of backup files.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "db/storage/base_file.h"
#include "db/storage/byte_order.h"
#include "db/storage/compressed_copy_format.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

// Computed once on first use and then kept. WriteCopy writes these 16 bytes at the head of a
// compressed copy, and ReadCopyTag compares the first 16 bytes it reads against them.
const TMD5Digest& CompressionTag() {
  static const TMD5Digest tag = [] {
    TMD5Digest digest{};
    MD5DigestString(CompressionTagText, digest);
    return digest;
  }();
  return tag;
}

namespace {

// Holds a file's access lock for the whole copy.
class TFileAccess {
 public:
  // The lock is released on every exit, including a raised error. Copying is deleted so that one
  // lock is never released twice.
  explicit TFileAccess(TBaseFile* file) : file_(file) { file_->LockAccess(); }
  ~TFileAccess() { file_->UnlockAccess(); }
  TFileAccess(const TFileAccess&) = delete;
  TFileAccess& operator=(const TFileAccess&) = delete;

 private:
  TBaseFile* file_;
};

// Both files' access locks, always taken in one order (by address), so that
// copies from A to B and from B to A on two threads cannot deadlock.
class TPairAccess {
 public:
  // std::less gives a total order over pointers even where plain < does not. first_ is built, and
  // so locked, before second_, and it is released after second_.
  TPairAccess(TBaseFile* one, TBaseFile* other)
      : first_(std::less<TBaseFile*>()(one, other) ? one : other),
        second_(std::less<TBaseFile*>()(one, other) ? other : one) {}

 private:
  TFileAccess first_;
  TFileAccess second_;
};

// One copy in progress: transfers that raise engine errors, and progress
// reports in steps.
class TCopyRun {
 public:
  // A negative step is raised to 0, which makes Advance report on every call where the percent has
  // not fallen.
  TCopyRun(TDataEngine& engine, int step, TCopyProgressEvent progress, void* owner, std::string name)
      : engine_(engine), step_(std::max(step, 0)), progress_(progress), owner_(owner), name_(std::move(name)) {}

  void Report(int percent) {
    if (progress_ != nullptr) progress_(owner_, name_, percent);
  }
  void Advance(std::int64_t done, std::int64_t total) {
    // Percent of total, capped at 100; a total of 0 or below counts as 100. With step 10, a run
    // passing 4, 12, 19 and 31 reports 12 and 31, because 19 is below 12 + 10.
    const int percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100)) : 100;
    if (percent >= lastPercent_ + step_) {
      Report(percent);
      lastPercent_ = percent;
    }
  }

  std::int64_t Read(TBaseFile* file, std::int32_t handle, void* buffer, std::int64_t count) {
    // A negative count raises an error. A short count is returned, because the copy loops use it
    // to find the end of the file.
    const std::int64_t done = file->Read(handle, buffer, count);
    if (done < 0) engine_.RaiseError(errReadError, file->Name());
    return done;
  }
  void ReadExactly(TBaseFile* file, std::int32_t handle, void* buffer, std::int64_t count) {
    if (Read(file, handle, buffer, count) != count) engine_.RaiseError(errReadError, file->Name());
  }
  void Write(TBaseFile* file, std::int32_t handle, const void* buffer, std::int64_t count) {
    if (file->Write(handle, buffer, count) != count) engine_.RaiseError(errWriteError, file->Name());
  }
  std::int64_t Seek(TBaseFile* file, std::int32_t handle, int origin, std::int64_t offset) {
    const std::int64_t position = file->Seek(handle, origin, offset);
    // A negative position carries a negated engine error code, so -N raises code N.
    if (position < 0) engine_.RaiseError(static_cast<std::uint16_t>(-position), file->Name());
    return position;
  }
  [[noreturn]] void Invalid(TBaseFile* file) { engine_.RaiseError(errInvalidTableFile, file->Name()); }

  TDataEngine& Engine() { return engine_; }

 private:
  TDataEngine& engine_;
  int step_;
  TCopyProgressEvent progress_;
  void* owner_;
  std::string name_;
  int lastPercent_ = 0;
};

// Writes the whole source as a copy at the target's position.
void WriteCopy(TCopyRun& run, TBaseFile* source, std::int32_t sourceHandle, TBaseFile* target,
               std::int32_t targetHandle, int level) {
  // With level 0 the copy is the raw bytes. Otherwise it is the tag and the level byte, then for
  // each piece a 4-byte little-endian packed length followed by the packed bytes. No end marker is
  // written.
  run.Report(0);
  if (level != 0) {
    run.Write(target, targetHandle, CompressionTag().data(), 16);
    const auto levelByte = static_cast<std::uint8_t>(level);
    run.Write(target, targetHandle, &levelByte, 1);
  }
  const std::int64_t size = source->GetSize();
  if (size < 0) run.Engine().RaiseError(errReadError, source->Name());
  // The source is read from its start; the target is written from wherever its position stands.
  run.Seek(source, sourceHandle, 0, 0);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(CopyPieceSize));
  std::vector<std::uint8_t> packed;
  std::int64_t done = 0;
  while (true) {
    const std::int64_t count = run.Read(source, sourceHandle, piece.data(), CopyPieceSize);
    if (count > 0) {
      if (level == 0) {
        run.Write(target, targetHandle, piece.data(), count);
      } else {
        run.Engine().Compress(piece.data(), static_cast<std::uint32_t>(count), level, packed);
        std::uint8_t length[4];
        PutLittleEndianInt32(length, static_cast<std::int32_t>(packed.size()));
        run.Write(target, targetHandle, length, 4);
        run.Write(target, targetHandle, packed.data(), static_cast<std::int64_t>(packed.size()));
      }
      done += count;
      run.Advance(done, size);
    }
    // A short read ends the loop. When the size is an exact multiple of the piece size, the last
    // read returns 0 and ends it.
    if (count < CopyPieceSize) break;
  }
  run.Report(100);
}

// Reads the tag at the source's position; true for a compressed copy (the
// level byte is then consumed too), false with the position unchanged.
bool ReadCopyTag(TCopyRun& run, TBaseFile* source, std::int32_t sourceHandle) {
  // Origin 1 with offset 0 gives the current position, kept so that a mismatch can seek back. A
  // file shorter than 16 bytes, or with different first bytes, is read as plain. The level byte is
  // read and dropped, since Decompress is not given it.
  const std::int64_t start = run.Seek(source, sourceHandle, 1, 0);
  std::uint8_t tag[16];
  const std::int64_t count = run.Read(source, sourceHandle, tag, 16);
  if (count == 16 && std::memcmp(tag, CompressionTag().data(), 16) == 0) {
    std::uint8_t level = 0;
    run.ReadExactly(source, sourceHandle, &level, 1);
    return true;
  }
  run.Seek(source, sourceHandle, 0, start);
  return false;
}

// Reads one compressed piece: false at the end of the copy (length 0, or
// nothing left to read). Lengths and inflated sizes are checked before use.
bool ReadPiece(TCopyRun& run, TBaseFile* source, std::int32_t sourceHandle, std::vector<std::uint8_t>& packed,
               std::vector<std::uint8_t>& piece, bool endAllowed) {
  std::uint8_t lengthBytes[4];
  const std::int64_t count = run.Read(source, sourceHandle, lengthBytes, 4);
  // endAllowed lets a clean end stop the loop. Within a section it is false, so running out of
  // data there is a read error and a zero length marks the file invalid.
  if (count == 0 && endAllowed) return false;
  if (count != 4) run.Engine().RaiseError(errReadError, source->Name());
  const std::int32_t length = GetLittleEndianInt32(lengthBytes);
  if (length == 0 && endAllowed) return false;
  // The length is bounded before the buffer is sized, so damaged length bytes cannot ask for an
  // oversized buffer.
  if (length < 1 || length > CopyReadBufferSize) run.Invalid(source);
  packed.resize(static_cast<std::size_t>(length));
  run.ReadExactly(source, sourceHandle, packed.data(), length);
  // Each piece was compressed alone on writing, so it is decompressed alone, with CopyPieceSize
  // passed along.
  run.Engine().Decompress(packed.data(), static_cast<std::uint32_t>(length), piece,
                          static_cast<std::uint32_t>(CopyPieceSize));
  return true;
}

// Reads a section of known uncompressed length from the source's position,
// writing it to the target from its start when there is one.
void ReadSection(TCopyRun& run, TBaseFile* source, std::int32_t sourceHandle, TBaseFile* target,
                 std::int32_t targetHandle, std::int64_t length) {
  run.Report(0);
  // The section starts at the source's current position, tag first when compressed. The section
  // ends with the source positioned just after it, so the next section can be read or skipped from
  // there.
  if (length < 0) run.Invalid(source);
  const bool compressed = ReadCopyTag(run, source, sourceHandle);
  if (target != nullptr) run.Seek(target, targetHandle, 0, 0);
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> piece;
  std::int64_t done = 0;
  while (done < length) {
    if (compressed) {
      ReadPiece(run, source, sourceHandle, packed, piece, false);
    } else {
      // A plain section reads exactly what is left, at most one piece at a time, so it never reads
      // into the next section.
      piece.resize(static_cast<std::size_t>(std::min(length - done, CopyPieceSize)));
      run.ReadExactly(source, sourceHandle, piece.data(), static_cast<std::int64_t>(piece.size()));
    }
    // A section never holds more than its recorded length.
    if (static_cast<std::int64_t>(piece.size()) > length - done) run.Invalid(source);
    if (target != nullptr) {
      run.Write(target, targetHandle, piece.data(), static_cast<std::int64_t>(piece.size()));
    }
    done += static_cast<std::int64_t>(piece.size());
    run.Advance(done, length);
  }
  // The zero-byte write ends the target right after the section, as CopyFileFrom does.
  if (target != nullptr) run.Write(target, targetHandle, nullptr, 0);
  run.Report(100);
}

}  // namespace

// A negative handle from CreateFile is returned unchanged, with nothing raised; later failures
// raise instead. The access locks end with the try block, before the target is closed and deleted.
std::int32_t TDataEngine::CopyFileToNew(TBaseFile* source, std::int32_t sourceHandle, int progressStep,
                                        TCopyProgressEvent progress, void* owner, int level,
                                        const std::string& targetName, bool targetInMemory) {
  TBaseFile* target = nullptr;
  const std::int32_t targetHandle = CreateFile(targetName, targetInMemory, false, false, target);
  if (targetHandle < 0) return targetHandle;
  try {
    TCopyRun run(*this, progressStep, progress, owner, source->Name());
    TPairAccess access(source, target);
    WriteCopy(run, source, sourceHandle, target, targetHandle, level);
    // The flush happens inside the try block, so a write that fails only on flush also removes the
    // target.
    if (!target->Flush()) RaiseError(errWriteError, target->Name());
  } catch (...) {
    // What was written is no copy: it goes.
    CloseFile(target, targetInMemory, targetHandle);
    DeleteFile(targetName, targetInMemory);
    throw;
  }
  CloseFile(target, targetInMemory, targetHandle);
  return 0;
}

// The source is opened read-only, and a failure to open it is returned as a negative value. On a
// raised error only the source is closed; the target keeps whatever was written so far.
std::int32_t TDataEngine::CopyFileFrom(TBaseFile* target, std::int32_t targetHandle, int progressStep,
                                       TCopyProgressEvent progress, void* owner, const std::string& sourceName,
                                       bool sourceInMemory) {
  TBaseFile* source = nullptr;
  bool readOnly = true;
  bool attributeReadOnly = false;
  const std::int32_t sourceHandle =
      OpenFile(sourceName, sourceInMemory, false, false, true, readOnly, attributeReadOnly, source);
  if (sourceHandle < 0) return sourceHandle;
  try {
    TCopyRun run(*this, progressStep, progress, owner, target->Name());
    TPairAccess access(source, target);
    run.Report(0);
    std::int64_t size = source->GetSize();
    if (size < 0) RaiseError(errReadError, source->Name());
    run.Seek(source, sourceHandle, 0, 0);
    const bool compressed = ReadCopyTag(run, source, sourceHandle);
    // Progress then counts source bytes after the 16-byte tag and the level byte. A 1017-byte
    // compressed file runs against 1000, and each piece adds its 4 length bytes plus its packed
    // bytes.
    if (compressed) size -= 17;
    run.Seek(target, targetHandle, 0, 0);
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(CopyPieceSize));
    std::int64_t done = 0;
    while (true) {
      if (compressed) {
        if (!ReadPiece(run, source, sourceHandle, packed, piece, true)) break;
        done += static_cast<std::int64_t>(packed.size()) + 4;
        run.Write(target, targetHandle, piece.data(), static_cast<std::int64_t>(piece.size()));
      } else {
        piece.resize(static_cast<std::size_t>(CopyPieceSize));
        const std::int64_t count = run.Read(source, sourceHandle, piece.data(), CopyPieceSize);
        if (count > 0) run.Write(target, targetHandle, piece.data(), count);
        done += count;
        if (count < CopyPieceSize) break;
      }
      run.Advance(done, size);
    }
    // The copy replaces the contents: nothing of the old file stays behind it.
    run.Write(target, targetHandle, nullptr, 0);
    run.Report(100);
  } catch (...) {
    CloseFile(source, sourceInMemory, sourceHandle);
    throw;
  }
  CloseFile(source, sourceInMemory, sourceHandle);
  return 0;
}

// Writes at the target's current position and leaves the target open and unflushed; errors reach
// the caller.
void TDataEngine::CopyFileToOpen(TBaseFile* source, std::int32_t sourceHandle, int progressStep,
                                 TCopyProgressEvent progress, void* owner, int level, TBaseFile* target,
                                 std::int32_t targetHandle) {
  TCopyRun run(*this, progressStep, progress, owner, source->Name());
  TPairAccess access(source, target);
  WriteCopy(run, source, sourceHandle, target, targetHandle, level);
}

// Reads one section of the given uncompressed length from the source's position into the target,
// starting at the target's beginning.
void TDataEngine::CopyFileFromOpen(TBaseFile* target, std::int32_t targetHandle, int progressStep,
                                   TCopyProgressEvent progress, void* owner, std::int64_t length, TBaseFile* source,
                                   std::int32_t sourceHandle) {
  TCopyRun run(*this, progressStep, progress, owner, target->Name());
  TPairAccess access(source, target);
  ReadSection(run, source, sourceHandle, target, targetHandle, length);
}

void TDataEngine::SkipFileInOpen(TBaseFile* source, std::int32_t sourceHandle, std::int64_t length) {
  // A step of 100 with no callback means nothing is reported. Only the source is locked, since
  // nothing is written.
  TCopyRun run(*this, 100, nullptr, nullptr, source->Name());
  TFileAccess sourceAccess(source);
  ReadSection(run, source, sourceHandle, nullptr, 0, length);
}

}  // namespace pictova::db
