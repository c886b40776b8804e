// Buffered files: opening and closing, and the common part of the 512-byte
// header. The pool of buffers is in buffer_pool.cpp.

#include "db/storage/buffered_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "db/storage/base_file.h"
#include "db/storage/data_session.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// The change counter wraps from the largest value to the smallest; only
// its changing matters.
std::int32_t NextChangeCount(std::int32_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

}  // namespace

TBufferedFile::TBufferedFile(TDataEngine& engine, TBufferedFileOwner& owner) : TEngineFile(engine), owner_(owner) {
  // Each file's stamps start in a range of their own, so a stamp names one
  // state of one buffer in the whole process.
  static std::atomic<std::uint64_t> files{0};
  lastStamp_ = (files.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
  // Generations too: a kept read window names its file by one.
  bufferGeneration_ = lastStamp_;
}

TBufferedFile::~TBufferedFile() {
  FreeAllBuffers();
  if (IsOpen()) TEngineFile::Close();
}

std::string TBufferedFile::GetFileName() const {
  std::string name = owner_.GetMessageName();
  return name.empty() ? FileName() : name;
}

void TBufferedFile::Open() {
  if (!IsOpen()) TEngineFile::Open();
}

void TBufferedFile::Close() {
  versionFault_ = false;
  signatureFault_ = false;
  if (IsOpen()) {
    try {
      WriteHeldHeader();
    } catch (const std::exception&) {
      // Lost with the close, as the buffers not flushed are.
    }
    FreeAllBuffers();
  }
  headerHeld_ = false;
  TEngineFile::Close();
}

std::int32_t TBufferedFile::GetReadAheadCount(TCursorServices* /*cursor*/, int /*direction*/) { return 1; }

void TBufferedFile::ResetBufferStats() {
  stats_ = TBufferStats{};
  capacity_ = static_cast<std::size_t>(std::max(GetMaxBufferCount(), 1));
  reserve_ = GetBufferReserve();
}

void TBufferedFile::InitHeader() {
  headerHeld_ = false;
  std::memset(header_, 0, sizeof header_);
  header_[HeaderVersionOffset] = CurrentTableVersion;
  std::memcpy(header_ + HeaderDigestOffset, engine_.SignatureDigest().data(), 16);
}

void TBufferedFile::ReadHeader() {
  if (headerHeld_) {
    // The file's header is older than what its owner last wrote.
    std::memcpy(header_, heldHeader_, sizeof header_);
    header_[GetPendingChangeOffset()] = 0;
    return;
  }
  std::uint8_t image[FileHeaderSize];
  SeekAndRead(0, image, sizeof image);
  if (IsHeaderEncrypted()) owner_.DecryptBuffer(image, sizeof image);
  std::memcpy(header_, image, sizeof header_);
  header_[GetPendingChangeOffset()] = 0;
}

void TBufferedFile::ReadAndCheckHeader(bool keepFaults) {
  std::memset(header_, 0, sizeof header_);
  ReadHeader();
  const std::uint8_t* digest = header_ + HeaderDigestOffset;
  versionFault_ = header_[HeaderVersionOffset] != CurrentTableVersion;
  signatureFault_ = std::memcmp(digest, engine_.SignatureDigest().data(), 16) != 0 &&
                    std::memcmp(digest, TDataEngine::DefaultSignatureDigest().data(), 16) != 0;
  if (!keepFaults && HeaderFault() != 0) RaiseHeaderFault();
}

std::uint16_t TBufferedFile::HeaderFault() const {
  if (versionFault_) {
    return TDataEngine::IsKnownTableVersion(header_[HeaderVersionOffset]) ? errWrongTableVersion : errInvalidTableFile;
  }
  return signatureFault_ ? errInvalidTableFile : 0;
}

void TBufferedFile::MendVersionAndSignature(const std::string& what, bool verifyOnly,
                                            const std::function<void(const std::string&)>& fixed) {
  if (versionFault_) fixed("Invalid " + what + " header version");
  if (signatureFault_) fixed("Invalid " + what + " header signature");
  if (verifyOnly) return;
  header_[HeaderVersionOffset] = CurrentTableVersion;
  if (signatureFault_) std::memcpy(header_ + HeaderDigestOffset, engine_.SignatureDigest().data(), 16);
  versionFault_ = false;
  signatureFault_ = false;
}

void TBufferedFile::StampHeader() {
  SetHeaderInt32(header_, HeaderChangeCountOffset, NextChangeCount(GetChangeCount()));
}

bool TBufferedFile::WriteHeader(bool force) {
  const std::size_t pending = GetPendingChangeOffset();
  if (!force && header_[pending] == 0) {
    WriteHeldHeader();
    return false;
  }
  StampHeader();
  WriteHeaderImage(header_);
  headerHeld_ = false;
  header_[pending] = 0;
  owner_.SetWritten();
  return true;
}

bool TBufferedFile::HoldHeader(bool force) {
  const std::size_t pending = GetPendingChangeOffset();
  if (!force && header_[pending] == 0) return false;
  StampHeader();
  std::memcpy(heldHeader_, header_, sizeof heldHeader_);
  headerHeld_ = true;
  header_[pending] = 0;
  owner_.SetWritten();
  return true;
}

void TBufferedFile::WriteHeldHeader() {
  if (!headerHeld_) return;
  WriteHeaderImage(heldHeader_);
  headerHeld_ = false;
}

void TBufferedFile::WriteHeaderImage(const std::uint8_t* source) {
  std::uint8_t image[FileHeaderSize];
  std::memcpy(image, source, sizeof image);
  if (IsHeaderEncrypted()) owner_.EncryptBuffer(image, sizeof image);
  WriteAt(0, image, sizeof image);
}

bool TBufferedFile::HasDirtyBlocks() const {
  // An emptied pool (a result's at the start of its fill) has none.
  if (poolSize_ == 0) return false;
  return !ForEachPooled([](const TBuffer* buffer) { return !buffer->Dirty(); });
}

void TBufferedFile::SetHeaderChanged() {
  // The counter only, whatever else a type's header write stamps.
  TBufferedFile::StampHeader();
  header_[GetPendingChangeOffset()] = 1;
}

bool TBufferedFile::RefreshHeader() {
  const std::int32_t held = GetChangeCount();
  ReadHeader();
  return GetChangeCount() != held;
}

void TBufferedFile::EmptyFile() {
  const std::int64_t headerArea = GetHeaderAreaSize();
  // A file of the in-memory database tells its size without a system call;
  // one that ends at its header area already (a result emptied again before
  // any block reached the file) loses no byte by a cut, and such a file
  // keeps no journal to tell of one.
  TBaseFile* file = UnderlyingFile();
  if (!InMemory || file == nullptr || file->GetSize() != headerArea) TruncateAt(headerArea);
  FlushIfForced();
  owner_.SetWritten();
}

void TBufferedFile::FlushIfForced() {
  const TDataSession* session = owner_.GetSession();
  if (session != nullptr && session->ForceBufferFlush()) Flush();
}

void TBufferedFile::CutFileAt(std::int64_t size) {
  TruncateAt(size);
  owner_.SetWritten();
  FlushIfForced();
}

void TBufferedFile::WriteAt(std::int64_t offset, const void* data, std::int64_t count) {
  owner_.BeforeFileChange(*this, offset, count);
  SeekAndWrite(offset, data, count);
}

void TBufferedFile::TruncateAt(std::int64_t size) {
  owner_.BeforeFileChange(*this, size, -1);
  SeekAndWrite(size, nullptr, 0);
}

void TBufferedFile::AddPendingRegions(std::vector<TFileRegion>& regions) {
  if (header_[GetPendingChangeOffset()] != 0) regions.push_back({0, static_cast<std::int64_t>(FileHeaderSize)});
  const std::int64_t blockSize = GetBlockSize();
  const std::int64_t headerArea = GetHeaderAreaSize();
  // The pool walks in block order: each run of dirty blocks is one region,
  // joined with the next over a gap a full flush fills.
  const std::int32_t gapLimit = GapFillLimit();
  std::int32_t runStart = 0;
  std::int32_t runEnd = 0;
  const auto addRun = [&] {
    if (runStart == 0) return;
    regions.push_back({headerArea + static_cast<std::int64_t>(runStart - 1) * blockSize,
                       static_cast<std::int64_t>(runEnd - runStart + 1) * blockSize});
  };
  ForEachPooled([&](const TBuffer* buffer) {
    if (!buffer->Dirty()) return true;
    const std::int32_t number = buffer->BlockNumber();
    if (runStart != 0 && number - runEnd - 1 <= gapLimit) {
      runEnd = number;
      return true;
    }
    addRun();
    runStart = number;
    runEnd = number;
    return true;
  });
  addRun();
}

bool TBufferedFile::HasPendingWrites() { return header_[GetPendingChangeOffset()] != 0 || HasDirtyBlocks(); }

void TBufferedFile::CheckBlockCountMatchesFile() {
  if (GetBlockCount() < 0 || GetExpectedFileSize() != GetSize()) RaiseFileError(errHeaderCorrupt);
}

}  // namespace pictova::db
