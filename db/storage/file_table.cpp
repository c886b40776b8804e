/*
 * Keeps open files in a vector sorted by trimmed, byte-wise name order and finds them by binary
 * search. Find gives the match or the insertion point, so a caller keeps the order only by
 * inserting at the index a failed Find returned; Remove hands ownership back to the caller. The
 * critical section is made with the table and freed only after its files are destroyed.
 */
#include "db/storage/file_table.h"

#include <string_view>

#include "db/core/path_names.h"

namespace pictova::db {

namespace {

std::string_view TrimmedView(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

std::string TrimBlanks(const std::string& text) { return std::string(TrimmedView(text)); }

// Called for every open database on each table or database opened: it
// compares in place rather than copying both names.
int CompareFileNames(const std::string& a, const std::string& b) {
  const int order = TrimmedView(a).compare(TrimmedView(b));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool SameFileName(const std::string& a, const std::string& b) { return CompareFileNames(a, b) == 0; }

TFileTable::TFileTable() {
  Lock = OSAllocCriticalSection();
  OSInitCriticalSection(Lock);
}

TFileTable::~TFileTable() {
  files_.clear();
  OSDeleteCriticalSection(Lock);
  OSFreeCriticalSection(Lock);
}

bool TFileTable::Find(const std::string& name, int& index) const {
  const std::string key = TrimBlanks(name);
  int low = 0;
  int high = static_cast<int>(files_.size()) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = CompareFileNames(files_[static_cast<std::size_t>(middle)]->Name(), key);
    if (order < 0) {
      low = middle + 1;
    } else if (order > 0) {
      high = middle - 1;
    } else {
      index = middle;
      return true;
    }
  }
  // Not found: low is the insertion point, e.g. names a and c, key b: middle 0 moves low to 1,
  // middle 1 moves high to 0, index 1.
  index = low;
  return false;
}

int TFileTable::IndexOf(const TBaseFile* file) const {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].get() == file) return static_cast<int>(i);
  }
  return -1;
}

void TFileTable::Insert(int index, std::unique_ptr<TBaseFile> file) {
  files_.insert(files_.begin() + index, std::move(file));
}

std::unique_ptr<TBaseFile> TFileTable::Remove(int index) {
  std::unique_ptr<TBaseFile> file = std::move(files_[static_cast<std::size_t>(index)]);
  files_.erase(files_.begin() + index);
  return file;
}

void TFileTable::Clear() { files_.clear(); }

}  // namespace pictova::db
