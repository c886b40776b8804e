// The engine component's cipher, compression and text-index events: each
// is asked when the engine needs it and its answer is what the engine
// uses. A table written through the cipher or the compression reads back
// only through them; the text index holds the words the text filter made.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "components_test_support.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_session.h"

namespace pictova::db::components_test {
namespace {

// This marker is written into every title and at the start of the compressed body. Finding it in
// the raw files shows that plain text reached the disk.
constexpr char kMarker[] = "PLAIN-MARKER-TEXT";

class EngineHooksTest : public TComponentsTest {
 protected:
  // The events live on the global engine, so they are removed here to keep them out of later
  // tests. Passwords are removed only from a session that is active.
  void TearDown() override {
    InstallCipher(false);
    InstallCompression(false);
    TVellumEngine& engine = GetGlobalEngine();
    engine.SetOnTextIndexFilter(nullptr);
    engine.SetOnTextIndexTokenFilter(nullptr);
    if (GetDefaultSession().Active()) GetDefaultSession().RemoveAllPasswords();
    TComponentsTest::TearDown();
  }

  // A toy cipher: each byte of a block XORed with a byte of the key and
  // its position. Counts what the engine asks of it.
  void InstallCipher(bool on) {
    TVellumEngine& engine = GetGlobalEngine();
    if (!on) {
      engine.SetOnCryptoInit(nullptr);
      engine.SetOnEncryptBlock(nullptr);
      engine.SetOnDecryptBlock(nullptr);
      engine.SetOnCryptoReset(nullptr);
      return;
    }
    // The context is the key's first 8 bytes, with the key repeated when it is shorter. A 4-byte
    // key gives bytes 0 to 3 twice.
    engine.SetOnCryptoInit(
        [this](TVellumEngine&, const void* key, std::uint32_t keyLength, void*& data, std::uint32_t& bytes) {
          ++inits_;
          auto* context = static_cast<std::uint8_t*>(std::malloc(8));
          for (std::uint32_t i = 0; i < 8; ++i) context[i] = static_cast<const std::uint8_t*>(key)[i % keyLength];
          data = context;
          bytes = 8;
        });
    // Each of the 8 bytes is XORed with data[i] + 31*i, truncated to a byte; at i = 2 the mask is
    // data[2] + 62. Since XOR undoes itself, the same function serves both encrypting and
    // deciphering.
    const auto cipher = [](void* data, void* block) {
      auto* bytes = static_cast<std::uint8_t*>(block);
      for (int i = 0; i < 8; ++i) bytes[i] ^= static_cast<std::uint8_t>(static_cast<std::uint8_t*>(data)[i] + 31 * i);
    };
    engine.SetOnEncryptBlock([this, cipher](TVellumEngine&, void* data, void* block) {
      ++encrypted_;
      cipher(data, block);
    });
    engine.SetOnDecryptBlock([this, cipher](TVellumEngine&, void* data, void* block) {
      ++decrypted_;
      cipher(data, block);
    });
    engine.SetOnCryptoReset([this](TVellumEngine&, void*) { ++resets_; });
  }

  // A toy compression: "TOY" and the bytes backwards.
  void InstallCompression(bool on) {
    TVellumEngine& engine = GetGlobalEngine();
    if (!on) {
      engine.SetOnCompress(nullptr);
      engine.SetOnDecompress(nullptr);
      return;
    }
    // The output is "TOY" followed by the input reversed. Each level the engine asks for is
    // recorded so the test can check it.
    engine.SetOnCompress(
        [this](TVellumEngine&, const void* in, std::uint32_t count, int level, std::vector<std::uint8_t>& out) {
          ++compressed_;
          levels_.push_back(level);
          const auto* bytes = static_cast<const std::uint8_t*>(in);
          out.assign({'T', 'O', 'Y'});
          out.insert(out.end(), std::make_reverse_iterator(bytes + count), std::make_reverse_iterator(bytes));
        });
    engine.SetOnDecompress([this](TVellumEngine&, const void* in, std::uint32_t count, std::vector<std::uint8_t>& out) {
      ++decompressed_;
      const auto* bytes = static_cast<const std::uint8_t*>(in);
      // Input without the "TOY" prefix is refused by throwing. Otherwise the bytes after the
      // prefix are reversed back, so "TOYcba" gives "abc".
      if (count < 3 || std::memcmp(bytes, "TOY", 3) != 0) throw std::runtime_error("not the toy form");
      out.assign(std::make_reverse_iterator(bytes + count), std::make_reverse_iterator(bytes + 3));
    });
  }

  void CreateNotes(bool encrypted, std::uint8_t compression, const std::string& textIndexFields = {}) {
    TVellumTable table(nullptr);
    table.SetDatabaseName(Folder());
    table.SetTableName("Notes");
    AddFieldDef(table, "Id", ftInteger, true);
    AddFieldDef(table, "Title", ftString, false, 40);
    AddFieldDef(table, "Body", ftMemo, false);
    // Items(2) is Body, the third def added, so only the memo field gets the compression level.
    table.FieldDefs().Items(2).SetCompression(compression);
    table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
    // An encrypted table is created with the password the tests later give the session to read it
    // back.
    table.CreateTable(0, 1, 0, encrypted, encrypted ? "Pa55-Word" : "", "", 4096, 512, -1, textIndexFields, nullptr, "",
                      "");
  }

  void WriteNotes(const std::vector<std::string>& bodies) {
    TVellumTable table(nullptr);
    table.SetDatabaseName(Folder());
    table.SetTableName("Notes");
    table.Open();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      table.Append();
      table.FieldByName("Id").SetAsInteger(static_cast<int>(i) + 1);
      table.FieldByName("Title").SetAsString(std::string(kMarker) + " " + std::to_string(i + 1));
      table.FieldByName("Body").SetAsString(bodies[i]);
      table.Post();
    }
  }

  // What a fresh open reads: titles and bodies, or the error's text.
  std::vector<std::string> ReadNotes(const std::string& password = {}) {
    // Deactivating the engine before opening makes the read go through the engine afresh, using
    // whichever events are installed at that moment.
    GetGlobalEngine().SetActive(false);
    std::vector<std::string> values;
    try {
      if (!password.empty()) {
        GetDefaultSession().SetActive(true);
        GetDefaultSession().AddPassword(password);
      }
      TVellumTable table(nullptr);
      table.SetDatabaseName(Folder());
      table.SetTableName("Notes");
      table.Open();
      for (table.First(); !table.Eof(); table.Next()) {
        values.push_back(table.FieldByName("Title").AsString());
        values.push_back(table.FieldByName("Body").AsString());
      }
    } catch (const std::exception& error) {
      // Any failure becomes a single "error: ..." entry, which the tests check by its size and
      // text.
      values.assign(1, std::string("error: ") + error.what());
    }
    return values;
  }

  bool FilesHold(const std::string& text) const {
    for (const char* extension : {".dat", ".blb"}) {
      // Both the record file and the BLOB file are searched as raw bytes, so a match means the
      // text lies in them as written.
      const std::string bytes = pictova::test::ReadFile(Path(std::string("Notes") + extension));
      if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
  }

  int inits_ = 0, encrypted_ = 0, decrypted_ = 0, resets_ = 0, compressed_ = 0, decompressed_ = 0;
  std::vector<int> levels_;
};

TEST_F(EngineHooksTest, ATableEncipheredThroughTheCipherEventsReadsBackOnlyThroughThem) {
  InstallCipher(true);
  GetDefaultSession().SetActive(true);
  GetDefaultSession().AddPassword("Pa55-Word");
  CreateNotes(true, 0);
  WriteNotes({"first body", "second body"});
  EXPECT_GT(inits_, 0);
  EXPECT_GT(encrypted_, 0);
  EXPECT_GT(resets_, 0);
  EXPECT_FALSE(FilesHold(kMarker)) << "the records lie in the files unenciphered";
  const std::vector<std::string> expected{std::string(kMarker) + " 1", "first body", std::string(kMarker) + " 2",
                                          "second body"};
  // Resetting the counter here means the check below counts only the deciphering done by the read.
  decrypted_ = 0;
  EXPECT_EQ(ReadNotes("Pa55-Word"), expected);
  EXPECT_GT(decrypted_, 0);

  // The engine's own cipher cannot read what the events wrote.
  InstallCipher(false);
  const std::vector<std::string> withBlowfish = ReadNotes("Pa55-Word");
  ASSERT_EQ(withBlowfish.size(), 1u);
  // With the events removed, the read fails with this engine error and returns no records.
  EXPECT_NE(withBlowfish.front().find("Error # 10498 "), std::string::npos) << withBlowfish.front();
  InstallCipher(true);
  // Reinstalling the events reads everything back, so the failure came from the cipher and not
  // from damaged files.
  EXPECT_EQ(ReadNotes("Pa55-Word"), expected);
}

TEST_F(EngineHooksTest, ABlobCompressedThroughTheCompressionEventsReadsBackOnlyThroughThem) {
  InstallCompression(true);
  CreateNotes(false, 6);
  // The 5000 'b' bytes make the body large; the marker at its start lets the reversed form be
  // found in the files.
  const std::string body = std::string(kMarker) + std::string(5000, 'b') + "end";
  WriteNotes({body});
  EXPECT_GT(compressed_, 0);
  // 6 is the level CreateNotes set on Body, passed through to the event.
  EXPECT_EQ(levels_.front(), 6);
  std::string backwards(kMarker);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_TRUE(FilesHold("TOY")) << "the BLOB is not in the event's form";
  // The reversed marker can only come from the event's output, so this shows the stored BLOB is
  // what the event wrote.
  EXPECT_TRUE(FilesHold(backwards));
  const std::vector<std::string> expected{std::string(kMarker) + " 1", body};
  EXPECT_EQ(ReadNotes(), expected);
  EXPECT_GT(decompressed_, 0);

  // zlib cannot read the event's form.
  InstallCompression(false);
  const std::vector<std::string> withZlib = ReadNotes();
  ASSERT_EQ(withZlib.size(), 1u);
  // Without the event, the engine's own decompression fails on the "TOY" form with this error.
  EXPECT_NE(withZlib.front().find("Error # 15002 "), std::string::npos) << withZlib.front();
  InstallCompression(true);
  EXPECT_EQ(ReadNotes(), expected);
}

TEST_F(EngineHooksTest, TheTextIndexHoldsTheWordsTheTextEventsLeave) {
  TVellumEngine& engine = GetGlobalEngine();
  std::vector<std::string> asked;
  engine.SetOnTextIndexFilter(
      [&](TVellumEngine&, const std::string& table, const std::string& field, std::string& text) {
        asked.push_back(table + "." + field);
        // Each "colour" becomes "color" before words are split. 6 is the length of "colour", and
        // the shorter replacement cannot create a new match, so the loop ends.
        for (std::size_t at; (at = text.find("colour")) != std::string::npos;) text.replace(at, 6, "color");
      });
  std::vector<std::string> tokens;
  engine.SetOnTextIndexTokenFilter(
      [&](TVellumEngine&, const std::string&, const std::string&, const std::string& token, bool& include) {
        tokens.push_back(token);
        include = token != "secret";
      });
  CreateNotes(false, 0, "Body");
  WriteNotes({"a colour photo", "the secret garden", "color slide", "a secret colour"});
  EXPECT_NE(std::find(asked.begin(), asked.end(), "Notes.Body"), asked.end());
  EXPECT_NE(std::find(tokens.begin(), tokens.end(), "secret"), tokens.end());
  // The token filter saw "secret" but never "colour", so it ran on the text after the text filter
  // had changed it.
  EXPECT_EQ(std::find(tokens.begin(), tokens.end(), "colour"), tokens.end()) << "the token filter saw unfiltered text";

  const auto ids = [&](const std::string& where) {
    TVellumQuery query(nullptr);
    query.SetDatabaseName(Folder());
    query.SQL().Add("select Id from Notes where " + where + " order by Id");
    query.Open();
    std::vector<int> found;
    for (; !query.Eof(); query.Next()) found.push_back(query.FieldByName("Id").AsInteger());
    return found;
  };
  // Rows 1, 3 and 4 hold "color" after the text filter, so searching for "colour" finds nothing.
  EXPECT_EQ(ids("textsearch('color' in Body)"), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(ids("textsearch('colour' in Body)"), std::vector<int>{});
  EXPECT_EQ(ids("textsearch('garden' in Body)"), std::vector<int>{2});
  // The index holds no key for a refused word.
  EXPECT_EQ(ids("textsearch('secret garden' in Body)"), std::vector<int>{2});
  // The index was built when the rows were written, so removing the token filter now still leaves
  // no key for "secret".
  engine.SetOnTextIndexTokenFilter(nullptr);
  EXPECT_EQ(ids("textsearch('secret' in Body)"), std::vector<int>{});
}

}  // namespace
}  // namespace pictova::db::components_test
