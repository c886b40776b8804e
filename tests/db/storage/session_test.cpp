/*
 * Checks how a session created by an engine behaves: its default settings and progress-step
 * arithmetic, how private and database folders are normalised, and how databases opened under
 * different spellings are shared and counted. It also covers how passwords move between the active
 * and removed lists, and how the password, trigger and error handlers interact with the session's
 * in-trigger flag. A last test covers the engine's custom-function list, which Activate loads and
 * Deactivate empties. Each fixture test gets a fresh engine and a session taken from it before the
 * test body runs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "db/core/os_layer.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

class Sessions : public ::testing::Test {
 protected:
  TDataEngine engine_;
  // Members initialise in declaration order, so engine_ must be declared first: the session
  // pointer is taken from it during fixture construction, and the tests never free that pointer.
  TDataSession* session_ = engine_.CreateSession();
};

TEST_F(Sessions, DefaultsAndProgressSteps) {
  EXPECT_EQ(session_->ProgressSteps(), 20);
  EXPECT_FALSE(session_->ForceBufferFlush());
  EXPECT_FALSE(session_->StrictChangeDetection());
  EXPECT_EQ(session_->LockRetryCount(), 15);
  EXPECT_EQ(session_->LockWaitTime(), 100);
  EXPECT_EQ(session_->LockProtocol(), lpPessimistic);
  EXPECT_EQ(session_->SessionType(), stLocal);
  EXPECT_FALSE(session_->IsServerSession());

  // The percent step is 100 divided by the step count, truncated: 20 steps give 5 and 3 give 33.
  // Zero steps give 100 rather than a division by zero.
  EXPECT_EQ(session_->GetProgressPercentStep(), 5);
  session_->SetProgressSteps(3);
  EXPECT_EQ(session_->GetProgressPercentStep(), 33);
  session_->SetProgressSteps(0);
  EXPECT_EQ(session_->GetProgressPercentStep(), 100);
  // Asking for a remote type leaves the session local.
  session_->SetSessionType(stRemote);
  EXPECT_EQ(session_->SessionType(), stLocal);
}

TEST_F(Sessions, PrivateFolders) {
  // Surrounding blanks are trimmed and a trailing slash is appended. A path that already ends in a
  // slash is kept as it is.
  session_->SetPrivateDir("  /srv/photos/temp  ");
  EXPECT_EQ(session_->GetPrivateDir(), "/srv/photos/temp/");
  session_->SetPrivateDir("/srv/photos/temp/");
  EXPECT_EQ(session_->PrivateDir(), "/srv/photos/temp/");
  // An empty private folder stays empty in PrivateDir. The GetPrivateDir overload that fills a
  // string reports the current directory instead, with a slash added when one is missing.
  session_->SetPrivateDir("");
  EXPECT_EQ(session_->PrivateDir(), "");
  const std::string current = OSGetCurrentDir();
  std::string privateDir;
  session_->GetPrivateDir(privateDir);
  EXPECT_EQ(privateDir, current.back() == '/' ? current : current + "/");
}

TEST_F(Sessions, DatabasesAreSharedPerFolderAndCountedByOpens) {
  // "Memory" without a folder: one object, counted twice, freed by the
  // second close.
  TDataDirectory* memory = session_->OpenDirectory("Memory", "", false);
  // Names match without case here, so MEMORY finds the Memory object, and its KeepTablesOpen stays
  // false even though true is passed.
  EXPECT_EQ(session_->OpenDirectory("MEMORY", "", true), memory);
  EXPECT_EQ(memory->UseCount(), 2);
  EXPECT_TRUE(memory->Directory().empty());
  EXPECT_FALSE(memory->KeepTablesOpen);  // the first open's setting stays
  // A plain close lowers the count by one and the database stays listed. The second close brings
  // the count to zero, and the session's list empties.
  session_->CloseDirectory(memory);
  ASSERT_EQ(session_->Databases().size(), 1u);
  EXPECT_EQ(memory->UseCount(), 1);
  session_->CloseDirectory(memory, false);
  EXPECT_TRUE(session_->Databases().empty());

  // One folder under two names (and spelt with blanks): one object that
  // keeps the first name.
  test::ScratchDir dir;
  const std::string folder = (dir / "Photos").string();
  TDataDirectory* first = session_->OpenDirectory("Catalogue", folder, true);
  // Blanks and the trailing slash are normalised before folders are compared, so this matches
  // first. The second open's name and KeepTablesOpen flag are ignored.
  TDataDirectory* second = session_->OpenDirectory("Other", "  " + folder + "/  ", false);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->DatabaseName(), "Catalogue");
  EXPECT_EQ(first->Directory(), folder + "/");
  EXPECT_TRUE(first->KeepTablesOpen);
  EXPECT_EQ(first->UseCount(), 2);

  // No folder: the current one (a scratch folder here, so the lock file
  // the database makes lands nowhere else).
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory changes only around this one open and is restored right after, so the
  // later steps still see the original directory.
  std::filesystem::current_path(dir.path());
  TDataDirectory* current = session_->OpenDirectory("Here", "", false);
  const std::string here = OSGetCurrentDir();
  std::filesystem::current_path(previous);
  EXPECT_EQ(current->Directory(), here.back() == '/' ? here : here + "/");
  // OSGetCurrentDir reports the resolved path, so it equals the canonical form of the scratch
  // folder.
  EXPECT_EQ(here, std::filesystem::canonical(dir.path()).string());
  EXPECT_NE(current, first);

  // Folders whose names differ in case are two folders, and two databases.
  const std::string lower = (dir / "photos").string();
  // Folder comparison keeps case, even though the name Catalogue matches. first's count stays at
  // 2.
  TDataDirectory* lowerCase = session_->OpenDirectory("Catalogue", lower, false);
  EXPECT_NE(lowerCase, first);
  EXPECT_EQ(lowerCase->Directory(), lower + "/");
  EXPECT_EQ(first->UseCount(), 2);
  session_->CloseDirectory(lowerCase);

  // Closing a database the session does not have changes nothing.
  TDataSession* other = engine_.CreateSession();
  TDataDirectory* foreign = other->OpenDirectory("Memory", "", false);
  // Closing it through session_ leaves its count at 1 and session_ still holding exactly the
  // Catalogue and Here databases.
  session_->CloseDirectory(foreign);
  EXPECT_EQ(foreign->UseCount(), 1);
  EXPECT_EQ(session_->Databases().size(), 2u);
}

TEST_F(Sessions, EverySpellingOfAFolderFindsTheDatabaseOpenedByItsNormalForm) {
  test::ScratchDir dir;
  const std::string folder = (dir / "Albums").string();
  TDataDirectory* opened = session_->OpenDirectory("Catalogue", folder + "/", false);
  ASSERT_EQ(opened->Directory(), folder + "/");
  // Backslashes count as separators, so an all-backslash spelling with a trailing backslash must
  // still reach the same folder.
  std::string backslashed = folder;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  for (const std::string& spelling :
       {folder + "/", folder, "  " + folder + "/ ", "\t" + folder + "/", folder + "\\", backslashed + "\\"}) {
    SCOPED_TRACE(spelling);
    // An empty name still matches by folder. Each match raises the count and the close right after
    // lowers it, so the count is back to 1 after the loop.
    TDataDirectory* found = session_->OpenDirectory("", spelling, false);
    EXPECT_EQ(found, opened);
    session_->CloseDirectory(found);
  }
  EXPECT_EQ(opened->UseCount(), 1);
  // The same folder as a memory database is another database.
  TDataDirectory* memory = session_->OpenDirectory("Memory", folder + "/", false);
  EXPECT_NE(memory, opened);
  session_->CloseDirectory(memory);
  session_->CloseDirectory(opened);
  EXPECT_TRUE(session_->Databases().empty());
}

TEST_F(Sessions, PasswordsMoveBetweenTheActiveAndTheRemovedList) {
  // An empty password is ignored, and adding the same text twice keeps a single entry.
  session_->AddPassword("");
  EXPECT_EQ(session_->ActivePasswordCount(), 0u);
  session_->AddPassword("Secret");
  session_->AddPassword("Secret");
  EXPECT_EQ(session_->ActivePasswordCount(), 1u);
  TDataPassword* original = session_->FindPassword("Secret");
  EXPECT_TRUE(session_->HasPassword("Secret"));
  // Password lookup keeps case.
  EXPECT_FALSE(session_->HasPassword("secret"));

  session_->RemovePassword("secret");  // unknown text: nothing
  EXPECT_EQ(session_->ActivePasswordCount(), 1u);
  session_->RemovePassword("Secret");
  EXPECT_FALSE(session_->HasPassword("Secret"));
  EXPECT_EQ(session_->RemovedPasswordCount(), 1u);
  // Adding back a removed password restores the same object from the removed list, rather than
  // making a new one.
  session_->AddPassword("Secret");
  EXPECT_EQ(session_->FindPassword("Secret"), original);
  EXPECT_EQ(session_->RemovedPasswordCount(), 0u);

  session_->AddPassword("Other");
  // Every active entry moves to the removed list, so Secret and Other make 2.
  session_->RemoveAllPasswords();
  EXPECT_EQ(session_->ActivePasswordCount(), 0u);
  EXPECT_EQ(session_->RemovedPasswordCount(), 2u);
}

TEST_F(Sessions, ThePasswordHandlerIsAskedAndKeptAcrossTriggers) {
  EXPECT_FALSE(session_->DoPassword());
  // It is static so the captureless lambda can reach it without a capture.
  static int asked = 0;
  session_->SetPasswordEvent(nullptr, [](void*, TDataSession& session) {
    ++asked;
    session.AddPassword("given");
    return true;
  });
  EXPECT_TRUE(session_->DoPassword());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(session_->HasPassword("given"));

  // While the session is inside a trigger, setting a null handler does not replace the stored one
  // for good. DoPassword returns false only while the flag is set, and once it clears the original
  // handler is asked again, which brings asked to 2.
  session_->SetInTrigger(true);
  session_->SetPasswordEvent(nullptr, nullptr);  // a trigger routine clears it for a while
  EXPECT_FALSE(session_->DoPassword());
  session_->SetInTrigger(false);
  EXPECT_TRUE(session_->DoPassword());
  EXPECT_EQ(asked, 2);
}

TEST_F(Sessions, TriggersRunWithTheSessionInsideATrigger) {
  static bool insideDuringCall = false;
  static int calls = 0;
  engine_.FireTrigger(0, session_, nullptr, nullptr, -1, nullptr, nullptr);  // no routine: nothing
  engine_.SetTriggerEvent(nullptr, [](void*, int kind, TDataSession* session, const void*, const void*,
                                      std::int32_t recordNumber, TCursorServices*, TDataDirectory*) {
    ++calls;
    // Read from inside the routine to show that FireTrigger raised the flag before calling it. The
    // check after the call shows it is lowered again.
    insideDuringCall = session->InTrigger();
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(recordNumber, 7);
  });
  engine_.FireTrigger(1, session_, nullptr, nullptr, 7, nullptr, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(insideDuringCall);
  EXPECT_FALSE(session_->InTrigger());

  // A session already inside stays inside.
  session_->SetInTrigger(true);
  // FireTrigger restores the flag's earlier value rather than forcing it to false.
  engine_.FireTrigger(1, session_, nullptr, nullptr, 7, nullptr, nullptr);
  EXPECT_TRUE(session_->InTrigger());
  session_->SetInTrigger(false);

  engine_.SetErrorEvent(nullptr, [](void*, int, TDataSession* session, std::uint8_t& action, const std::exception&,
                                    const void*, std::int32_t, TCursorServices*, TDataDirectory*) {
    // The handler writes 2 only when the flag is raised. An action of 2 therefore shows that
    // FireErrorEvent also sets InTrigger for its handler and clears it afterwards.
    action = session->InTrigger() ? 2 : 1;
  });
  std::uint8_t action = 0;
  engine_.FireErrorEvent(1, session_, action, std::runtime_error("key"), nullptr, 3, nullptr, nullptr);
  EXPECT_EQ(action, 2);
  EXPECT_FALSE(session_->InTrigger());
}

TEST(CustomFunctions, TheListIsLoadedAtActivationAndFoundWithoutCase) {
  TDataEngine engine;
  engine.SetFunctionListEvent(nullptr, [](void*, std::vector<TCustomFunctionDef>& functions) {
    // The handler offers 1100 definitions, but Activate keeps 1023 of them. ThumbRatio, the first
    // one offered, is among those kept.
    for (int i = 0; i < 1100; ++i) {
      TCustomFunctionDef definition;
      definition.SetName(i == 0 ? std::string("ThumbRatio") : std::string(1, 'F').append(std::to_string(i)));
      definition.ResultType = 7;
      functions.push_back(definition);
    }
  });
  engine.Activate("vellum.lck");
  EXPECT_EQ(engine.CustomFunctionCount(), 1023u);
  // Lookup ignores case, but the stored name keeps its own spelling.
  const TCustomFunctionDef* found = engine.FindCustomFunction("THUMBRATIO");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetName(), "ThumbRatio");
  EXPECT_EQ(engine.FindCustomFunction("Missing"), nullptr);

  std::vector<std::uint8_t> result = {1, 2, 3};
  TCustomFunctionCall call;
  call.FunctionName = "ThumbRatio";
  // The bytes placed in result beforehand show that the call clears the buffer even when no
  // handler is set.
  engine.CallCustomFunction(call, result);
  EXPECT_TRUE(result.empty());  // no routine: NULL
  engine.SetCustomFunctionEvent(nullptr, [](void*, const TCustomFunctionCall& c, std::vector<std::uint8_t>& r) {
    r.assign(c.FunctionName.begin(), c.FunctionName.end());
  });
  engine.CallCustomFunction(call, result);
  EXPECT_EQ(std::string(result.begin(), result.end()), "ThumbRatio");

  engine.Deactivate();
  EXPECT_EQ(engine.CustomFunctionCount(), 0u);
  // Names of up to 128 characters are accepted. A 129-character name is refused, and SetName
  // returns false.
  TCustomFunctionDef tooLong;
  EXPECT_FALSE(tooLong.SetName(std::string(129, 'x')));
  EXPECT_TRUE(tooLong.SetName(std::string(128, 'x')));
}

}  // namespace
}  // namespace pictova::db
