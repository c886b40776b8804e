// The engine component: its settings as the engine object receives them,
// its instances, and the engine error that reaches the application.

#include "components_test_support.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_error.h"

namespace pictova::db::components_test {
namespace {

class EngineTest : public TComponentsTest {};

// Each setter either clamps its value, refuses it with a database error, or keeps the old value.
// The test also checks that the clamped value is what the data engine object holds.
TEST_F(EngineTest, SettingsReachTheEngineObjectWithinTheirLimits) {
  TVellumEngine& engine = GetGlobalEngine();
  TDataEngine& object = engine.DataEngine();
  EXPECT_EQ(GetDataEngine(), &object);
  EXPECT_EQ(engine.EngineVersion(), "4.23 Build 2");
  EXPECT_EQ(engine.LockFileName(), "vellum.lck");
  EXPECT_TRUE(engine.FilterRecordCounts());

  // A value below the minimum is raised rather than refused. An index buffer of 1000 reads back as
  // 32768, a blob buffer count of 1 as 32, and a data buffer of 100 as 8192.
  engine.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 32768u);
  engine.SetMaxTableBlobBufferCount(1);
  EXPECT_EQ(engine.MaxTableBlobBufferCount(), 32u);
  engine.SetMaxTableDataBufferSize(100);
  // This reads the field on the data engine object itself, so it shows the setter passes the
  // clamped value through.
  EXPECT_EQ(object.MaxTableDataBufferSize, 8192u);
  // 0x8000 is 32768. It replaces the minimum just checked.
  engine.SetMaxTableDataBufferSize(0x8000);

  // A missing leading dot is added, so "dat" becomes ".dat" and "old" becomes ".old". A value
  // given with its dot, such as ".bbk", is used as is.
  engine.SetTableDataExtension("dat");
  EXPECT_EQ(engine.TableDataExtension(), ".dat");
  engine.SetTableBlobBackupExtension("old");
  EXPECT_EQ(object.TableBlobBackupExtension, ".old");
  engine.SetTableBlobBackupExtension(".bbk");
  // An empty extension raises an error rather than falling back to a default.
  EXPECT_EQ(DatabaseErrorText([&] { engine.SetTableIndexExtension(""); }),
            "A table file extension cannot be empty");

  // An out-of-range threshold (101) or read-lock count (0) is ignored without an error, and the
  // getter still returns the earlier value.
  const std::uint8_t threshold = engine.TableFilterIndexThreshhold();
  engine.SetTableFilterIndexThreshhold(101);
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), threshold);
  const std::uint16_t readLocks = engine.TableMaxReadLockCount();
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.TableMaxReadLockCount(), readLocks);
  engine.SetTableReadLockWaitTime(2);
  EXPECT_EQ(object.TableReadLockWaitTime, 2);
  engine.SetTableReadLockWaitTime(3);

  // Any setting changed while a session is active is refused.
  TVellumSession session(nullptr);
  session.SetSessionName("Active");
  session.SetActive(true);
  EXPECT_TRUE(engine.Active());
  const std::string refused = "Cannot perform this operation when the engine is active";
  EXPECT_EQ(DatabaseErrorText([&] { engine.SetMaxTableDataBufferCount(100); }), refused);
  EXPECT_EQ(DatabaseErrorText([&] { engine.SetTableDataExtension(".x"); }), refused);
  EXPECT_EQ(DatabaseErrorText([&] { engine.SetLargeFileSupport(true); }), refused);
  EXPECT_EQ(DatabaseErrorText([&] { engine.SetEngineSignature("other"); }), refused);
  EXPECT_EQ(DatabaseErrorText([&] { engine.SetLockFileName("other.lck"); }), refused);
  // FilterRecordCounts is a plain switch.
  engine.SetFilterRecordCounts(false);
  engine.SetFilterRecordCounts(true);
  // Deactivating the engine deactivates its sessions.
  engine.SetActive(false);
  EXPECT_FALSE(session.Active());
}

// NewInstance beside the global engine returns that same object, and one more call throws. One
// FreeInstance then brings the count back to 1 while the global engine stays the same object.
TEST_F(EngineTest, ASecondInstanceIsTheSameComponentAndAThirdIsRefused) {
  TVellumEngine& engine = GetGlobalEngine();
  EXPECT_EQ(TVellumEngine::InstanceCount(), 1);
  TVellumEngine* second = TVellumEngine::NewInstance();
  EXPECT_EQ(second, &engine);
  EXPECT_EQ(DatabaseErrorText([] { TVellumEngine::NewInstance(); }), "An engine component already exists");
  TVellumEngine::FreeInstance();
  EXPECT_EQ(TVellumEngine::InstanceCount(), 1);
  EXPECT_EQ(&GetGlobalEngine(), &engine);
}

TEST_F(EngineTest, EngineErrorsCarryTheirCodeAndContext) {
  TVellumTable table(nullptr);
  table.SetDatabaseName(Folder());
  table.SetTableName("Missing");
  try {
    // Opening a table that does not exist raises an EVellumEngineError carrying code 11010 and the
    // table name.
    table.Open();
    FAIL() << "opened a missing table";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11010u);
    EXPECT_EQ(error.ErrorTableName(), "Missing");
    // rfind with start position 0 can only match at index 0, so this checks that the message
    // starts with the prefix.
    EXPECT_EQ(std::string(error.what()).rfind("Vellum Engine Error # 11010 ", 0), 0u) << error.what();
  }
  // The failed open leaves the table inactive.
  EXPECT_FALSE(table.Active());
  // RaiseEngineError builds the exception from the last error's context.
  try {
    RaiseEngineError(11010);
    FAIL();
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11010u);
    // The table name comes from the context of the earlier failed open, since RaiseEngineError is
    // given only the code.
    EXPECT_EQ(error.ErrorTableName(), "Missing");
    EXPECT_EQ(std::string(error.what()).rfind("Vellum Engine Error # 11010 ", 0), 0u) << error.what();
  }
}

}  // namespace
}  // namespace pictova::db::components_test
