/*
 * Tests files on disk opened through TDataEngine and TEngineFile. It covers one descriptor shared
 * by every engine file of a path, write generations that tell each engine file of writes made
 * through the others, names told apart by case, exclusive locks within and across processes, the
 * descriptor limit, temporary and owner-only files, the read-only fallback, and how failed system
 * calls map to engine error codes. Faults are injected by installing a TForwardingOSLayer subclass
 * with TScopedOSLayer for one scope. Tests that lower process limits or need a lock held elsewhere
 * do that work in a forked child.
 */
#include "db/storage/physical_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_identity.h"
#include "db/storage/private_folder.h"
#include "storage_test_util.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

using test_util::RaisedCode;
namespace fs = std::filesystem;

// Descriptors of this process open on the file.
int DescriptorsOn(const fs::path& file) {
  // Counts the entries in /proc/self/fd whose link resolves to the file's canonical path; entries
  // whose link cannot be read are skipped.
  int count = 0;
  const fs::path target = fs::canonical(file);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path link = fs::read_symlink(entry.path(), error);
    if (!error && link == target) ++count;
  }
  return count;
}

class DiskFiles : public test::ScratchTest {
 protected:
  // Gives the scratch path as a string, the form the engine calls take.
  std::string Name(const std::string& leaf) const { return Path(leaf).string(); }

  void MakeFile(const std::string& leaf, const std::string& content = "0123456789") {
    test::WriteFile(Path(leaf), content);
  }

  TDataEngine engine_;
};

TEST_F(DiskFiles, TwoSessionsOpeningOneTableShareOneDescriptor) {
  MakeFile("Albums.dat");
  TDataSession* first = engine_.CreateSession();
  TDataSession* second = engine_.CreateSession();
  ASSERT_NE(first, second);
  TEngineFile fromFirst(engine_);
  TEngineFile fromSecond(engine_);
  for (TEngineFile* file : {&fromFirst, &fromSecond}) {
    file->SetFileName(Name("Albums.dat"));
    file->Open();
  }
  // Both engine files reach one underlying file and one descriptor, but under different handles.
  EXPECT_EQ(fromFirst.UnderlyingFile(), fromSecond.UnderlyingFile());
  EXPECT_NE(fromFirst.Handle(), fromSecond.Handle());
  EXPECT_EQ(DescriptorsOn(Path("Albums.dat")), 1);
  EXPECT_EQ(engine_.FileCount(false), 1u);

  // Closing one engine file keeps the descriptor for the other; the last close releases it and
  // removes the table entry.
  fromFirst.Close();
  EXPECT_EQ(DescriptorsOn(Path("Albums.dat")), 1);
  EXPECT_EQ(engine_.FileCount(false), 1u);
  fromSecond.Close();
  EXPECT_EQ(DescriptorsOn(Path("Albums.dat")), 0);
  EXPECT_EQ(engine_.FileCount(false), 0u);
}

// Each session's table keeps its own cache of one shared file: a write
// through one engine file shows to the others, never to the writer itself.
TEST_F(DiskFiles, AWriteShowsToTheOtherEngineFilesOfTheFileOnly) {
  MakeFile("Albums.dat");
  TEngineFile first(engine_);
  TEngineFile second(engine_);
  for (TEngineFile* file : {&first, &second}) {
    file->SetFileName(Name("Albums.dat"));
    file->Open();
  }
  const auto writeThrough = [](TEngineFile& file) {
    TAccessGuard guard(file);
    file.Seek(0, 0);
    file.Write("x", 1);
  };
  EXPECT_FALSE(first.ChangedElsewhere());
  EXPECT_FALSE(second.ChangedElsewhere());

  // Two writes through first: first never counts its own writes as changes, while second does
  // until it records the current generation with NoteSeenGeneration.
  writeThrough(first);
  writeThrough(first);
  EXPECT_FALSE(first.ChangedElsewhere());
  EXPECT_TRUE(second.ChangedElsewhere());
  second.NoteSeenGeneration(second.GetWriteGeneration());
  EXPECT_FALSE(second.ChangedElsewhere());

  // A truncation is a write too.
  {
    TAccessGuard guard(second);
    second.Seek(0, 4);
    second.Write(nullptr, 0);
  }
  EXPECT_TRUE(first.ChangedElsewhere());
  EXPECT_FALSE(second.ChangedElsewhere());

  // Writing after missing another's write does not hide that write.
  writeThrough(first);
  // first writes after missing second's cut and still reports a change made elsewhere, so its own
  // write does not mark the other write as seen.
  EXPECT_TRUE(first.ChangedElsewhere());

  // A file opened later starts from what is on disk now.
  TEngineFile third(engine_);
  third.SetFileName(Name("Albums.dat"));
  third.Open();
  EXPECT_FALSE(third.ChangedElsewhere());
}

// The file table tells names apart as the file system does.
TEST_F(DiskFiles, NamesThatDifferInCaseAreTwoFiles) {
  MakeFile("Albums.dat", "upper");
  MakeFile("albums.dat", "lower case");
  TEngineFile upper(engine_);
  TEngineFile lower(engine_);
  upper.SetFileName(Name("Albums.dat"));
  lower.SetFileName(Name("albums.dat"));
  // Both open exclusively, which works only because the two names are separate files.
  upper.Exclusive = true;
  lower.Exclusive = true;
  upper.Open();
  lower.Open();
  EXPECT_NE(upper.UnderlyingFile(), lower.UnderlyingFile());
  EXPECT_EQ(engine_.FileCount(false), 2u);
  EXPECT_EQ(upper.GetSize(), 5);
  EXPECT_EQ(lower.GetSize(), 10);
  // A third spelling of the name matches neither file.
  EXPECT_FALSE(engine_.FileExists(Name("ALBUMS.dat"), false));
  lower.Close();
  // Deleting the lower-case file leaves the other one in place.
  EXPECT_EQ(engine_.DeleteFile(Name("albums.dat"), false), 0);
  EXPECT_TRUE(fs::exists(Path("Albums.dat")));
  upper.Close();
}

TEST_F(DiskFiles, ExclusiveOpensExcludeEveryOtherOpen) {
  MakeFile("Albums.dat");
  TEngineFile shared(engine_);
  shared.SetFileName(Name("Albums.dat"));
  shared.Open();
  TEngineFile exclusive(engine_);
  exclusive.SetFileName(Name("Albums.dat"));
  exclusive.Exclusive = true;
  // An exclusive open fails while any shared open is held; once the exclusive open holds, shared
  // opens, create, delete and rename are all denied.
  EXPECT_EQ(RaisedCode([&] { exclusive.Open(); }), errAccessDenied);
  shared.Close();
  exclusive.Open();
  EXPECT_EQ(RaisedCode([&] { shared.Open(); }), errAccessDenied);
  TBaseFile* file = nullptr;
  EXPECT_EQ(engine_.CreateFile(Name("Albums.dat"), false, false, false, file), -errAccessDenied);
  EXPECT_EQ(engine_.DeleteFile(Name("Albums.dat"), false), -errAccessDenied);
  EXPECT_EQ(engine_.RenameFile(Name("Albums.dat"), false, Name("Other.dat")), -errAccessDenied);
}

TEST_F(DiskFiles, AnotherProcessHoldingTheFileExclusivelyLocksUsOut) {
  MakeFile("Albums.dat");
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  // The child opens the file exclusively in its own engine, signals on ready, and keeps the lock
  // until the parent writes to done; its exit status is 1 if that open failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    {
      TDataEngine childEngine;
      TEngineFile file(childEngine);
      file.SetFileName(Name("Albums.dat"));
      file.Exclusive = true;
      try {
        file.Open();
      } catch (...) {
        status = 1;
      }
      char byte = 'r';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(done[0], &byte, 1);
    }
    ::_exit(status);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  TEngineFile file(engine_);
  file.SetFileName(Name("Albums.dat"));
  // While the child holds the file, this process is locked out with access denied; once the child
  // has exited, the same engine file opens.
  EXPECT_EQ(RaisedCode([&] { file.Open(); }), errAccessDenied);
  (void)!::write(done[1], &byte, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  file.Open();
  EXPECT_TRUE(file.IsOpen());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_F(DiskFiles, FortyTablesUnderThirtyTwoDescriptorsGiveTooManyOpenFiles) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child lowers its descriptor limit to 32, so 40 created tables cannot all stay open; the
    // exit status records whether errTooManyOpenFiles was the code raised.
    struct rlimit limit {32, 32};
    // Exit 100 marks a failure to lower the limit, which the parent then reports as a wrong
    // status.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(100);
    int result = 0;
    {
      TDataEngine childEngine;
      std::vector<std::unique_ptr<TEngineFile>> tables;
      for (int i = 0; i < 40 && result == 0; ++i) {
        auto file = std::make_unique<TEngineFile>(childEngine);
        file->SetFileName(Name("Photos" + std::to_string(i) + ".dat"));
        try {
          file->CreateNew();
          tables.push_back(std::move(file));
        } catch (const EVellumEngineError& error) {
          result = error.ErrorCode() == errTooManyOpenFiles ? 1 : 2;
        }
      }
    }
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "1: 11012 raised; 0: every table opened; 2: another code";
}

TEST_F(DiskFiles, TemporaryFilesAreDeletedWithTheirLastHandle) {
  TEngineFile file(engine_);
  file.SetFileName(Name("Scratch.dat"));
  // Temporary makes Close delete the file from disk.
  file.Temporary = true;
  file.CreateNew();
  EXPECT_TRUE(fs::exists(Path("Scratch.dat")));
  file.Close();
  EXPECT_FALSE(fs::exists(Path("Scratch.dat")));
}

TEST_F(DiskFiles, CreatedFilesArePrivateToTheUser) {
  for (const bool temporary : {false, true}) {
    TEngineFile file(engine_);
    file.SetFileName(Name(temporary ? "Temp.dat" : "Albums.dat"));
    file.Temporary = temporary;
    file.CreateNew();
    struct stat info {};
    ASSERT_EQ(::stat(file.FileName().c_str(), &info), 0);
    // Plain and temporary created files alike must be readable and writable by the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file.FileName();
  }
}

TEST_F(DiskFiles, ANewNameIsNeverCreatedThroughALink) {
  // Link.dat points at a file that does not exist; creating through that name must fail and must
  // not bring the target into being.
  fs::create_symlink(Path("elsewhere.dat"), Path("Link.dat"));
  TEngineFile file(engine_);
  file.SetFileName(Name("Link.dat"));
  file.Temporary = true;
  EXPECT_NE(RaisedCode([&] { file.CreateNew(); }), 0u);
  EXPECT_FALSE(fs::exists(Path("elsewhere.dat")));
}

TEST_F(DiskFiles, AReadOnlyFileOpensForReading) {
  MakeFile("Locked.dat");
  // With owner write removed, Open falls back to read-only and sets both flags; reads work, and a
  // write raises the write error.
  fs::permissions(Path("Locked.dat"), fs::perms::owner_read | fs::perms::group_read);
  TEngineFile file(engine_);
  file.SetFileName(Name("Locked.dat"));
  file.Open();
  EXPECT_TRUE(file.ReadOnly);
  EXPECT_TRUE(file.ReadOnlyAttribute);
  char buffer[10];
  EXPECT_EQ(file.Read(buffer, 10), 10);
  EXPECT_EQ(RaisedCode([&] { file.Write("x", 1); }), errWriteError);
}

// Only a refusal to write opens a file for reading instead: any other
// failure to open it for writing is reported as what it is.
TEST_F(DiskFiles, OnlyARefusalToWriteOpensAFileForReading) {
  // Fails every open for writing with the errno given.
  class TRefusingLayer : public TForwardingOSLayer {
   public:
    explicit TRefusingLayer(int error) : TForwardingOSLayer(DefaultOSLayer()), error_(error) {}
    // Opens for writing fail with the chosen errno, while read-only opens pass through, so the
    // engine has a fallback to take.
    TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override {
      if (!readOnly) {
        OSSetLastError(error_);
        return InvalidFileHandle;
      }
      return target().OpenFile(name, readOnly, exclusive, temporary, hidden);
    }

   private:
    int error_;
  };
  // EACCES, EROFS and EPERM count as refusals to write and must open read-only with nothing
  // raised; the other errno values map to their own engine codes.
  const struct {
    int Error;
    std::uint16_t Raised;
  } cases[] = {{EACCES, 0},
               {EROFS, 0},
               {EPERM, 0},
               {EMFILE, errTooManyOpenFiles},
               {ENFILE, errTooManyOpenFiles},
               {ENOMEM, errOutOfMemory},
               {EINTR, errUnknownOSError},
               {EIO, errUnknownOSError}};
  MakeFile("Albums.dat");
  for (const auto& item : cases) {
    SCOPED_TRACE(item.Error);
    TRefusingLayer layer(item.Error);
    TScopedOSLayer scoped(layer);
    TEngineFile file(engine_);
    file.SetFileName(Name("Albums.dat"));
    EXPECT_EQ(RaisedCode([&] { file.Open(); }), item.Raised);
    // ReadOnly is set exactly in the fallback cases.
    EXPECT_EQ(file.ReadOnly, item.Raised == 0);
    if (item.Raised == 0) file.Close();
  }
}

// A disk that fills up mid-write stores part of the bytes and then refuses
// the rest; the write error keeps the system's reason (ENOSPC), so that the
// user can be told the disk is full.
TEST_F(DiskFiles, AWriteCutShortKeepsTheSystemsReason) {
  class TFillingDiskLayer : public TForwardingOSLayer {
   public:
    TFillingDiskLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
    std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
      // Writes at most one byte per call and sets ENOSPC whenever fewer bytes than asked were
      // written, as a full disk does.
      const std::int64_t done = target().WriteFile(handle, buffer, count > 1 ? 1 : count);
      if (done == count) return done;
      OSSetLastError(ENOSPC);
      return done;
    }
  };
  TEngineFile file(engine_);
  file.SetFileName(Name("Albums.dat"));
  file.CreateNew();
  TFillingDiskLayer layer;
  TScopedOSLayer scoped(layer);
  for (const bool seek : {false, true}) {
    SCOPED_TRACE(seek);
    // Both the plain write and the combined form must raise the write error while LastErrorContext
    // keeps ENOSPC.
    EXPECT_EQ(RaisedCode([&] { seek ? file.SeekAndWrite(0, "abc", 3) : file.Write("abc", 3); }), errWriteError);
    EXPECT_EQ(engine_.LastErrorContext().OSErrorCode, ENOSPC);
  }
  file.Close();
}

TEST_F(DiskFiles, RenamingAndDeletingClosedFiles) {
  MakeFile("Albums.dat");
  MakeFile("Taken.dat");
  // Renaming onto an existing name is refused with access denied.
  EXPECT_EQ(engine_.RenameFile(Name("Albums.dat"), false, Name("Taken.dat")), -errAccessDenied);
  EXPECT_EQ(engine_.RenameFile(Name("Albums.dat"), false, Name("Albums.dbk")), 0);
  EXPECT_TRUE(fs::exists(Path("Albums.dbk")));
  EXPECT_EQ(engine_.DeleteFile(Name("Albums.dbk"), false), 0);
  EXPECT_FALSE(fs::exists(Path("Albums.dbk")));
  EXPECT_EQ(engine_.DeleteFile(Name("Albums.dbk"), false), -errFileNotFound);
  EXPECT_EQ(engine_.FileCount(false), 0u);

  TEngineFile file(engine_);
  file.SetFileName(Name("Taken.dat"));
  file.Open();
  file.Close();
  // Rename and Delete work on a closed engine file, and Rename updates its file name.
  file.Rename(Name("Moved.dat"));
  EXPECT_EQ(file.FileName(), Name("Moved.dat"));
  EXPECT_TRUE(file.Exists());
  file.Delete();
  EXPECT_FALSE(file.Exists());
}

TEST_F(DiskFiles, FailedTransfersAndFlushesAreErrors) {
  // The recording layer counts flushes and fails flushes, writes or reads on request.
  test_util::TRecordingOSLayer layer;
  TScopedOSLayer scoped(layer);
  TEngineFile file(engine_);
  file.SetFileName(Name("Albums.dat"));
  file.CreateNew();
  file.Write("header", 6);
  file.Flush();
  EXPECT_EQ(layer.Flushes, 1);

  layer.FailFlushes = true;
  EXPECT_EQ(RaisedCode([&] { file.Flush(); }), errWriteError);
  // The failed flush leaves the layer's system error in LastErrorContext.
  EXPECT_EQ(engine_.LastErrorContext().OSErrorCode, 5);
  layer.FailFlushes = false;
  layer.FailWrites = true;
  EXPECT_EQ(RaisedCode([&] { file.Write("x", 1); }), errWriteError);
  layer.FailWrites = false;
  layer.FailReads = true;
  char byte = 0;
  file.Seek(0, 0);
  EXPECT_EQ(RaisedCode([&] { file.Read(&byte, 1); }), errReadError);
  layer.FailReads = false;
  // A seek the system refuses is an error, never a position.
  EXPECT_EQ(RaisedCode([&] { file.Seek(0, -5); }), errUnknownOSError);
  // So is it in a seek and write in one call, which then writes nothing;
  // a refused write there is the write error.
  EXPECT_EQ(RaisedCode([&] { file.SeekAndWrite(-5, "x", 1); }), errUnknownOSError);
  layer.FailWrites = true;
  EXPECT_EQ(RaisedCode([&] { file.SeekAndWrite(0, "x", 1); }), errWriteError);
  layer.FailWrites = false;
  // Writing at 8 and then at 2 over "header" gives "heADer", two zero gap bytes, "a" and "b"; the
  // cut at 9 then drops the "b".
  file.SeekAndWrite(8, "ab", 2);
  file.SeekAndWrite(2, "AD", 2);
  EXPECT_EQ(file.Seek(1, 0), 4);
  file.SeekAndWrite(9, nullptr, 0);
  file.Close();
  EXPECT_EQ(test::ReadFile(Path("Albums.dat")), std::string("heADer\0\0a", 9));
}

// A seek and read in one call against the two calls, on disk (the system
// layer's one step, and a forwarding layer's two) and in memory: the same
// bytes, position after it and errors.
TEST_F(DiskFiles, ASeekAndReadIsTheSeekThenTheRead) {
  struct TCase {
    const char* name;
    bool inMemory;
    bool forwarding;
  };
  for (const TCase& c : {TCase{"disk", false, false}, TCase{"forwarded", false, true}, TCase{"memory", true, false}}) {
    SCOPED_TRACE(c.name);
    test_util::TRecordingOSLayer layer;
    std::optional<TScopedOSLayer> scoped;
    // Only the forwarded case installs the recording layer.
    if (c.forwarding) scoped.emplace(layer);
    TEngineFile file(engine_);
    file.InMemory = c.inMemory;
    file.SetFileName(Name(std::string(c.name) + ".dat"));
    file.CreateNew();
    file.Write("0123456789", 10);
    char bytes[8] = {};
    EXPECT_EQ(file.SeekAndRead(2, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "234");
    // Reading 3 bytes from offset 2 leaves the position at 5.
    EXPECT_EQ(file.Seek(1, 0), 5);
    // A short read is the read error unless allowed, and moves the position
    // as the read does.
    EXPECT_EQ(RaisedCode([&] { file.SeekAndRead(8, bytes, 4); }), errReadError);
    // The allowed short read from 8 returns 2 and leaves the position at 10, the end.
    EXPECT_EQ(file.SeekAndRead(8, bytes, 4, true), 2);
    EXPECT_EQ(std::string(bytes, 2), "89");
    EXPECT_EQ(file.Seek(1, 0), 10);
    // A refused seek raises what the seek alone raises, and reads nothing.
    const auto seekCode = RaisedCode([&] { file.Seek(0, -5); });
    // The position is moved to 3 first, away from the end, before the refused combined call.
    file.Seek(0, 3);
    EXPECT_EQ(RaisedCode([&] { file.SeekAndRead(-5, bytes, 1); }), seekCode);
    if (c.forwarding) {
      // Three reads reached the layer, the first at 2 and the last at 8; the refused seek read
      // nothing.
      ASSERT_EQ(layer.Reads.size(), 3u);
      EXPECT_EQ(layer.Reads[0].Offset, 2);
      EXPECT_EQ(layer.Reads[2].Offset, 8);
      layer.FailReads = true;
      EXPECT_EQ(RaisedCode([&] { file.SeekAndRead(0, bytes, 1); }), errReadError);
      layer.FailReads = false;
    }
    file.Close();
    // The in-memory file is deleted so it does not stay in the engine's table.
    if (c.inMemory) file.Delete();
  }
}

TEST_F(DiskFiles, SessionsKeepTemporaryTablesInAPrivateFolder) {
  TDataSession* session = engine_.CreateSession();
  // The session's folder is the user's private folder, checked with lstat so that a link does not
  // pass: a real directory with mode 0700 owned by the effective user.
  const std::string folder = session->GetPrivateDir();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, UserPrivateFolder());
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // Somebody else's folder, or one open to others, is never taken.
  fs::create_directory(Path("open"));
  // A folder open to everyone, or a link to one, is refused, while a folder that does not yet
  // exist is made.
  fs::permissions(Path("open"), fs::perms::all);
  EXPECT_FALSE(EnsurePrivateFolder(Name("open")));
  fs::create_symlink(Path("open"), Path("link"));
  EXPECT_FALSE(EnsurePrivateFolder(Name("link")));
  EXPECT_TRUE(EnsurePrivateFolder(Name("mine")));

  // A unique name asked for in the private folder lies inside it and names no existing file.
  const std::string unique = engine_.MakeUniqueFileName(folder, ".dat", false);
  EXPECT_EQ(unique.rfind(folder, 0), 0u);
  EXPECT_FALSE(fs::exists(unique));
}

// Fails the calls that tell files apart and make private folders.
class TIdentityFaultLayer : public TForwardingOSLayer {
 public:
  TIdentityFaultLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  bool GetFileIdentity(const std::string&, TFileIdentity&) override { return Fail(); }
  bool GetHandleIdentity(TFileHandle, TFileIdentity&) override { return Fail(); }
  bool MakePrivateFolder(const std::string&) override { return Fail(); }
  // Counts the calls that reached this layer.
  int Calls = 0;

 private:
  bool Fail() {
    // Sets errno to EIO before failing, so callers see a system reason.
    ++Calls;
    errno = EIO;
    return false;
  }
};

TEST_F(DiskFiles, FileIdentitiesAndPrivateFoldersGoThroughTheOSLayer) {
  MakeFile("Albums.dat");
  TEngineFile file(engine_);
  file.SetFileName(Name("Albums.dat"));
  file.Open();
  TFileIdentity byName;
  TFileIdentity byHandle;
  ASSERT_TRUE(GetPathIdentity(Name("Albums.dat"), byName));
  ASSERT_TRUE(GetOpenFileIdentity(file, byHandle));
  // Identity by path and by open handle agree for the same file, while the scratch folder itself
  // has none.
  EXPECT_EQ(byName, byHandle);
  EXPECT_FALSE(GetPathIdentity(Path("").string(), byName));  // a folder has none

  TIdentityFaultLayer layer;
  {
    TScopedOSLayer scoped(layer);
    EXPECT_FALSE(GetPathIdentity(Name("Albums.dat"), byName));
    EXPECT_FALSE(GetOpenFileIdentity(file, byHandle));
    EXPECT_FALSE(EnsurePrivateFolder(Name("private")));
  }
  // Each of the three calls went through the layer once, and the failed folder was not made; with
  // the layer gone, the same folder is made.
  EXPECT_EQ(layer.Calls, 3);
  EXPECT_FALSE(fs::exists(Path("private")));
  EXPECT_TRUE(EnsurePrivateFolder(Name("private")));
  file.Close();
}

}  // namespace
}  // namespace pictova::db
