#pragma once
// The rollback journal of a table's commit. Before a commit changes any
// byte of the table's data, index or BLOB file, the journal keeps the old
// contents of that region, with the files' lengths at the start of the
// commit, in a journal file beside the table (the table's name with
// JournalExtension), and makes it durable, folder entry included, before
// the first change. The commit then writes and flushes the table files;
// removing the journal is the commit point. A journal found on disk under
// the table's write lock was left by a writer that died before that point:
// RecoverJournal puts the old bytes and lengths back. The table files keep
// their own format; nothing of them says a journal exists.
//
// A commit of one table ends instead by wiping the journal's signature and
// flushing that (its header then fails its check: nothing to put back), and
// the file stays for the next commit, which writes over it: no file is made
// or deleted, and no folder flushed, per commit. Records a journal keeps
// from an earlier commit fail their check (they carry another salt).
// The table that kept it deletes it when it closes (unless another session
// may be about to write over it); deleting, renaming or replacing the table
// deletes it too.
//
// A commit over several tables also writes a commit list (commit_list.h)
// that names each table's journal, and each journal names the list: removing
// the list is then the commit point, and a journal whose list is gone
// belongs to a commit that went through.
//
// Journal file (integers little-endian):
//   header: the 8-byte signature, an 8-byte salt drawn for the commit, the
//   data, index and BLOB file lengths at the start of the commit (8 bytes
//   each, -1 for a file that takes no part), the commit list's file name
//   (a length byte and the name; empty for a commit of one table), CRC-32
//   of the header bytes before it;
//   records, up to the end of the file or the first that fails its check:
//   the file (1 byte: 0 data, 1 index, 2 BLOB), offset (8), length L (4,
//   1 to JournalRecordLimit), the L old bytes, CRC-32 of the salt and the
//   record bytes before it.
// Records are written and flushed before the regions they keep change, so
// a record cut short by a crash keeps a region that never changed: reading
// stops there. A header that fails its check belongs to a journal cut short
// before anything of the table changed.
//
// Ownership: a table owns the journal of its commit; the engine files given
// to it belong to the table and stay open while the journal lives. Not
// thread-safe. Failures raise EVellumEngineError (9217 / 9218, the file
// table's codes) with the table's name.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/storage/engine_file.h"

namespace pictova::db {

// The table file a record keeps bytes of.
enum TJournalFile : int { jfData = 0, jfIndex = 1, jfBlob = 2 };
inline constexpr int JournalFileCount = 3;
using TJournalFiles = std::array<TEngineFile*, JournalFileCount>;

inline constexpr char JournalExtension[] = ".jnl";
// The most bytes one record keeps; longer regions take several.
inline constexpr std::int64_t JournalRecordLimit = std::int64_t{1} << 20;
// A retired journal longer than this is cut back to its wiped signature: a
// large commit's (an emptied table's) would otherwise hold its disk space
// for as long as it is kept. One longer still was left by a writer that
// died before the cut.
inline constexpr std::int64_t KeptJournalLimit = std::int64_t{1} << 20;

class TRollbackJournal {
 public:
  // `fileName` is the journal's full name; `files` the table's files (null
  // for a file the table does not have).
  TRollbackJournal(TDataEngine& engine, std::string fileName, TJournalFiles files, std::string messageName);
  // Closes the journal file (it stays on disk).
  ~TRollbackJournal();
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  // Notes the files' lengths now and the commit list's name (empty for a
  // commit of one table). Nothing is written yet. With `kept` (the journal
  // file on disk, holding no commit, open for writing) that file is written
  // over rather than made anew.
  void Begin(const std::string& commitList, std::unique_ptr<TEngineFile> kept = nullptr);
  // Keeps the bytes [offset, offset + length) of a file as they are now,
  // as far as they lie within its length at Begin and were not kept
  // before; a negative length reaches to that old end (a cut).
  void Keep(int file, std::int64_t offset, std::int64_t length);
  // Notes that the commit changes the file (it is flushed before the
  // commit point).
  void MarkChanged(int file) { changed_[static_cast<std::size_t>(file)] = true; }
  // Whether kept bytes wait to be written.
  bool HasPending() const { return pendingSize_ > 0 || !headerWritten_; }
  // Writes what waits and flushes the journal (creating it the first time,
  // which makes its folder entry durable too).
  void Sync();
  // Whether the commit changed (or is about to change) the file.
  bool Changed(int file) const { return changed_[static_cast<std::size_t>(file)]; }
  // Whether the journal names a commit list.
  bool Listed() const { return !commitList_.empty(); }
  // Deletes the journal (after a commit list's removal committed it).
  void Remove();
  // The commit point of a commit of one table: wipes the journal's header
  // and flushes it; the file stays on disk, closed (cut back when longer
  // than KeptJournalLimit).
  void Retire();
  // Puts every kept byte and length back, flushes the files, and deletes
  // the journal. Nothing kept was changed before Sync, so what waits is
  // dropped. On failure the journal stays on disk for the next opener.
  void RollBack();

 private:
  void AppendRecord(int file, std::int64_t offset, std::int64_t length);
  std::vector<std::uint8_t> HeaderBytes() const;
  // Adds bytes to what waits, writing out each time the area fills.
  void Put(const std::uint8_t* bytes, std::size_t count);
  void WritePending();
  void Close();

  TDataEngine& engine_;
  std::string fileName_;
  TJournalFiles files_;
  std::string messageName_;
  std::unique_ptr<TEngineFile> journal_;
  std::uint64_t salt_ = 0;
  std::array<std::int64_t, JournalFileCount> oldLengths_{};
  std::array<bool, JournalFileCount> changed_{};
  std::string commitList_;
  // Kept ranges of each file: start to end.
  std::array<std::map<std::int64_t, std::int64_t>, JournalFileCount> kept_;
  // What waits to be written: the header until it is, then kept records.
  // The area is taken once, at its full size and unzeroed, and written out
  // whenever it fills, records split across writes as they come: a large
  // commit neither grows nor clears it.
  std::unique_ptr<std::uint8_t[]> pending_;
  std::size_t pendingSize_ = 0;
  std::int64_t size_ = 0;
  // Where the device was last asked to start writing up to.
  std::int64_t startedTo_ = 0;
  bool headerWritten_ = false;
  // The journal file exists on disk (open or not).
  bool created_ = false;
  // A retirement that failed may have wiped the signature on disk.
  bool wiped_ = false;
};

// What a journal file on disk holds.
struct TJournalHeader {
  std::uint64_t Salt = 0;
  std::array<std::int64_t, JournalFileCount> OldLengths{};
  std::string CommitList;
  std::int64_t Size = 0;  // bytes of the header
};

// Reads a journal's header; false when it fails its check (a journal cut
// short before anything of its table changed) or names a length beyond the
// engine's largest file.
bool ReadJournalHeader(TEngineFile& journal, TJournalHeader& header);
// The same, read by name without opening the journal in any share mode
// (for a look without the table's write lock): 1 read, 0 failed its check,
// -1 could not be read.
int PeekJournalHeader(TDataEngine& engine, const std::string& journalName, TJournalHeader& header);

// Puts back the records of a journal whose header was read, and the files'
// old lengths, then flushes every file it names (the first failed flush is
// raised once all were tried). Reading stops at the first
// record that fails its check or reaches past its file's old length (a
// file is never made longer than it was). Records of a file given as null
// are passed over. Raises what the files raise.
void ApplyJournal(TEngineFile& journal, const TJournalHeader& header, const TJournalFiles& files);

// Whether a journal file exists and holds only a wiped header (a commit of
// one table that went through). Read without opening the journal in any
// share mode, so a writer about to reuse it is never kept out. False when
// it cannot be read.
bool IsRetiredJournal(TDataEngine& engine, const std::string& journalName);
// Deletes a retired journal longer than KeptJournalLimit, which no living
// writer keeps; the caller holds the table's write lock. Never raises: a
// journal that cannot be looked at or deleted stays.
void RemoveDeadWritersJournal(TDataEngine& engine, const std::string& journalName);

// What RecoverJournal found: no journal, one removed that held nothing to
// put back (or kept, joCold), one rolled back.
enum TJournalOutcome { joNone, joDiscarded, joRolledBack, joCold };

// Deals with the journal a writer left beside a table (the caller holds the
// table's write lock): rolled back when its commit never reached its commit
// point, otherwise only removed. A commit list it names is removed once no
// journal it names is left. With `readOnly` nothing is changed: a journal
// that would be rolled back raises 11013 (access denied). With
// `coldJournal` a journal whose header fails its check stays on disk for
// the caller's commit to write over (joCold), handed over open for writing
// (exclusively) in *coldJournal.
TJournalOutcome RecoverJournal(TDataEngine& engine, const std::string& journalName, const TJournalFiles& files,
                               const std::string& messageName, bool readOnly,
                               std::unique_ptr<TEngineFile>* coldJournal = nullptr);

}  // namespace pictova::db
