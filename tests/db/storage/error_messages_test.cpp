/*
 * Checks how the data engine turns an error code and a context into an EVellumEngineError.
 * kEveryCode pairs each code in ErrorMessageTable with its text once the FixedContext items are
 * filled in, and what() puts the code in front of that text. Further tests cover the RaiseError
 * forms that take the items one by one, codes with no text, messages cut to 254 bytes on a UTF-8
 * character boundary, and GetExceptionErrorCode. A platform error noted with NoteOSError stays
 * pending for the next raise in the same thread, which uses it up. Threads raising at once each
 * keep their own context.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "db/core/os_errors.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/error_messages.h"
#include "storage_test_util.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

using test_util::RaisedCode;

// One row of the table below: an engine code and the full text it must raise with.
struct TExpectedMessage {
  std::uint16_t code;
  const char* text;
};

// Every code, raised with the same context: table "Albums", database
// "/data/photos", field "Caption", index "ByName", a parser's detail text at
// line 1, column 7, and operating-system error 42.
const TExpectedMessage kEveryCode[] = {
      {8705, "Beginning of table 'Albums' unexpectedly encountered"},
      {8706, "End of table 'Albums' unexpectedly encountered"},
      {8708, "Record has been changed or deleted by another user, session, or table cursor in the table 'Albums'"},
      {8709, "No current record in the table 'Albums'"},
      {8710, "Record not found in the table 'Albums'"},
      {8711, "End of BLOB field in the table 'Albums' reached prematurely"},
      {8961, "Header information corrupt in the table 'Albums'"},
      {8962, "Data record buffers corrupt in the table 'Albums'"},
      {8963, "BLOB block buffers corrupt in the table 'Albums'"},
      {8965, "Index page buffers corrupt in the table 'Albums'"},
      {9217, "Error reading from the table or backup file 'Albums'"},
      {9218, "Error writing to the table or backup file 'Albums'"},
      {9477, "Maximum record size exceeded in the table 'Albums'"},
      {9479, "The table 'Albums' is full and cannot contain any more data"},
      {9480, "The database '/data/photos' is full and cannot contain any more tables"},
      {9482, "Too many filters defined for the table 'Albums'"},
      {9487, "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'Albums'"},
      {9492, "Maximum or minimum limits on number of fields exceeded in the table 'Albums'"},
      {9494, "Too many BLOBs opened in the table 'Albums'"},
      {9498, "Too many BLOB fields or invalid BLOB block size specified for the table 'Albums'"},
      {9729, "Duplicate key found in the index 'ByName' of the table 'Albums'"},
      {9730, "The value for the field 'Caption' in the table 'Albums' is below the minimum allowable value"},
      {9731, "The value for the field 'Caption' in the table 'Albums' is above the maximum allowable value"},
      {9732, "A value must be provided for the field 'Caption' in the table 'Albums'"},
      {9985, "Invalid field number or name 'Caption' specified for the table 'Albums'"},
      {9993, "A primary index is already defined for the table 'Albums' and cannot be added again"},
      {9998, "Invalid BLOB offset into the table 'Albums' specified"},
      {10000, "Invalid field definition specified for the field 'Caption' in the table 'Albums'"},
      {10006, "Invalid default expression or min/max constraint specified for the field 'Caption' in the table 'Albums'"},
      {10010, "The secondary index name is missing or not specified for the table 'Albums'"},
      {10015, "Password provided for the table 'Albums' is invalid"},
      {10022, "Invalid secondary index name 'ByName' specified for the table 'Albums'"},
      {10023, "Invalid field number 'Caption' specified in the index 'ByName' for the table 'Albums'"},
      {10026, "Invalid key size specified in the index 'ByName' for the table 'Albums'"},
      {10027, "The secondary index 'ByName' already exists for the table 'Albums'"},
      {10029, "Invalid BLOB length in the table 'Albums'"},
      {10030, "Invalid BLOB handle for the table 'Albums' specified"},
      {10031, "The table 'Albums' is already in use"},
      {10038, "Invalid or duplicate field name 'Caption' specified for the table 'Albums'"},
      {10050, "Invalid filter handle specified for the table 'Albums'"},
      {10051, "Filter error for the table 'Albums' - Expected column name but instead found Fo at line 1, column 7"},
      {10221, "Cannot read lock the lock file for the database '/data/photos'"},
      {10222, "Cannot read unlock the lock file for the database '/data/photos'"},
      {10223, "Cannot write lock the lock file for the database '/data/photos'"},
      {10224, "Cannot write unlock the lock file for the database '/data/photos'"},
      {10225, "Cannot read lock the table 'Albums'"},
      {10226, "Cannot read unlock the table 'Albums'"},
      {10227, "Cannot write lock the table 'Albums'"},
      {10228, "Cannot write unlock the table 'Albums'"},
      {10229, "Transaction cannot lock the database '/data/photos'"},
      {10230, "Transaction cannot unlock the database '/data/photos'"},
      {10231,
       "The lock file 'Albums' of the database '/data/photos' is damaged; close every program that uses the "
       "database: the next one to open it rebuilds the lock file (if not, delete it)"},
      {10241, "Cannot lock the table 'Albums'"},
      {10242, "Cannot unlock the table or record in the table 'Albums'"},
      {10253, "The table 'Albums' must be opened exclusively"},
      {10258, "Cannot lock record in the table 'Albums'"},
      {10498, "Insufficient rights to the table 'Albums', a password is required"},
      {10753, "Invalid BLOB field 'Caption' specified for the table 'Albums'"},
      {11010, "Table or backup file 'Albums' does not exist"},
      {11012, "Too many operating system files open while attempting to open the table 'Albums'"},
      {11013, "Access denied to table or backup file 'Albums'"},
      {11014, "Invalid operating system file handle for the table 'Albums'"},
      {11016, "There is insufficient operating system memory available for the current operation"},
      {11023, "Access denied to logical operating system device for the table 'Albums'"},
      {11025, "The table or backup file 'Albums' has been moved"},
      {11047, "An unknown operating system error 42 occurred with the table or backup file 'Albums'"},
      {11309, "An error occurred during the import into the table 'Albums' - Expected column name but instead found Fo"},
      {11310, "An error occurred during the export from the table 'Albums' - Expected column name but instead found Fo"},
      {11312, "An error occurred during the loading of a stream into the table 'Albums' - Expected column name but instead found Fo"},
      {11313, "An error occurred during the saving of the table 'Albums' to a stream - Expected column name but instead found Fo"},
      {11314, "An error occurred during a trigger on the table 'Albums' - Expected column name but instead found Fo"},
      {11949, "SQL parsing error - Expected column name but instead found Fo at line 1, column 7"},
      {11950, "SQL execution error - Expected column name but instead found Fo"},
      {12035, "The table 'Albums' is not the correct version"},
      {12036, "The table or backup file 'Albums' is not valid"},
      {12292, "Invalid field 'Caption' specified for the index 'ByName' in the table 'Albums'"},
      {13060, "The table 'Albums' already exists"},
      {15001, "Error compressing data"},
      {15002, "Error uncompressing data"},
      {15878, "The locale support for the table 'Albums' is not available or installed"},
};

// The context every row of kEveryCode is filled from. MessageText, Line and Column feed the
// parser-based texts such as 10051 and 11949; other texts use only some items or none.
TEngineErrorContext FixedContext() {
  TEngineErrorContext context;
  context.TableName = "Albums";
  context.DatabaseName = "/data/photos";
  context.FieldName = "Caption";
  context.IndexName = "ByName";
  context.MessageText = "Expected column name but instead found Fo";
  context.Line = 1;
  context.Column = 7;
  return context;
}

TEST(EngineErrors, EveryCodeRaisesItsTextFilledFromTheContext) {
  TDataEngine engine;
  for (const TExpectedMessage& expected : kEveryCode) {
    SCOPED_TRACE(expected.code);
    // Each raise uses up the pending OS error, so it is noted again on every pass. Only 11047
    // prints the 42, but every context must carry it.
    OSSetLastError(42);
    engine.NoteOSError();
    try {
      engine.RaiseError(expected.code, FixedContext());
      ADD_FAILURE() << "nothing raised";
    } catch (const EVellumEngineError& error) {
      // ErrorText is the filled text alone; what() adds the "Vellum Engine Error # code " prefix.
      EXPECT_EQ(error.ErrorCode(), expected.code);
      EXPECT_EQ(error.ErrorText(), expected.text);
      EXPECT_EQ(std::string(error.what()),
                "Vellum Engine Error # " + std::to_string(expected.code) + " " + expected.text);
      // After a raise, GetErrorMessage for that code gives the same filled text.
      EXPECT_EQ(engine.GetErrorMessage(expected.code), expected.text);
      EXPECT_EQ(error.Context().OSErrorCode, 42);
      EXPECT_EQ(error.Context().TableName, "Albums");
    }
  }
  // Equal counts mean the table holds no code beyond those checked above.
  EXPECT_EQ(ErrorMessageTable().size(), std::size(kEveryCode));
}

TEST(EngineErrors, EveryContextItemCanBeGivenOneByOne) {
  TDataEngine engine;
  struct TCase {
    std::uint16_t code;
    const char* expected;
  };
  const TCase cases[] = {
      {errFilterError, "Filter error for the table 'Albums' - Expected column name but instead found Fo at line 1, "
                       "column 7"},
      {errInvalidIndexField, "Invalid field number 'Caption' specified in the index 'ByName' for the table 'Albums'"},
      {errLockFileWriteLock, "Cannot write lock the lock file for the database '/data/photos'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      // The full form takes, in order, server, user, database, table, field, index, message text,
      // procedure, event, line and column.
      engine.RaiseError(c.code, "host", "user", "/data/photos", "Albums", "Caption", "ByName",
                        "Expected column name but instead found Fo", "proc", "event", 1, 7);
      ADD_FAILURE() << "nothing raised";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorText(), c.expected);
      const TEngineErrorContext& context = error.Context();
      EXPECT_EQ(context.ServerAddress, "host");
      EXPECT_EQ(context.UserName, "user");
      EXPECT_EQ(context.ProcedureName, "proc");
      EXPECT_EQ(context.EventName, "event");
      EXPECT_EQ(context.Line, 1);
      EXPECT_EQ(context.Column, 7);
      EXPECT_EQ(error.ErrorRemoteName(), "host");
      EXPECT_EQ(error.ErrorUserName(), "user");
      EXPECT_EQ(error.ErrorDatabaseName(), "/data/photos");
      EXPECT_EQ(error.ErrorTableName(), "Albums");
      EXPECT_EQ(error.ErrorFieldName(), "Caption");
      EXPECT_EQ(error.ErrorIndexName(), "ByName");
      EXPECT_EQ(error.ErrorMessage(), "Expected column name but instead found Fo");
      EXPECT_EQ(error.ErrorProcedureName(), "proc");
      EXPECT_EQ(error.ErrorEventName(), "event");
      EXPECT_EQ(error.ErrorLine(), 1);
      EXPECT_EQ(error.ErrorColumn(), 7);
      // This form is given no server error code, so it reads 0.
      EXPECT_EQ(error.ServerErrorCode(), 0u);
    }
    std::string text;
    // The out-parameter form gives the same filled text.
    engine.GetErrorMessage(c.code, text);
    EXPECT_EQ(text, c.expected);
    // The local layers' form names the same items without the remote ones.
    try {
      // This form takes, in order, table, database, field, index, message text, line and column.
      engine.RaiseError(c.code, "Albums", "/data/photos", "Caption", "ByName",
                        "Expected column name but instead found Fo", 1, 7);
      ADD_FAILURE() << "nothing raised";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorText(), c.expected);
      EXPECT_EQ(error.ErrorRemoteName(), "");
      EXPECT_EQ(error.ErrorEventName(), "");
    }
  }
}

TEST(EngineErrors, TheReadLockTextNamesTheTable) {
  TDataEngine engine;
  try {
    // The short form takes the table name alone.
    engine.RaiseError(errTableReadLock, "Albums");
    FAIL();
  } catch (const EVellumEngineError& error) {
    EXPECT_STREQ(error.what(), "Vellum Engine Error # 10225 Cannot read lock the table 'Albums'");
  }
}

TEST(EngineErrors, TextsWithoutPlaceholdersAndUnknownCodes) {
  TDataEngine engine;
  // RaisedCode returns the code the call raised; a text with no placeholders ignores the full
  // context.
  EXPECT_EQ(RaisedCode([&] { engine.RaiseError(errCompress, FixedContext()); }), errCompress);
  EXPECT_EQ(engine.GetErrorMessage(errCompress), "Error compressing data");
  // Codes 1 and 11276 have no row in the table and share the generic text.
  EXPECT_EQ(engine.GetErrorMessage(1), "An unknown error occurred");
  EXPECT_EQ(engine.GetErrorMessage(11276), "An unknown error occurred");
}

TEST(EngineErrors, LongMessagesAreCutAtACharacterBoundary) {
  TDataEngine engine;
  TEngineErrorContext context;
  // With a 300-byte name, the message is cut to 254 bytes and the context's table name to 255.
  context.TableName = std::string(300, 'x');
  EXPECT_EQ(RaisedCode([&] { engine.RaiseError(errTableReadLock, context); }), errTableReadLock);
  EXPECT_EQ(engine.GetErrorMessage(errTableReadLock).size(), 254u);
  EXPECT_EQ(engine.LastErrorContext().TableName.size(), 255u);

  // "é" is two bytes: a cut never leaves half of it.
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
  context.TableName = accented;
  EXPECT_EQ(RaisedCode([&] { engine.RaiseError(errTableReadLock, context); }), errTableReadLock);
  const std::string message = engine.GetErrorMessage(errTableReadLock);
  EXPECT_LE(message.size(), 254u);
  // The prefix is 28 bytes, so an even remainder means the name was cut only between two-byte
  // characters.
  EXPECT_EQ((message.size() - std::string("Cannot read lock the table '").size()) % 2, 0u);
}

TEST(EngineErrors, ExceptionCodesOfOtherExceptionsAreTheUnknownOSError) {
  TDataEngine engine;
  try {
    engine.RaiseError(errDuplicateKey, FixedContext());
  } catch (const std::exception& error) {
    // A raised engine error yields its own code.
    EXPECT_EQ(TDataEngine::GetExceptionErrorCode(error), errDuplicateKey);
  }
  // Any other exception maps to the unknown operating-system error.
  EXPECT_EQ(TDataEngine::GetExceptionErrorCode(std::runtime_error("disk on fire")), errUnknownOSError);
}

TEST(EngineErrors, AnUnknownPlatformErrorShowsItsOwnNumber) {
  TDataEngine engine;
  // EPROTO has no engine code of its own, so NoteOSError returns errUnknownOSError and the message
  // prints the raw errno number.
  OSSetLastError(EPROTO);
  const std::uint16_t code = engine.NoteOSError();
  EXPECT_EQ(code, errUnknownOSError);
  const std::string text = test_util::RaisedText([&] { engine.RaiseError(code, "/data/photos/Albums.dat"); });
  EXPECT_EQ(text, "Vellum Engine Error # 11047 An unknown operating system error " + std::to_string(EPROTO) +
                      " occurred with the table or backup file '/data/photos/Albums.dat'");
  // The raise used the pending number up.
  EXPECT_EQ(RaisedCode([&] { engine.RaiseError(errReadError); }), errReadError);
  EXPECT_EQ(engine.LastErrorContext().OSErrorCode, 0);
}

TEST(EngineErrors, AMissingTableFileIsNamedByItsFullPath) {
  test::ScratchDir dir;
  TDataEngine engine;
  TEngineFile file(engine);
  file.SetFileName((dir / "Albums.dat").string());
  // Opening a file that does not exist names it by the full path given to SetFileName.
  const std::string text = test_util::RaisedText([&] { file.Open(); });
  EXPECT_EQ(text, "Vellum Engine Error # 11010 Table or backup file '" + (dir / "Albums.dat").string() +
                      "' does not exist");
  // A failed platform call reports its engine code; the context keeps errno.
  try {
    TEngineFile missing(engine);
    missing.SetFileName((dir / "no" / "Albums.dat").string());
    // Fails because the directory "no" does not exist.
    missing.CreateNew();
    FAIL();
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11010u);
    EXPECT_EQ(error.OSErrorCode(), 11010u);
    EXPECT_EQ(error.Context().OSErrorCode, ENOENT);
    EXPECT_EQ(error.ErrorTableName(), (dir / "no" / "Albums.dat").string());
  }
}

TEST(EngineErrors, APendingOSErrorBelongsToItsThread) {
  TDataEngine engine;
  OSSetLastError(ENOENT);
  // The main thread's pending ENOENT must survive the other thread's noting and raising.
  engine.NoteOSError();
  std::thread other([&] {
    OSSetLastError(EMFILE);
    engine.NoteOSError();
    EXPECT_EQ(RaisedCode([&] { engine.RaiseError(errTooManyOpenFiles, "a"); }), errTooManyOpenFiles);
    // The raise on the other thread picked up that thread's own EMFILE.
    EXPECT_EQ(engine.LastErrorContext().OSErrorCode, EMFILE);
  });
  other.join();
  EXPECT_EQ(RaisedCode([&] { engine.RaiseError(errFileNotFound, "b"); }), errFileNotFound);
  // Still ENOENT after the join: the other thread's EMFILE neither replaced this thread's pending
  // number nor used it up.
  EXPECT_EQ(engine.LastErrorContext().OSErrorCode, ENOENT);
}

TEST(EngineErrors, ThreadsRaisingAtOnceKeepTheirOwnContexts) {
  TDataEngine engine;
  std::vector<std::thread> threads;
  // Counts raises whose context or text names another thread's table.
  std::atomic<int> mixed{0};
  for (int t = 0; t < 4; ++t) {
    // Four threads each raise 500 times with their own table name, Photos0 to Photos3.
    threads.emplace_back([&, t] {
      const std::string table = "Photos" + std::to_string(t);
      for (int i = 0; i < 500; ++i) {
        try {
          engine.RaiseError(errRecordLock, table);
        } catch (const EVellumEngineError& error) {
          if (error.Context().TableName != table ||
              error.ErrorText() != "Cannot lock record in the table '" + table + "'") {
            ++mixed;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace pictova::db
