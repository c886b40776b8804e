#pragma once
// TRecordsBitmap: the set of record numbers a filter, a range or a result
// set selects. Record numbers are 1-based; record n is bit (n - 1) mod 32
// (least significant first) of 32-bit word (n - 1) div 32. Every bit above
// RecordCount is 0, and the word block grows but never shrinks while the
// bitmap lives. Counting and searching skip whole words at a time.
//
// A selective filter keeps a few records of a large table, and a table
// shown whole keeps them all: neither should cost a pass over every word
// each time it is made. So the set has two further forms that need no
// words: a short sorted list of record numbers (at most ListLimit records
// are added to it: ClearAll starts one) and "records 1..n" (SetAll starts
// one). An operation that needs words turns either into the word form
// first, at the cost of one pass; Bits() does so too.
//
// A sparse bitmap that is walked many times can keep word marks
// (MarkWords): one bit per word, clear only when the word is clear, so a
// search passes long clear stretches 64 words at a time. Single bits and
// narrowing keep the marks true; the whole-bitmap operations that can set
// bits drop them until marked again.
//
// Not thread-safe, not even its const calls (Bits() may change the form):
// its owner (a filter, a cursor) guards it. Record numbers outside
// 1..RecordCount are ignored by SetBit and ClearBit and read as clear.
// AndWith and OrWith expect a bitmap of the same RecordCount; the records
// of a shorter one count as clear. Running out of memory throws
// std::bad_alloc.

#include <bit>
#include <cstdint>
#include <vector>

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
  // GetBit and SetBit of the word form inline: walks and index scans take
  // them for every record.
  bool GetBit(std::int32_t record) const {
    if (record < 1 || record > recordCount_) return false;
    if (form_ != kWords) return CompactGetBit(record);
    const auto n = static_cast<std::uint32_t>(record - 1);
    return (bits_[n / 32] >> (n % 32) & 1u) != 0;
  }
  void SetBit(std::int32_t record) {
    if (record < 1 || record > recordCount_) return;
    if (form_ != kWords) {
      CompactSetBit(record);
      return;
    }
    const auto n = static_cast<std::uint32_t>(record - 1);
    bits_[n / 32] |= std::uint32_t{1} << (n % 32);
    if (marked_) marks_[n / 32 / 64] |= std::uint64_t{1} << (n / 32 % 64);
  }
  void ClearBit(std::int32_t record);
  std::int32_t CountSetBits() const;
  // Moves to the skip-th selected record after `record` (0: before the
  // first) and returns true; false, record unchanged, when fewer follow.
  bool FindNext(std::int32_t& record, std::int32_t skip) const {
    // A walk's usual step, the next record in the same word, inline.
    if (form_ == kWords && skip == 1 && record >= 0 && record < recordCount_) {
      const auto n = static_cast<std::uint32_t>(record);
      const std::uint32_t word = bits_[n / 32] & (~std::uint32_t{0} << (n % 32));
      if (word != 0) {
        record = static_cast<std::int32_t>(n / 32 * 32) + std::countr_zero(word) + 1;
        return true;
      }
    }
    return FindNextAfterWord(record, skip);
  }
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
  // The word block and the list's room.
  std::int64_t AllocatedBytes() const {
    return allocatedBytes_ + static_cast<std::int64_t>(list_.capacity() * sizeof(std::int32_t));
  }
  // The words (WordCount of them), made now when the set has another form.
  const std::uint32_t* Bits() const {
    if (form_ != kWords) MakeWords();
    return bits_;
  }
  // How many records in a row from `record` + 1 on are selected, within
  // the word that holds record + 1.
  std::int32_t RunAfter(std::int32_t record) const {
    if (record < 0 || record >= recordCount_) return 0;
    if (form_ == kPrefix) {
      const std::int32_t room = 32 - record % 32;
      return record >= prefix_ ? 0 : (prefix_ - record < room ? prefix_ - record : room);
    }
    if (form_ == kList) return ListRunAfter(record);
    // Bits past the record count are clear: a run ends there.
    return std::countr_one(bits_[record / 32] >> (record % 32));
  }
  // Whether the set is a list or a run from record 1, not words.
  bool Compact() const { return form_ != kWords; }
  // The most records the list form takes before it turns into words.
  std::int32_t ListLimit() const;

 private:
  enum TForm : std::uint8_t { kWords, kList, kPrefix };

  std::uint32_t LastWordMask() const;
  std::int32_t ListRunAfter(std::int32_t record) const;
  // GetBit, SetBit and ClearBit of a list or a prefix, record in range.
  bool CompactGetBit(std::int32_t record) const;
  void CompactSetBit(std::int32_t record);
  [[gnu::noinline]] void CompactClearBit(std::int32_t record);
  bool CompactFindNext(std::int32_t& record, std::int32_t skip) const;
  // FindNext past the inline step.
  bool FindNextAfterWord(std::int32_t& record, std::int32_t skip) const;
  bool CompactFindPrior(std::int32_t& record, std::int32_t skip) const;
  // Turns a list or a prefix into words (marks rebuilt when kept).
  void MakeWords() const;
  void MarkWordsNow() const;
  // Sizes the word block for wordCount_ words; the words are not cleared.
  void ReserveWords() const;
  // Adds a record (1..RecordCount) to the list form, or turns the set into
  // words and sets it there when the list is full.
  void ListInsert(std::int32_t record);
  // The first word at or after `index` with a bit set (wordCount_: none),
  // through the word marks.
  std::int32_t NextMarkedWord(std::int32_t index) const;

  // The words while form_ is kWords; stale otherwise.
  mutable std::uint32_t* bits_ = nullptr;
  // Bit b of marks_[i]: word i * 64 + b may have a bit set. Only read
  // while marked_ in the word form.
  mutable std::uint64_t* marks_ = nullptr;
  mutable std::int64_t marksBytes_ = 0;
  mutable bool marked_ = false;
  mutable TForm form_ = kList;
  mutable std::int64_t allocatedBytes_ = 0;
  // kList: the records, ascending. kPrefix: records 1..prefix_.
  mutable std::vector<std::int32_t> list_;
  std::int32_t prefix_ = 0;
  std::int32_t recordCount_ = 0;
  std::int32_t wordCount_ = 0;
};

}  // namespace pictova::db
