#include "db/core/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "db/core/memory_blocks.h"

namespace pictova::db {

namespace {

// Bit number (0-31) of the n-th (1-based) set bit of a word, from the low end.
int NthSetBitFromLow(std::uint32_t word, int n) {
  for (int i = 1; i < n; ++i) word &= word - 1;
  return std::countr_zero(word);
}

// Bit number of the n-th set bit of a word, from the high end.
int NthSetBitFromHigh(std::uint32_t word, int n) {
  int bit = 31;
  for (int i = 0; i < n; ++i) {
    bit = 31 - std::countl_zero(word);
    word &= ~(std::uint32_t{1} << bit);
  }
  return bit;
}

// Two words at a time; with the processor's population count instruction
// where it has one. The thread sanitizer starts after ifunc resolvers run,
// so its builds take the plain version.
#if defined(__SANITIZE_THREAD__)
#define PICTOVA_POPCNT_CLONES
#else
#define PICTOVA_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif
PICTOVA_POPCNT_CLONES std::int32_t CountBits(const std::uint32_t* words, std::int32_t count) {
  std::int64_t total = 0;
  std::int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    std::uint64_t pair;
    std::memcpy(&pair, words + i, sizeof pair);
    total += std::popcount(pair);
  }
  if (i < count) total += std::popcount(words[i]);
  return static_cast<std::int32_t>(total);
}

// The first word at or after `index` that has a bit set (`count` when
// none): a sparse bitmap's clear stretches are passed eight words at a time.
std::int32_t SkipClearWords(const std::uint32_t* words, std::int32_t index, std::int32_t count) {
  for (; index + 8 <= count; index += 8) {
    std::uint64_t chunk[4];
    std::memcpy(chunk, words + index, sizeof chunk);
    if ((chunk[0] | chunk[1] | chunk[2] | chunk[3]) != 0) break;
  }
  while (index < count && words[index] == 0) ++index;
  return index;
}

// The list form's most records. A record added in order and found again
// costs about as much as a pass over eight words, one added out of order
// more: past WordCount / 8 records, and past this many, the words win.
constexpr std::int32_t kListMost = 256;

// Mark words covering `words` words.
std::int64_t MarkWordsFor(std::int32_t words) { return (static_cast<std::int64_t>(words) + 63) / 64; }

}  // namespace

TRecordsBitmap::~TRecordsBitmap() {
  FreeMemAndNil(bits_);
  FreeMemAndNil(marks_);
}

std::int32_t TRecordsBitmap::ListLimit() const { return std::min(kListMost, wordCount_ / 8); }

void TRecordsBitmap::ReserveWords() const {
  const std::int64_t neededBytes = static_cast<std::int64_t>(wordCount_) * 4;
  if (neededBytes > allocatedBytes_) ResizeBuffer(neededBytes, bits_, allocatedBytes_, false);
}

void TRecordsBitmap::MakeWords() const {
  if (form_ == kWords) return;
  ReserveWords();
  std::uint32_t* bits = bits_;
  const std::int32_t count = wordCount_;
  if (form_ == kPrefix) {
    const std::int32_t full = prefix_ / 32;
    if (full > 0) std::memset(bits, 0xFF, static_cast<std::size_t>(full) * 4);
    if (full < count) {
      const int rest = prefix_ % 32;
      bits[full] = rest == 0 ? 0 : (std::uint32_t{1} << rest) - 1;
      std::memset(bits + full + 1, 0, static_cast<std::size_t>(count - full - 1) * 4);
    }
  } else {
    if (count > 0) std::memset(bits, 0, static_cast<std::size_t>(count) * 4);
    for (const std::int32_t record : list_) {
      const auto n = static_cast<std::uint32_t>(record - 1);
      bits[n / 32] |= std::uint32_t{1} << (n % 32);
    }
    list_.clear();
  }
  form_ = kWords;
  if (marked_) MarkWordsNow();
}

void TRecordsBitmap::MarkWords() {
  // The list and the prefix need no marks: they are taken with the words.
  if (form_ != kWords) {
    marked_ = true;
    return;
  }
  MarkWordsNow();
}

void TRecordsBitmap::MarkWordsNow() const {
  const std::int64_t markWords = MarkWordsFor(wordCount_);
  if (markWords * 8 > marksBytes_) ResizeBuffer(markWords * 8, marks_, marksBytes_, false);
  const std::uint32_t* words = bits_;
  const std::int32_t count = wordCount_;
  for (std::int64_t i = 0; i < markWords; ++i) {
    std::uint64_t marks = 0;
    const std::int64_t first = i * 64;
    const std::int64_t end = first + 64 < count ? first + 64 : count;
    // A sparse bitmap's clear stretches are passed eight words at a time.
    for (std::int64_t at = first; at < end; at += 8) {
      if (at + 8 <= end) {
        std::uint64_t chunk[4];
        std::memcpy(chunk, words + at, sizeof chunk);
        if ((chunk[0] | chunk[1] | chunk[2] | chunk[3]) == 0) continue;
      }
      const std::int64_t stop = at + 8 < end ? at + 8 : end;
      for (std::int64_t w = at; w < stop; ++w) {
        if (words[w] != 0) marks |= std::uint64_t{1} << (w - first);
      }
    }
    marks_[i] = marks;
  }
  marked_ = true;
}

std::int32_t TRecordsBitmap::NextMarkedWord(std::int32_t index) const {
  const std::int32_t count = wordCount_;
  if (index >= count) return count;
  const std::int64_t markWords = MarkWordsFor(count);
  std::int64_t at = index / 64;
  std::uint64_t marks = marks_[at] & (~std::uint64_t{0} << (index % 64));
  for (;;) {
    while (marks == 0) {
      if (++at >= markWords) return count;
      marks = marks_[at];
    }
    const std::int64_t word = at * 64 + std::countr_zero(marks);
    if (word >= count) return count;
    // A marked word may have turned clear since.
    if (bits_[word] != 0) return static_cast<std::int32_t>(word);
    marks &= marks - 1;
  }
}

std::uint32_t TRecordsBitmap::LastWordMask() const {
  const int bits = recordCount_ % 32;
  return bits == 0 ? ~std::uint32_t{0} : (std::uint32_t{1} << bits) - 1;
}

void TRecordsBitmap::SetSize(std::int32_t count) {
  if (count < 0) count = 0;
  if (count == recordCount_) return;
  const std::int32_t oldWordCount = wordCount_;
  recordCount_ = count;
  wordCount_ = static_cast<std::int32_t>((static_cast<std::int64_t>(count) + 31) / 32);
  if (form_ == kList) {
    list_.erase(std::upper_bound(list_.begin(), list_.end(), count), list_.end());
    return;
  }
  if (form_ == kPrefix) {
    prefix_ = std::min(prefix_, count);
    return;
  }
  // Words the block had already may hold bits of another form's time; the
  // ones it gains now come clear.
  const std::int64_t heldWords = allocatedBytes_ / 4;
  ReserveWords();
  const std::int64_t stale = std::min<std::int64_t>(wordCount_, heldWords);
  if (stale > oldWordCount) std::memset(bits_ + oldWordCount, 0, static_cast<std::size_t>(stale - oldWordCount) * 4);
  if (wordCount_ > 0) bits_[wordCount_ - 1] &= LastWordMask();
  // Added words are clear: a word mark set or not is true of them.
  if (marked_) {
    const std::int64_t markBytes = MarkWordsFor(wordCount_) * 8;
    if (markBytes > marksBytes_) ResizeBuffer(markBytes, marks_, marksBytes_, false);
  }
}

bool TRecordsBitmap::CompactGetBit(std::int32_t record) const {
  if (form_ == kList) return std::binary_search(list_.begin(), list_.end(), record);
  return record <= prefix_;
}

void TRecordsBitmap::ListInsert(std::int32_t record) {
  // Index walks of one key often come in record order: appended.
  if (list_.empty() || list_.back() < record) {
    if (static_cast<std::int32_t>(list_.size()) < ListLimit()) {
      list_.push_back(record);
      return;
    }
  } else {
    const auto at = std::lower_bound(list_.begin(), list_.end(), record);
    if (*at == record) return;
    if (static_cast<std::int32_t>(list_.size()) < ListLimit()) {
      list_.insert(at, record);
      return;
    }
  }
  MakeWords();
  SetBit(record);
}

void TRecordsBitmap::CompactSetBit(std::int32_t record) {
  if (form_ == kList) {
    ListInsert(record);
    return;
  }
  if (record <= prefix_) return;
  if (record == prefix_ + 1) {
    ++prefix_;
    return;
  }
  MakeWords();
  SetBit(record);
}

void TRecordsBitmap::ClearBit(std::int32_t record) {
  if (record < 1 || record > recordCount_) return;
  // The word form's path stays a leaf: the other forms' is a call apart.
  if (form_ != kWords) {
    CompactClearBit(record);
    return;
  }
  const auto n = static_cast<std::uint32_t>(record - 1);
  bits_[n / 32] &= ~(std::uint32_t{1} << (n % 32));
}

void TRecordsBitmap::CompactClearBit(std::int32_t record) {
  if (form_ == kList) {
    const auto at = std::lower_bound(list_.begin(), list_.end(), record);
    if (at != list_.end() && *at == record) list_.erase(at);
    return;
  }
  if (record > prefix_) return;
  if (record == prefix_) {
    --prefix_;
    return;
  }
  MakeWords();
  ClearBit(record);
}

std::int32_t TRecordsBitmap::CountSetBits() const {
  if (form_ == kWords) return CountBits(bits_, wordCount_);
  return form_ == kList ? static_cast<std::int32_t>(list_.size()) : prefix_;
}

std::int32_t TRecordsBitmap::ListRunAfter(std::int32_t record) const {
  const std::int32_t room = 32 - record % 32;
  auto at = std::lower_bound(list_.begin(), list_.end(), record + 1);
  std::int32_t run = 0;
  while (run < room && at != list_.end() && *at == record + 1 + run) {
    ++run;
    ++at;
  }
  return run;
}

bool TRecordsBitmap::CompactFindNext(std::int32_t& record, std::int32_t skip) const {
  if (skip < 1) return false;
  const std::int64_t first = (record < 0 ? 0 : static_cast<std::int64_t>(record)) + 1;  // first candidate
  if (first > recordCount_) return false;
  if (form_ == kList) {
    const auto at = std::lower_bound(list_.begin(), list_.end(), first) - list_.begin();
    if (at + skip > static_cast<std::int64_t>(list_.size())) return false;
    record = list_[static_cast<std::size_t>(at + skip - 1)];
    return true;
  }
  const std::int64_t target = first + skip - 1;
  if (target > prefix_) return false;
  record = static_cast<std::int32_t>(target);
  return true;
}

bool TRecordsBitmap::CompactFindPrior(std::int32_t& record, std::int32_t skip) const {
  if (skip < 1 || record <= 1 || recordCount_ == 0) return false;
  const std::int32_t last = record - 1 > recordCount_ ? recordCount_ : record - 1;  // last candidate
  if (form_ == kList) {
    const auto below = std::upper_bound(list_.begin(), list_.end(), last) - list_.begin();
    if (below < skip) return false;
    record = list_[static_cast<std::size_t>(below - skip)];
    return true;
  }
  const std::int64_t target = static_cast<std::int64_t>(std::min(last, prefix_)) - skip + 1;
  if (target < 1) return false;
  record = static_cast<std::int32_t>(target);
  return true;
}

bool TRecordsBitmap::FindNextAfterWord(std::int32_t& record, std::int32_t skip) const {
  if (form_ != kWords) return CompactFindNext(record, skip);
  if (skip < 1) return false;
  const std::int64_t first = (record < 0 ? 0 : static_cast<std::int64_t>(record)) + 1;  // first candidate
  if (first > recordCount_) return false;
  std::int32_t remaining = skip;
  auto index = static_cast<std::int32_t>((first - 1) / 32);
  std::uint32_t word = bits_[index] & (~std::uint32_t{0} << ((first - 1) % 32));
  for (;;) {
    if (word != 0) {
      // The next set bit (a walk's usual step) needs no count of the word.
      if (remaining == 1) {
        record = index * 32 + std::countr_zero(word) + 1;
        return true;
      }
      const int here = word == ~std::uint32_t{0} ? 32 : std::popcount(word);
      if (here >= remaining) {
        record = index * 32 + NthSetBitFromLow(word, remaining) + 1;
        return true;
      }
      remaining -= here;
    }
    index = marked_ ? NextMarkedWord(index + 1) : SkipClearWords(bits_, index + 1, wordCount_);
    if (index >= wordCount_) return false;
    word = bits_[index];
  }
}

bool TRecordsBitmap::FindPrior(std::int32_t& record, std::int32_t skip) const {
  if (form_ != kWords) return CompactFindPrior(record, skip);
  if (skip < 1 || record <= 1 || recordCount_ == 0) return false;
  const std::int32_t last = record - 1 > recordCount_ ? recordCount_ : record - 1;  // last candidate
  std::int32_t remaining = skip;
  std::int32_t index = (last - 1) / 32;
  const int topBit = (last - 1) % 32;
  std::uint32_t word = bits_[index] & (topBit == 31 ? ~std::uint32_t{0} : (std::uint32_t{2} << topBit) - 1);
  for (;;) {
    if (word != 0) {
      if (remaining == 1) {
        record = index * 32 + (31 - std::countl_zero(word)) + 1;
        return true;
      }
      const int here = word == ~std::uint32_t{0} ? 32 : std::popcount(word);
      if (here >= remaining) {
        record = index * 32 + NthSetBitFromHigh(word, remaining) + 1;
        return true;
      }
      remaining -= here;
    }
    if (--index < 0) return false;
    word = bits_[index];
  }
}

// The word loops run over local copies of the block and its length: a
// store through the block could otherwise change the members, and the
// compiler would read them again for every word instead of vectorising.

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  if (&other == this) return;
  if (form_ == kList) {
    std::erase_if(list_, [&](std::int32_t record) { return !other.GetBit(record); });
    return;
  }
  if (other.form_ == kList) {
    // No more than the other's few records are left: a list of them.
    list_.clear();
    for (const std::int32_t record : other.list_) {
      if (record > recordCount_) break;
      if (GetBit(record)) list_.push_back(record);
    }
    form_ = kList;
    return;
  }
  if (form_ == kPrefix) {
    if (other.form_ == kPrefix) {
      prefix_ = std::min(prefix_, other.prefix_);
      return;
    }
    MakeWords();
  }
  std::uint32_t* bits = bits_;
  const std::int32_t count = wordCount_;
  if (other.form_ == kPrefix) {
    // Everything past the other's run goes.
    const std::int32_t full = other.prefix_ / 32;
    if (full < count) {
      const int rest = other.prefix_ % 32;
      bits[full] &= rest == 0 ? 0 : (std::uint32_t{1} << rest) - 1;
      std::memset(bits + full + 1, 0, static_cast<std::size_t>(count - full - 1) * 4);
    }
    return;
  }
  const std::uint32_t* from = other.bits_;
  const std::int32_t shared = count < other.wordCount_ ? count : other.wordCount_;
  for (std::int32_t i = 0; i < shared; ++i) bits[i] &= from[i];
  if (shared < count) std::memset(bits + shared, 0, static_cast<std::size_t>(count - shared) * 4);
}

void TRecordsBitmap::ClearShared(TRecordsBitmap& other) {
  if (&other == this) {
    ClearAll();
    return;
  }
  // Only bits go: the word marks of either stay true.
  if (form_ == kList || other.form_ == kList) {
    // Walked from the end: a list loses its records behind the walk.
    TRecordsBitmap& listed = form_ == kList ? *this : other;
    TRecordsBitmap& partner = form_ == kList ? other : *this;
    for (std::size_t at = listed.list_.size(); at-- > 0;) {
      const std::int32_t record = listed.list_[at];
      if (!partner.GetBit(record)) continue;
      partner.ClearBit(record);
      listed.list_.erase(listed.list_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return;
  }
  MakeWords();
  other.MakeWords();
  std::uint32_t* bits = bits_;
  std::uint32_t* from = other.bits_;
  const std::int32_t shared = wordCount_ < other.wordCount_ ? wordCount_ : other.wordCount_;
  for (std::int32_t i = 0; i < shared; ++i) {
    const std::uint32_t both = bits[i] & from[i];
    bits[i] &= ~both;
    from[i] &= ~both;
  }
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  marked_ = false;
  if (&other == this) return;
  if (other.form_ == kPrefix) {
    SetRange(1, other.prefix_);
    return;
  }
  if (other.form_ == kList) {
    // A list stays one while the records fit; SetBit turns it into words
    // when they stop fitting.
    for (const std::int32_t record : other.list_) {
      if (record > recordCount_) break;
      SetBit(record);
    }
    return;
  }
  MakeWords();
  std::uint32_t* bits = bits_;
  const std::uint32_t* from = other.bits_;
  const std::int32_t words = wordCount_ < other.wordCount_ ? wordCount_ : other.wordCount_;
  for (std::int32_t i = 0; i < words; ++i) bits[i] |= from[i];
  if (wordCount_ > 0) bits_[wordCount_ - 1] &= LastWordMask();
}

void TRecordsBitmap::InvertAll() {
  marked_ = false;
  if (form_ == kPrefix && prefix_ >= recordCount_) {
    ClearAll();
    return;
  }
  if ((form_ == kPrefix && prefix_ == 0) || (form_ == kList && list_.empty())) {
    SetAll();
    return;
  }
  MakeWords();
  std::uint32_t* bits = bits_;
  const std::int32_t count = wordCount_;
  for (std::int32_t i = 0; i < count; ++i) bits[i] = ~bits[i];
  if (wordCount_ > 0) bits_[wordCount_ - 1] &= LastWordMask();
}

void TRecordsBitmap::SetAll() {
  marked_ = false;
  list_.clear();
  form_ = kPrefix;
  prefix_ = recordCount_;
}

void TRecordsBitmap::SetRange(std::int32_t first, std::int32_t last) {
  if (first < 1) first = 1;
  if (last > recordCount_) last = recordCount_;
  if (first > last) return;
  if (form_ == kPrefix && first <= prefix_ + 1) {
    prefix_ = std::max(prefix_, last);
    return;
  }
  if (form_ == kList) {
    if (first == 1 && (list_.empty() || list_.back() <= last)) {
      list_.clear();
      form_ = kPrefix;
      prefix_ = last;
      return;
    }
    if (static_cast<std::int64_t>(last) - first + 1 + static_cast<std::int64_t>(list_.size()) <= ListLimit()) {
      for (std::int32_t record = first; record <= last; ++record) ListInsert(record);
      return;
    }
  }
  MakeWords();
  const auto low = static_cast<std::uint32_t>(first - 1);
  const auto high = static_cast<std::uint32_t>(last - 1);
  const std::uint32_t firstWord = low / 32;
  const std::uint32_t lastWord = high / 32;
  const std::uint32_t lowMask = ~std::uint32_t{0} << (low % 32);
  const std::uint32_t highMask = ~std::uint32_t{0} >> (31 - high % 32);
  if (firstWord == lastWord) {
    bits_[firstWord] |= lowMask & highMask;
  } else {
    bits_[firstWord] |= lowMask;
    std::memset(bits_ + firstWord + 1, 0xFF, static_cast<std::size_t>(lastWord - firstWord - 1) * 4);
    bits_[lastWord] |= highMask;
  }
  if (marked_) {
    for (std::uint32_t word = firstWord; word <= lastWord; ++word) marks_[word / 64] |= std::uint64_t{1} << (word % 64);
  }
}

void TRecordsBitmap::Swap(TRecordsBitmap& other) noexcept {
  std::swap(bits_, other.bits_);
  std::swap(marks_, other.marks_);
  std::swap(marksBytes_, other.marksBytes_);
  std::swap(marked_, other.marked_);
  std::swap(form_, other.form_);
  std::swap(allocatedBytes_, other.allocatedBytes_);
  list_.swap(other.list_);
  std::swap(prefix_, other.prefix_);
  std::swap(recordCount_, other.recordCount_);
  std::swap(wordCount_, other.wordCount_);
}

void TRecordsBitmap::ClearAll() {
  // An empty list: no pass over the words, and the marks are rebuilt with
  // them.
  list_.clear();
  form_ = kList;
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  marked_ = false;
  recordCount_ = other.recordCount_;
  wordCount_ = other.wordCount_;
  form_ = other.form_;
  if (form_ == kList) {
    list_.assign(other.list_.begin(), other.list_.end());
    return;
  }
  list_.clear();
  if (form_ == kPrefix) {
    prefix_ = other.prefix_;
    return;
  }
  ReserveWords();
  if (wordCount_ > 0) std::memcpy(bits_, other.bits_, static_cast<std::size_t>(wordCount_) * 4);
}

}  // namespace pictova::db
