// Reads of an open file served from a read-only shared mapping of it, for
// the POSIX OS layer. A table's pools miss on most look-ups of a large
// table, and a read call costs far more than copying the bytes: once a
// handle reads its file again and again, the bytes the file is known to
// hold are copied from a mapping instead. The kernel serves the mapping and
// read calls from one page cache, so both see every write of every process.
#pragma once

#include <cstdint>
#include <span>

#include "db/core/os_layer.h"

namespace pictova::db {

class TFileView {
 public:
  TFileView() = default;
  TFileView(const TFileView&) = delete;
  TFileView& operator=(const TFileView&) = delete;
  // A closed handle's view passes to the next handle of the same file: the
  // mapping and what its reads have learned go with it, the moved-from view
  // is left empty.
  TFileView(TFileView&& other) noexcept;
  TFileView& operator=(TFileView&& other) noexcept;
  ~TFileView();

  // Copies `count` bytes at `offset` when the file is known to hold them:
  // true then. False when the caller must read them itself (not known to
  // be there, no mapping, or the file was cut short by someone else).
  bool Read(void* buffer, std::int64_t count, std::int64_t offset);
  // Copies every range when the file is known to hold them all, their
  // cache misses overlapped: true then. False as for Read, for all of them
  // (the buffers may hold anything then).
  bool ReadRanges(std::span<const TReadRange> ranges);
  // The file's length when it was opened.
  void AfterOpen(std::int64_t length);
  // The file's length when a new handle took this view over from a closed
  // one: the mapping still shows the file, which holds that much now.
  void AfterReopen(std::int64_t length);
  // Whether a closed handle's view is worth passing on (it maps the file or
  // has counted read calls), and the length it last knew the file to have.
  // A mapping made from the handle's own open file holds its locks: it
  // goes with the handle.
  bool WorthKeeping() const { return base_ != nullptr ? !holdsHandle_ : pagesRead_ > 0; }
  std::int64_t Extent() const { return extent_; }
  // After the caller read `done` of `count` bytes at `offset` from `fd`: a
  // short read shows where the file ends now, a full one that it reaches
  // that far; a handle that reads its file again and again gets a mapping.
  void AfterRead(int fd, std::int64_t offset, std::int64_t count, std::int64_t done);
  // After a write of `done` bytes at `offset`: the file reaches that far.
  void AfterWrite(std::int64_t offset, std::int64_t done);
  // After the file was cut to `length` bytes through this handle.
  void AfterTruncate(std::int64_t length);

 private:
  void Map(int fd, std::int64_t reached);
  void Unmap();
  bool Holds(std::int64_t offset, std::int64_t count) const {
    return count > 0 && offset >= 0 && offset <= known_ && count <= known_ - offset;
  }

  const unsigned char* base_ = nullptr;
  // Bytes of address space mapped: room for the file to grow into.
  std::int64_t reserved_ = 0;
  // Bytes the file is known to hold: only these are read from the mapping
  // (a page past the file's end is a fault, a partial last page zeros). A
  // file cut short by another process shows it at the first fault or short
  // read; the engine reads no further than the header it has just read.
  std::int64_t known_ = 0;
  // The furthest the file is known to have reached, and the pages touched
  // by read calls: together they decide when a mapping pays.
  std::int64_t extent_ = 0;
  std::int64_t pagesRead_ = 0;
  bool unmappable_ = false;
  bool holdsHandle_ = false;
};

}  // namespace pictova::db
