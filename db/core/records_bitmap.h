#pragma once
// TRecordsBitmap: the set of record numbers a filter, a range or a result
// set selects. Record numbers are 1-based; record n is bit (n - 1) mod 32
// (least significant first) of 32-bit word (n - 1) div 32. Every bit above
// RecordCount is 0, and the word block grows but never shrinks while the
// bitmap lives. Counting and searching skip whole words at a time.
//
// A sparse bitmap that is walked many times can keep word marks
// (MarkWords): one bit per word, clear only when the word is clear, so a
// search passes long clear stretches 64 words at a time. Single bits and
// narrowing keep the marks true; the whole-bitmap operations that can set
// bits drop them until marked again.
//
// Not thread-safe: its owner (a filter, a cursor) guards it. Record numbers
// outside 1..RecordCount are ignored by SetBit and ClearBit and read as
// clear. AndWith and OrWith expect a bitmap of the same RecordCount; the
// words of a shorter one count as clear. Running out of memory throws
// std::bad_alloc.

#include <cstdint>

namespace pictova::db {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;
  ~TRecordsBitmap();
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  // Covers records 1..count; records above a smaller count are cleared,
  // records added by a larger one are clear.
  void SetSize(std::int32_t count);
  bool GetBit(std::int32_t record) const;
  void SetBit(std::int32_t record);
  void ClearBit(std::int32_t record);
  std::int32_t CountSetBits() const;
  // Moves to the skip-th selected record after `record` (0: before the
  // first) and returns true; false, record unchanged, when fewer follow.
  bool FindNext(std::int32_t& record, std::int32_t skip) const;
  // The same backwards over the records before `record`.
  bool FindPrior(std::int32_t& record, std::int32_t skip) const;
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  // Clears, here and in `other`, every record both select: a word at a
  // time, where one by one each would be found and cleared in turn.
  void ClearShared(TRecordsBitmap& other);
  void InvertAll();
  void SetAll();
  // Sets records first..last (clipped to 1..RecordCount) a word at a time;
  // word marks stay true.
  void SetRange(std::int32_t first, std::int32_t last);
  void ClearAll();
  // Size and bits of the other bitmap.
  void Assign(const TRecordsBitmap& other);
  // Takes word marks for the present bits (see above).
  void MarkWords();
  // Exchanges sizes, bits and memory with `other`.
  void Swap(TRecordsBitmap& other) noexcept;
  bool WordsMarked() const { return marked_; }

  std::int32_t RecordCount() const { return recordCount_; }
  std::int64_t RoundedCount() const { return static_cast<std::int64_t>(wordCount_) * 32; }
  std::int32_t BitsInLastWord() const { return recordCount_ % 32; }
  std::int32_t WordCount() const { return wordCount_; }
  std::int64_t AllocatedBytes() const { return allocatedBytes_; }
  const std::uint32_t* Bits() const { return bits_; }

 private:
  std::uint32_t LastWordMask() const;
  // The first word at or after `index` with a bit set (wordCount_: none),
  // through the word marks.
  std::int32_t NextMarkedWord(std::int32_t index) const;

  std::uint32_t* bits_ = nullptr;
  // Bit b of marks_[i]: word i * 64 + b may have a bit set. Only read
  // while marked_.
  std::uint64_t* marks_ = nullptr;
  std::int64_t marksBytes_ = 0;
  bool marked_ = false;
  std::int64_t allocatedBytes_ = 0;
  std::int32_t recordCount_ = 0;
  std::int32_t wordCount_ = 0;
};

}  // namespace pictova::db
