// Sessions by name across threads, the default session, and what a
// session's activation and settings reach.

#include <atomic>
#include <thread>

#include "components_test_support.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"
#include "db/storage/data_session.h"
#include "db/storage/private_folder.h"
#include "db/core/os_layer.h"
#include "db/components/vellum_query.h"
#include "db/components/field.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pictova::db::components_test {
namespace {

class SessionTest : public TComponentsTest {};

TEST_F(SessionTest, TheDefaultSessionServesEveryDataSetThatNamesNone) {
  TVellumSession& session = GetDefaultSession();
  EXPECT_EQ(session.SessionName(), "Default");
  EXPECT_EQ(GetGlobalEngine().FindSession(""), &session);
  EXPECT_EQ(GetGlobalEngine().FindSession("DEFAULT"), &session);
  EXPECT_TRUE(session.IsDefault());
  EXPECT_FALSE(session.Active());

  // A table that names no session opens through the default one, which
  // keeps the folder's database open afterwards.
  EnsureTable(Folder(), "Albums");
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(GetGlobalEngine().Active());
  TVellumDatabase* database = session.FindDatabase(Folder());
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->Temporary());
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->OpenCount(), 0);
  TVellumTable table(nullptr);
  table.SetDatabaseName(Folder());
  table.SetTableName("Albums");
  table.Open();
  EXPECT_EQ(table.Database(), database);
  EXPECT_EQ(database->OpenCount(), 1);
  table.Close();
  EXPECT_EQ(database->OpenCount(), 0);
  EXPECT_EQ(session.FindDatabase(Folder()), database);
}

// Everything below checks one session name list that is shared by all threads, and it compares
// names without regard to case.
TEST_F(SessionTest, NamesAreUniqueAcrossThreadsWithoutRegardToCase) {
  EnsureTable(Folder(), "Photos1");
  // `first` lives until the end of the test, so it holds BackupPhotoSession0 throughout. The final
  // lookup in lower case still finds it.
  TVellumSession first(nullptr);
  first.SetSessionName("BackupPhotoSession0");
  // DatabaseErrorText runs the lambda and returns the error's message, or an empty string when
  // nothing is thrown. Here a name that differs from `first` only in case is refused.
  EXPECT_EQ(DatabaseErrorText([] {
              TVellumSession other(nullptr);
              other.SetSessionName("backupPHOTOsession0");
            }),
            "Session name 'backupPHOTOsession0' already exists");
  // The default session already holds "Default", so "default" clashes with it.
  EXPECT_EQ(DatabaseErrorText([] {
              TVellumSession other(nullptr);
              other.SetSessionName("default");
            }),
            "Session name 'default' already exists");

  // Loader threads: each names a session of its own, opens the data folder
  // as a database of its own and writes in a transaction, while all of
  // them also race for one name that only one may hold at a time.
  constexpr int threads = 8;
  // The counters are atomics because all eight workers update them at once. They are read only
  // after every worker has joined.
  std::atomic<int> raceWins{0};
  std::atomic<int> raceRefusals{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 1; t <= threads; ++t) {
    // `t` is captured by value because the loop goes on changing it. Everything else is captured
    // by reference, which holds because all workers are joined before these locals go out of
    // scope.
    workers.emplace_back([&, t] {
      try {
        // The session is on the heap so it can be reset explicitly, after its database is gone.
        auto session = std::make_unique<TVellumSession>(nullptr);
        session->SetSessionName("BackupPhotoSession" + std::to_string(t));
        {
          // `racer` lives only in this block. Leaving the block frees "RACE" for later threads, so
          // more than one thread may win in turn.
          TVellumSession racer(nullptr);
          const std::string refused = DatabaseErrorText([&] { racer.SetSessionName("RACE"); });
          // An empty error text means the name was taken.
          if (refused.empty()) {
            ++raceWins;
            // Hold the name while the others try.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          } else if (refused == "Session name 'RACE' already exists") {
            ++raceRefusals;
          }
        }
        // The database is attached to the thread's own session by name. Every thread uses the
        // alias "Photos1" for the same folder, which only works because each alias lives in a
        // different session.
        auto database = std::make_unique<TVellumDatabase>(nullptr);
        database->SetSessionName(session->SessionName());
        database->SetDatabaseName("Photos1");
        database->SetDirectory(Folder());
        database->SetConnected(true);
        // The appends run inside a transaction. The table block closes before Commit.
        database->StartTransaction();
        {
          TVellumTable table(nullptr);
          table.SetSessionName(session->SessionName());
          table.SetDatabaseName("Photos1");
          table.SetTableName("Photos1");
          table.Open();
          for (int row = 0; row < 5; ++row) {
            table.Append();
            // The Id is t * 100 + row, so thread 3, row 4 gives 304. It is unique across threads
            // because row stays below 100.
            table.FieldByName("Id").SetAsInteger(t * 100 + row);
            table.FieldByName("CollectionId").SetAsInteger(t);
            table.FieldByName("FileDate").SetAsDateTime(44000.0);
            table.FieldByName("FileName").SetAsString("P" + std::to_string(t) + ".JPG");
            table.FieldByName("FileSize").SetAsFloat(1.0);
            table.FieldByName("Height").SetAsInteger(1);
            table.FieldByName("IsLocked").SetAsBoolean(false);
            table.FieldByName("IsStored").SetAsBoolean(false);
            table.FieldByName("Path").SetAsString("/p/");
            table.FieldByName("SortIndex").SetAsInteger(row);
            table.FieldByName("Width").SetAsInteger(1);
            table.Post();
          }
        }
        database->Commit(true);
        // The database is released before its session, which it names.
        database.reset();
        session.reset();
      } catch (const std::exception& error) {
        ADD_FAILURE() << "thread " << t << ": " << error.what();
        ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0);
  // With 8 threads, wins plus refusals must be exactly 8, so each thread either held "RACE" or got
  // the duplicate-name error.
  EXPECT_GE(raceWins.load(), 1);
  EXPECT_EQ(raceWins.load() + raceRefusals.load(), threads);
  // Every session of the threads is gone with its name.
  for (int t = 1; t <= threads; ++t)
    EXPECT_EQ(GetGlobalEngine().FindSession("BackupPhotoSession" + std::to_string(t)), nullptr);
  // Looking up the name in lower case still finds `first`.
  EXPECT_NE(GetGlobalEngine().FindSession("backupphotosession0"), nullptr);
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Photos1");
  ASSERT_FALSE(lines.empty());
  // 8 threads times 5 rows gives the expected count of 40.
  EXPECT_EQ(lines.back(), "rows 40");
}

TEST_F(SessionTest, ActivationAndSettingsReachTheEngineSession) {
  // The engine is switched off first, so the checks after SetActive(true) show that activating
  // this session turns it back on.
  GetGlobalEngine().SetActive(false);
  TVellumSession session(nullptr);
  // A session cannot be activated before it has a name.
  EXPECT_EQ(DatabaseErrorText([&] { session.SetActive(true); }), "Session name is missing");
  session.SetSessionName("Settings");
  session.SetPrivateDir(Folder());
  // 101 is not taken as given: ProgressSteps still reads 20 afterwards.
  session.SetProgressSteps(101);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(50);
  session.SetLockRetryCount(3);
  session.SetActive(true);
  // Activating a session activates the engine and the default session.
  EXPECT_TRUE(GetGlobalEngine().Active());
  EXPECT_TRUE(GetDefaultSession().Active());
  // The engine-side session exists only while the component is active. After SetActive(false) it
  // reads as null.
  TDataSession* engineSession = session.DataSession();
  ASSERT_NE(engineSession, nullptr);
  EXPECT_EQ(engineSession->ProgressSteps(), 50);
  EXPECT_EQ(engineSession->LockRetryCount(), 3);
  // The private folder is stored with a trailing "/" added.
  EXPECT_EQ(engineSession->PrivateDir(), Folder() + "/");
  // The engine-side name starts with the component's name followed by "_".
  EXPECT_EQ(engineSession->SessionName.rfind("Settings_", 0), 0u);
  // Changed while active: at once.
  session.SetPrivateDir(Folder() + "/sub");
  EXPECT_EQ(engineSession->PrivateDir(), Folder() + "/sub/");
  session.SetLockWaitTime(7);
  EXPECT_EQ(engineSession->LockWaitTime(), 7);
  session.SetActive(false);
  EXPECT_EQ(session.DataSession(), nullptr);
}

// A session given no private folder keeps the engine's own per-user one:
// a query's result table never lands in the process's current folder,
// which may be anywhere (here: a folder that no longer exists).
TEST_F(SessionTest, WithoutAPrivateFolderResultsGoToTheEnginesOwn) {
  EnsureTable(Folder(), "Albums");
  const std::string gone = Folder() + "/gone";
  const std::string before = OSGetCurrentDir();
  // These three steps leave the process's current directory pointing at a folder that no longer
  // exists.
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  TVellumSession session(nullptr);
  session.SetSessionName("NoPrivateFolder");
  // Errors are captured into a string so that the chdir back below always runs. A failing ASSERT
  // inside the try would return early and leave the cwd gone for later tests.
  std::string error;
  int next = 0;
  try {
    session.SetActive(true);
    EXPECT_EQ(session.DataSession()->GetPrivateDir(), UserPrivateFolder());
    TVellumQuery query(nullptr);
    query.SetSessionName("NoPrivateFolder");
    query.SetDatabaseName(Folder());
    query.SQL().Add("select max(Id) Id from Albums");
    query.ExecSQL();
    // Albums is empty, so the test expects max(Id) to read as 0 and `next` to be 1.
    next = query.FieldByName("Id").AsInteger() + 1;
    query.Close();
  } catch (const std::exception& e) {
    error = e.what();
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(next, 1);
  session.SetActive(false);
}

TEST_F(SessionTest, FreeingASessionClosesItsDatabases) {
  EnsureTable(Folder(), "Albums");
  auto session = std::make_unique<TVellumSession>(nullptr);
  session->SetSessionName("Closing");
  // Connections are kept, so the temporary database stays after the table closes.
  session->SetKeepConnections(true);
  // `declared` is on the stack and outlives the session, so its state can be checked after the
  // session is freed.
  TVellumDatabase declared(nullptr);
  declared.SetSessionName("Closing");
  declared.SetDatabaseName("Catalogue");
  declared.SetDirectory(Folder());
  declared.SetConnected(true);
  TVellumTable table(nullptr);
  table.SetSessionName("Closing");
  // Using the folder path as the database name makes the session create a temporary database for
  // it.
  table.SetDatabaseName(Folder());
  table.SetTableName("Albums");
  table.Open();
  // The folder path made a temporary database, kept after the table closes.
  TVellumDatabase* temporary = session->FindDatabase(Folder());
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Temporary());
  table.Close();
  EXPECT_EQ(session->FindDatabase(Folder()), temporary);
  // The count is two: "Catalogue", declared above, and the temporary one for the folder.
  EXPECT_EQ(session->DatabaseCount(), 2);
  session.reset();
  // The declared database is closed and falls back to the default session.
  EXPECT_FALSE(declared.Connected());
  EXPECT_EQ(declared.Session(), &GetDefaultSession());
  EXPECT_EQ(declared.SessionName(), "");
}

TEST_F(SessionTest, AutoSessionsNameThemselvesAfterTheirComponent) {
  // The session and the table get `form` as their owner and are not deleted by this test.
  TComponent form(nullptr);
  auto* session = new TVellumSession(&form);
  session->SetName("LoaderSession");
  // The automatic name is the component's Name followed by "_1".
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "LoaderSession_1");
  // The table is never given a session name. It reports the session's name from the same owner.
  auto* table = new TVellumTable(&form);
  EXPECT_EQ(table->SessionName(), "LoaderSession_1");
  // Renaming the component renames the session, and the table follows.
  session->SetName("Renamed");
  EXPECT_EQ(session->SessionName(), "Renamed_1");
  EXPECT_EQ(table->SessionName(), "Renamed_1");
}

}  // namespace
}  // namespace pictova::db::components_test
