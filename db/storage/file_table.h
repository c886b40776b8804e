#pragma once
// TFileTable: one of the engine's two tables of open files, sorted by name
// (compared trimmed, byte for byte), with its own critical section. The
// table owns its file objects. Used only by TDataEngine (engine_files.cpp);
// every access happens under `Lock`.

#include <memory>
#include <string>
#include <vector>

#include "db/core/critical_section.h"
#include "db/storage/base_file.h"

namespace pictova::db {

class TFileTable {
 public:
  TFileTable();
  ~TFileTable();
  TFileTable(const TFileTable&) = delete;
  TFileTable& operator=(const TFileTable&) = delete;

  // True when found; `index` receives the file's place or where it would
  // be inserted.
  bool Find(const std::string& name, int& index) const;
  TBaseFile* At(int index) const { return files_[static_cast<std::size_t>(index)].get(); }
  int IndexOf(const TBaseFile* file) const;
  void Insert(int index, std::unique_ptr<TBaseFile> file);
  std::unique_ptr<TBaseFile> Remove(int index);
  void Clear();
  std::size_t Count() const { return files_.size(); }

  TCriticalSection* Lock = nullptr;

 private:
  std::vector<std::unique_ptr<TBaseFile>> files_;
};

// Names compared as the file tables compare them: blanks trimmed, then
// byte for byte, as the file system tells names apart ("/data/A" and
// "/data/a" are two folders, "T.dat" and "t.dat" two files). Table names
// are the names of their files and compare the same way.
int CompareFileNames(const std::string& a, const std::string& b);
bool SameFileName(const std::string& a, const std::string& b);
std::string TrimBlanks(const std::string& text);

}  // namespace pictova::db
