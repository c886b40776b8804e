// The catalogue on the database engine, end to end: photos added from real
// files land in their rows with thumbnails an independent decoder reads,
// backups keep the file's bytes, every album and collection step shows in
// a plain SELECT, and another process sees what was committed.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "app/catalogue_columns.h"
#include "app/data/catalogue_data.h"
#include "app/data/catalogue_statements.h"
#include "app/data/catalogue_tables.h"
#include "app/data/vellum_catalogue_data.h"
#include "app/date_time.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/files/photo_files.h"
#include "app/password_hash.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "catalogue_fixture.h"
#include "db/components/field.h"
#include "db/components/stream.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_session.h"
#include "db/components/vellum_table.h"
#include "image_test_util.h"
#include "imaging/dib_graphic.h"

namespace pictova::app_test {
namespace {

namespace fs = std::filesystem;
using pictova::test::ReadFile;


class CatalogueDbTest : public CatalogueFixture {
 protected:
  void Open() {
    auto box = std::make_unique<platform::TRecordingMessageBox>(true);
    box_ = box.get();
    TCatalogueHost host{Path("data").string() + "/", &view_, &calls_, &dialogs_, &data_};
    fs::create_directories(Path("data"));
    manager_ = std::make_unique<TAlbumManager>(std::move(box), host);
    raw_manager_ = manager_.get();
  }
  void Close() {
    manager_.reset();
    raw_manager_ = nullptr;
  }
  // Every row of a SELECT, fields joined by "|".
  std::vector<std::string> Select(const std::string& sql) {
    db::TVellumQuery query(nullptr);
    query.SetDatabaseName(Path("data").string());
    query.SQL().Add(sql);
    try {
      query.ExecSQL();
    } catch (const std::exception& e) {
      ADD_FAILURE() << sql << ": " << e.what();
      return {};
    }
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) {
      std::string row;
      for (int i = 0; i < query.FieldCount(); ++i) row += (i ? "|" : "") + query.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::uint8_t> Blob(const std::string& sql, const std::string& column) {
    db::TVellumQuery query(nullptr);
    query.SetDatabaseName(Path("data").string());
    query.SQL().Add(sql);
    query.ExecSQL();
    EXPECT_FALSE(query.Eof()) << sql;
    return query.Eof() ? std::vector<std::uint8_t>() : query.FieldByName(column).AsBytes();
  }
  // Thumbnails arrive from a worker; runs posted calls until they are in.
  void WaitForThumbnails() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (manager_->PhotoEditor->ThumbnailsLoading() && std::chrono::steady_clock::now() < deadline)
      calls_.WaitAndRun(std::chrono::milliseconds(20));
  }
  // A photo row of album 1 written straight into its table, with the
  // given thumbnail bytes.
  void InsertPhotoRow(std::int32_t id, std::int32_t collection_id, const std::vector<std::uint8_t>& thumbnail) {
    db::TVellumQuery insert(nullptr);
    insert.SetDatabaseName(Path("data").string());
    for (const std::string& line : PhotoInsertSql("Photos1")) insert.SQL().Add(line);
    insert.ParamByName("Caption").SetAsString("p" + std::to_string(id));
    insert.ParamByName("CollectionId").SetAsInteger(collection_id);
    insert.ParamByName("Date").SetAsDateTime(45000);
    insert.ParamByName("FileDate").SetAsDateTime(45000);
    insert.ParamByName("FileName").SetAsString("p" + std::to_string(id) + ".jpg");
    insert.ParamByName("FileSize").SetAsFloat(1);
    insert.ParamByName("Height").SetAsInteger(1);
    insert.ParamByName("Id").SetAsInteger(id);
    insert.ParamByName("IsLocked").SetAsBoolean(false);
    insert.ParamByName("IsStored").SetAsBoolean(true);
    insert.ParamByName("Path").SetAsString("/p/");
    insert.ParamByName("Rating").SetAsInteger(1);
    insert.ParamByName("SortIndex").SetAsInteger(id);
    db::TMemoryStream bytes(thumbnail);
    insert.ParamByName("Thumbnail").LoadFromStream(bytes, db::ftGraphic);
    insert.ParamByName("Width").SetAsInteger(1);
    insert.ExecSQL();
  }
  // The default session keeps the catalogue's database connected; a run
  // opens one catalogue, so the next one made in the same folder is a start
  // of its own only once that connection is closed.
  void ForgetConnection() {
    if (db::TVellumDatabase* kept = db::GetDefaultSession().FindDatabase(Path("data").string())) kept->Close();
  }
  static std::string HelperPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "catalogue_helper").string(); }

  TVellumCatalogueData data_;
};

TEST_F(CatalogueDbTest, AddedPhotosLandInTheirRowsWithDecodableThumbnails) {
  PICTOVA_REQUIRE_TOOL("convert");
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  fs::create_directories(Path("in"));
  struct Made {
    std::string name;
    int width, height, thumb_width, thumb_height;
  };
  std::vector<Made> made = {{"a-landscape.jpg", 4000, 3000, 93, 70},
                            {"b-portrait.jpg", 3000, 4000, 52, 70},
                            {"c-flat.jpg", 1030, 400, 103, 40},
                            {"d-picture.png", 640, 480, 93, 70},
                            {"e-scan.tif", 300, 600, 35, 70}};
  std::vector<std::string> files;
  for (const Made& m : made) {
    MakeImage(Path("in/" + m.name).string(), m.width, m.height, m.width > 2000 ? "xc:steelblue" : "gradient:red-blue");
    files.push_back(Path("in/" + m.name).string());
  }
  for (int i = 0; i < 18; ++i) {
    const std::string name = "s" + std::to_string(10 + i) + ".jpg";
    fs::copy_file(Path("in/c-flat.jpg"), Path("in/" + name));
    files.push_back(Path("in/" + name).string());
    made.push_back({name, 1030, 400, 103, 40});
  }
  // A name longer than the Caption column.
  fs::copy_file(Path("in/c-flat.jpg"), Path("in/s29 with a very long file name.jpg"));
  files.push_back(Path("in/s29 with a very long file name.jpg").string());
  made.push_back({"s29 with a very long file name.jpg", 1030, 400, 103, 40});
  pictova::test::WriteFile(Path("in/z-broken.jpg"), "not a picture");
  files.push_back(Path("in/z-broken.jpg").string());
  manager_->PhotoEditor->AddFiles(files);
  RunLoaders();
  EXPECT_EQ(view_.Count(nfProgressTick), 25);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_NE(box_->Messages[0].Text.find("z-broken.jpg"), std::string::npos);

  const auto rows = Select("select Id, SortIndex, Rating, Width, Height, FileName, CollectionId, IsStored from Photos1 order by SortIndex");
  ASSERT_EQ(rows.size(), 24u);
  std::vector<std::string> identify = {"identify", "-format", "%m %wx%h\\n"};
  std::string expected;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Made& m = made[i];
    EXPECT_EQ(rows[i], std::to_string(i + 1) + "|" + std::to_string(i) + "|1|" + std::to_string(m.width) + "|" +
                           std::to_string(m.height) + "|" + m.name + "|1|False");
    const auto thumbnail = Blob("select Thumbnail from Photos1 where Id = " + std::to_string(i + 1), "Thumbnail");
    const fs::path file = Path("thumb-" + m.name);
    pictova::test::WriteBytes(file, thumbnail);
    identify.push_back(file.string());
    const std::string format = m.name.ends_with(".png") ? "PNG" : m.name.ends_with(".tif") ? "TIFF" : "JPEG";
    expected += format + " " + std::to_string(m.thumb_width) + "x" + std::to_string(m.thumb_height) + "\n";
  }
  const auto result = pictova::test::Run(identify);
  ASSERT_TRUE(result.ok()) << result.err;
  EXPECT_EQ(result.out, expected);

  // Another process opens the catalogue and sees every committed photo.
  const auto other = pictova::test::Run({HelperPath(), "load", Path("data").string()});
  ASSERT_TRUE(other.ok()) << other.err;
  EXPECT_EQ(other.out, "Trip: Day 1=24\n");

  // A new start reads the same catalogue back, records only; a photo whose
  // file went away, even one whose size must be read again, still loads.
  Close();
  fs::remove(Path("in/c-flat.jpg"));
  {
    db::TVellumQuery query(nullptr);
    query.SetDatabaseName(Path("data").string());
    query.SQL().Add("update Photos1 set FileSize = :FileSize where Id = :Id");
    query.ParamByName("FileSize").SetAsFloat(0);
    query.ParamByName("Id").SetAsInteger(3);
    query.ExecSQL();
  }
  Open();
  EXPECT_TRUE(box_->Messages.empty()) << box_->Messages[0].Text;
  ASSERT_EQ(manager_->Albums.size(), 1u);
  const TAlbumCollection& day = *manager_->Albums[0]->Collections[0];
  ASSERT_EQ(day.Photos.size(), 24u);
  EXPECT_EQ(day.Photos[2]->FileName(), "c-flat.jpg");
  EXPECT_EQ(day.Photos[2]->SizeText(), "1030x400");
  EXPECT_EQ(day.Photos[2]->FileSize, 0);
  EXPECT_EQ(day.Photos[23]->FileName(), "s29 with a very long file name.jpg");
  // Its name is whole after the restart, and a search by caption finds it
  // by the end of it.
  EXPECT_EQ(day.Photos[23]->Name, "s29 with a very long file name.jpg");
  // Showing the collection reads the thumbnails on a thread of their own,
  // in one pass; the photo whose file is gone stays without one.
  manager_->AlbumEditor->SelectAlbum(0);
  manager_->CollectionEditor->Tree().Select(manager_->CollectionEditor->Tree().NodeAt(0));
  WaitForThumbnails();
  for (std::size_t i = 0; i < day.Photos.size(); ++i) {
    const TAlbumPhoto& photo = *day.Photos[i];
    if (i == 2) {
      EXPECT_FALSE(photo.Thumbnail);
      continue;
    }
    ASSERT_TRUE(photo.Thumbnail) << photo.FileName() << " " << (box_->Messages.empty() ? std::string() : box_->Messages[0].Text);
    EXPECT_EQ(photo.Thumbnail->GetWidth(), made[i].thumb_width) << photo.FileName();
    EXPECT_EQ(photo.Thumbnail->GetHeight(), made[i].thumb_height) << photo.FileName();
  }
  EXPECT_TRUE(box_->Messages.empty());
  EXPECT_FALSE(day.Photos[2]->Thumbnail);
  TSearchValues search;
  search.Text = "LONG FILE NAME";
  search.Caption = true;
  search.Choice = TPhotoChoice::pcSelectedAlbum;
  EXPECT_EQ(manager_->PhotoEditor->SearchPhotos(search),
            (std::vector<std::string>{"Collection: Day 1 - Photo: s29 with a very long file name.jpg"}));
}

TEST_F(CatalogueDbTest, AnOlderCataloguesNamesComeBackWholeAndNothingIsStoredCut) {
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  Close();
  // An older program's photo table: Caption 20 wide, the names of added
  // photos cut to it.
  const auto exec = [this](const std::string& sql, const std::function<void(db::TVellumQuery&)>& params = {}) {
    db::TVellumQuery query(nullptr);
    query.SetDatabaseName(Path("data").string());
    query.SQL().Add(sql);
    if (params) params(query);
    query.ExecSQL();
  };
  exec("alter table Photos1 redefine Caption Caption varchar(20) nobackup");
  const std::string names[] = {"a photo with a long name.jpg", "short.jpg"};
  for (int id = 1; id <= 2; ++id) {
    exec(
        "insert into Photos1 (Id, CollectionId, Caption, FileDate, FileName, FileSize, Height, IsLocked, IsStored, "
        "Path, SortIndex, Width) values (:Id, 1, :Caption, :FileDate, :FileName, 12, 10, False, False, :Path, :Id, 10)",
        [&](db::TVellumQuery& q) {
          q.ParamByName("Id").SetAsInteger(id);
          q.ParamByName("Caption").SetAsString(names[id - 1]);
          q.ParamByName("FileDate").SetAsDateTime(45000);
          q.ParamByName("FileName").SetAsString(names[id - 1]);
          q.ParamByName("Path").SetAsString(Path("in").string() + "/");
        });
  }
  ASSERT_EQ(Select("select Caption from Photos1 where Id = 1"), (std::vector<std::string>{"a photo with a long"}));

  // Opened by this program: the column is widened, the names are whole.
  Open();
  EXPECT_TRUE(box_->Messages.empty()) << box_->Messages[0].Text;
  TAlbumCollection& day = *manager_->Albums[0]->Collections[0];
  ASSERT_EQ(day.Photos.size(), 2u);
  EXPECT_EQ(day.Photos[0]->Name, "a photo with a long name.jpg");
  EXPECT_EQ(day.Photos[1]->Name, "short.jpg");
  EXPECT_EQ(Select("select Id, Caption from Photos1 order by Id"),
            (std::vector<std::string>{"1|a photo with a long name.jpg", "2|short.jpg"}));
  manager_->AlbumEditor->SelectAlbum(0);
  TSearchValues search;
  search.Text = "long name";
  search.Caption = true;
  search.Choice = TPhotoChoice::pcSelectedAlbum;
  EXPECT_EQ(manager_->PhotoEditor->SearchPhotos(search).size(), 1u);

  // A text longer than its column is refused with a message, never cut:
  // the row keeps what it had.
  TAlbumPhoto& photo = *day.Photos[1];
  photo.Name = std::string(300, 'n');
  EXPECT_FALSE(manager_->PhotoEditor->Data().Update(photo));
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, TooLongText("Caption", 255));
  EXPECT_EQ(Select("select Caption from Photos1 where Id = 2"), (std::vector<std::string>{"short.jpg"}));
  Close();
  Open();
  EXPECT_EQ(manager_->Albums[0]->Collections[0]->Photos[0]->Name, "a photo with a long name.jpg");
}

TEST_F(CatalogueDbTest, BackupKeepsTheFileBytesAndRestoreGivesThemBack) {
  PICTOVA_REQUIRE_TOOL("convert");
  PICTOVA_REQUIRE_TOOL("md5sum");
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  fs::create_directories(Path("in"));
  MakeImage(Path("in/a.jpg").string(), 800, 600);
  MakeImage(Path("in/b.png").string(), 300, 200);
  manager_->PhotoEditor->AddFiles({Path("in/a.jpg").string(), Path("in/b.png").string()});
  RunLoaders();
  manager_->PhotoEditor->BackupPhotos();
  RunLoaders();
  EXPECT_EQ(Select("select Id, IsStored from Photos1 order by Id"), (std::vector<std::string>{"1|True", "2|True"}));
  for (const char* name : {"a.jpg", "b.png"}) {
    const int id = std::string(name) == "a.jpg" ? 1 : 2;
    const auto graphic = Blob("select Graphic from Photos1 where Id = " + std::to_string(id), "Graphic");
    pictova::test::WriteBytes(Path(std::string("blob-") + name), graphic);
    const auto ours = pictova::test::Run({"md5sum", Path(std::string("blob-") + name).string()});
    const auto theirs = pictova::test::Run({"md5sum", Path(std::string("in/") + name).string()});
    EXPECT_EQ(ours.out.substr(0, 32), theirs.out.substr(0, 32)) << name;
    // Restoring writes the same bytes.
    TAlbumPhoto& photo = *manager_->CollectionEditor->CurrentCollection->Photos[static_cast<std::size_t>(id - 1)];
    EXPECT_TRUE(photo.IsStored);
    ASSERT_TRUE(manager_->PhotoEditor->Data().ExtractGraphic(photo, Path(std::string("restored-") + name).string()));
    EXPECT_EQ(ReadFile(Path(std::string("restored-") + name)), ReadFile(Path(std::string("in/") + name)));
  }
}

// Switching to a collection returns with blank cards; its thumbnails come
// from a thread of their own. Switching on before they are in drops the
// rest of the first collection's.
TEST_F(CatalogueDbTest, ThumbnailsArriveAfterTheSwitchAndOnlyForTheCollectionShown) {
  PICTOVA_REQUIRE_TOOL("convert");
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  fs::create_directories(Path("in"));
  MakeImage(Path("in/a.png").string(), 60, 40);
  for (const char* day : {"Day 1", "Day 2"}) {
    ASSERT_TRUE(manager_->CollectionEditor->AddCollection(day, "", true));
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
      const std::string file = Path(std::string("in/") + day + "-" + std::to_string(100 + i) + ".png").string();
      fs::copy_file(Path("in/a.png"), file);
      files.push_back(file);
    }
    manager_->PhotoEditor->AddFiles(files);
    RunLoaders();
  }
  Close();
  Open();
  TAlbum& album = *manager_->Albums[0];
  manager_->AlbumEditor->SelectAlbum(0);
  auto& tree = manager_->CollectionEditor->Tree();
  tree.Select(tree.NodeAt(0));
  TAlbumCollection* first = manager_->CollectionEditor->CurrentCollection;
  ASSERT_NE(first, nullptr);
  // Nothing has been published yet: the strip shows blank cards.
  EXPECT_TRUE(manager_->PhotoEditor->ThumbnailsLoading());
  for (const auto& photo : first->Photos) EXPECT_FALSE(photo->Thumbnail) << photo->FileName();
  tree.Select(tree.NodeAt(1));
  TAlbumCollection* second = manager_->CollectionEditor->CurrentCollection;
  ASSERT_NE(second, first);
  WaitForThumbnails();
  EXPECT_FALSE(manager_->PhotoEditor->ThumbnailsLoading());
  calls_.RunPending();
  ASSERT_EQ(second->Photos.size(), 40u);
  for (const auto& photo : second->Photos) {
    ASSERT_TRUE(photo->Thumbnail) << photo->FileName();
    EXPECT_EQ(photo->Thumbnail->GetWidth(), 103);
    EXPECT_EQ(photo->Thumbnail->GetHeight(), 69);
  }
  for (const auto& photo : first->Photos) EXPECT_FALSE(photo->Thumbnail) << photo->FileName();
  EXPECT_TRUE(box_->Messages.empty());
  EXPECT_EQ(album.Collections.size(), 2u);
}

// The thumbnail reader goes to the collection's rows only, through the
// collection index, which an older photo table gets when the catalogue
// opens: it never steps through the rest of the album.
TEST_F(CatalogueDbTest, TheThumbnailReadTouchesOnlyTheCollectionShown) {
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 2", "", true));
  Close();
  // Photos1 as an older catalogue has it: without the index.
  const std::string data = Path("data").string();
  {
    db::TVellumTable old(nullptr);
    old.SetDatabaseName(data);
    old.SetTableName("Photos1");
    old.DeleteTable();
    for (const TCatalogueField& f : PhotoFields()) AddFieldDef(old, f.Name, f.Type, f.Required, f.Size);
    old.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
  }
  for (int id = 1; id <= 6; ++id) InsertPhotoRow(id, 2 - id % 2, {std::uint8_t(id), 7});
  Open();
  {
    db::TVellumTable photos(nullptr);
    photos.SetDatabaseName(data);
    photos.SetTableName("Photos1");
    photos.IndexDefs().Update();
    EXPECT_NE(photos.IndexDefs().GetIndexForFields("CollectionId", false), nullptr);
  }
  std::vector<std::int32_t> offered;
  std::vector<std::vector<std::uint8_t>> read;
  std::string error;
  ASSERT_TRUE(manager_->PhotoEditor->Data().ReadThumbnails(
      1, 1,
      [&](std::int32_t id) {
        offered.push_back(id);
        return id != 3;
      },
      [&](std::int32_t, const std::vector<std::uint8_t>& bytes) {
        read.push_back(bytes);
        return true;
      },
      error))
      << error;
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::int32_t>{1, 3, 5}));
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::vector<std::uint8_t>>{{1, 7}, {5, 7}}));
}

// The strip shows what the thumbnails hold: each kind of JPEG a thumbnail
// may be reads to the pixels libjpeg's own djpeg gives, in batches that
// span the collection, and one that cannot be read leaves its card blank
// without stopping the others.
TEST_F(CatalogueDbTest, ThumbnailsShowTheDecodersPixelsAndABadOneOnlyBlanksItsCard) {
  PICTOVA_REQUIRE_TOOL("cjpeg");
  PICTOVA_REQUIRE_TOOL("djpeg");
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  Close();
  imaging::TDibGraphic smooth, noisy, odd, portrait;
  imaging::test::FillSmooth(smooth, 103, 70);
  imaging::test::FillPattern(noisy, 103, 70, imaging::ifColor24, 3);
  imaging::test::FillPattern(odd, 37, 23, imaging::ifColor24, 9);
  imaging::test::FillSmooth(portrait, 47, 70);
  struct Case {
    const char* name;
    const imaging::TDibGraphic* source;  // nullptr: `bytes` as they are
    std::vector<std::string> options;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"colour", &smooth, {"-quality", "85"}, {}},
      {"grey", &smooth, {"-grayscale"}, {}},
      {"progressive", &noisy, {"-progressive"}, {}},
      {"restart markers", &noisy, {"-restart", "1", "-optimize"}, {}},
      {"odd size 4:4:4", &odd, {"-sample", "1x1"}, {}},
      {"portrait", &portrait, {"-quality", "60"}, {}},
      {"not a JPEG", nullptr, {}, {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'}},
      {"header cut short", nullptr, {}, {}},
  };
  constexpr int kCases = static_cast<int>(std::size(cases));
  std::vector<std::unique_ptr<imaging::TDibGraphic>> wanted(kCases);
  for (int i = 0; i < kCases; ++i) {
    Case& c = cases[i];
    if (c.source == nullptr) continue;
    const fs::path ppm = Path("case" + std::to_string(i) + ".ppm");
    const fs::path jpg = Path("case" + std::to_string(i) + ".jpg");
    imaging::test::WritePpm(*c.source, ppm);
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"-outfile", jpg.string(), ppm.string()});
    const auto made = pictova::test::Run(argv);
    ASSERT_TRUE(made.ok()) << c.name << ": " << made.err;
    const std::string file = ReadFile(jpg);
    c.bytes.assign(file.begin(), file.end());
    const auto decoded = pictova::test::Run({"djpeg", "-pnm", jpg.string()});
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.err;
    wanted[i] = std::make_unique<imaging::TDibGraphic>();
    imaging::test::ParsePnm(decoded.out, *wanted[i]);
  }
  cases[kCases - 1].bytes.assign(cases[0].bytes.begin(), cases[0].bytes.begin() + 40);
  // More photos than a batch holds; the unreadable ones come first, in the
  // middle and last.
  constexpr int kPhotos = 2 * kCases + 24;
  auto case_of = [&](int id) { return id == kPhotos ? kCases - 2 : (id * 5 + 1) % kCases; };
  for (int id = 1; id <= kPhotos; ++id) InsertPhotoRow(id, 1, cases[case_of(id)].bytes);
  ASSERT_EQ(cases[case_of(1)].source, nullptr);
  Open();
  manager_->AlbumEditor->SelectAlbum(0);
  manager_->CollectionEditor->Tree().Select(manager_->CollectionEditor->Tree().NodeAt(0));
  WaitForThumbnails();
  ASSERT_FALSE(manager_->PhotoEditor->ThumbnailsLoading());
  const auto& photos = manager_->Albums[0]->Collections[0]->Photos;
  ASSERT_EQ(photos.size(), static_cast<std::size_t>(kPhotos));
  for (const auto& photo : photos) {
    const int k = case_of(photo->Id);
    if (wanted[k] == nullptr) {
      EXPECT_FALSE(photo->Thumbnail) << photo->Id << " " << cases[k].name;
      continue;
    }
    ASSERT_TRUE(photo->Thumbnail) << photo->Id << " " << cases[k].name;
    EXPECT_EQ(imaging::test::CountDifferentPixels(*photo->Thumbnail, *wanted[k]), 0)
        << photo->Id << " " << cases[k].name;
  }
  EXPECT_TRUE(box_->Messages.empty()) << box_->Messages[0].Text;
}

// An album's total is the same right after adding as after a restart:
// every size is kept as whole KB by one rule, from the file or the table.
// Ten photos of 1,4xx bytes each would sum to 14 KB exactly but are 10 KB
// as the table gives them back.
TEST_F(CatalogueDbTest, SizesAndTotalsAreTheSameAfterAddingAndAfterARestart) {
  PICTOVA_REQUIRE_TOOL("convert");
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  fs::create_directories(Path("in"));
  // A comment pads the file to between .3 and .7 KB past a whole KB.
  const std::string first = Path("in/p0.png").string();
  std::uintmax_t bytes = 0;
  for (std::size_t pad = 0; pad < 1000; pad += 50) {
    const auto made = pictova::test::Run(
        {"convert", "-size", "40x30", "xc:teal", "-set", "comment", std::string(pad + 1, 'x'), first});
    ASSERT_TRUE(made.ok()) << made.err;
    bytes = fs::file_size(first);
    if (bytes % 1000 >= 300 && bytes % 1000 <= 700) break;
  }
  ASSERT_GE(bytes % 1000, 300u);
  ASSERT_LE(bytes % 1000, 700u);
  std::vector<std::string> files = {first};
  for (int i = 1; i < 10; ++i) {
    files.push_back(Path("in/p" + std::to_string(i) + ".png").string());
    fs::copy_file(first, files.back());
  }
  manager_->PhotoEditor->AddFiles(files);
  RunLoaders();
  ASSERT_TRUE(box_->Messages.empty()) << box_->Messages[0].Text;
  const double whole = std::round(double(bytes) / 1000);
  const double added = manager_->Albums[0]->UpdateTotals();
  for (const auto& photo : manager_->Albums[0]->Collections[0]->Photos) {
    EXPECT_DOUBLE_EQ(photo->FileSize, whole);
    EXPECT_EQ(photo->FileSizeText(), FormatThousands(whole) + " KB");
  }
  EXPECT_DOUBLE_EQ(added, 10 * whole);
  Close();
  Open();
  ASSERT_EQ(manager_->Albums[0]->Collections[0]->Photos.size(), 10u);
  EXPECT_DOUBLE_EQ(manager_->Albums[0]->UpdateTotals(), added);
}

// Reading thumbnails leaves no folder of this program's configuration
// behind in the process-wide session: a later catalogue whose program
// folder differs (or is gone) still runs the queries that need a result
// table, such as the next Id of its first album.
TEST_F(CatalogueDbTest, TemporaryTablesOutliveNoProgramFolder) {
  PICTOVA_REQUIRE_TOOL("convert");
  fs::create_directories(Path("bin"));
  SetStartUpPaths({Path("bin").string() + "/", "", "", "", ""});
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  fs::create_directories(Path("in"));
  MakeImage(Path("in/a.png").string(), 60, 40);
  manager_->PhotoEditor->AddFiles({Path("in/a.png").string()});
  RunLoaders();
  Close();
  Open();
  manager_->AlbumEditor->SelectAlbum(0);
  manager_->CollectionEditor->Tree().Select(manager_->CollectionEditor->Tree().NodeAt(0));
  WaitForThumbnails();
  ASSERT_TRUE(manager_->Albums[0]->Collections[0]->Photos[0]->Thumbnail);
  Close();
  ClearStartUpPaths();
  fs::remove_all(Path("bin"));
  Open();
  EXPECT_TRUE(manager_->AlbumEditor->AddAlbum("Second", "", ""))
      << (box_->Messages.empty() ? std::string() : box_->Messages[0].Text);
  EXPECT_EQ(Select("select Id, Name from Albums order by Id"), (std::vector<std::string>{"1|Trip", "2|Second"}));
}

TEST_F(CatalogueDbTest, AlbumAndCollectionStepsShowInTheTables) {
  Open();
  auto& albums = *manager_->AlbumEditor;
  auto& collections = *manager_->CollectionEditor;
  ASSERT_TRUE(albums.AddAlbum("Beta", "second", ""));
  ASSERT_TRUE(albums.AddAlbum("Alpha", "", ""));
  EXPECT_EQ(Select("select Id, Name, Note, SortIndex, IsLocked from Albums order by Id"),
            (std::vector<std::string>{"1|Beta|second|0|False", "2|Alpha||1|False"}));
  EXPECT_TRUE(fs::exists(Path("data/Photos1.dat")));
  EXPECT_TRUE(fs::exists(Path("data/Photos2.dat")));
  albums.SelectAlbum(0);
  dialogs_.Albums.push_back(TAlbumDialogValues{"Beta", "edited", std::nullopt});
  albums.EditAlbum(TEditAlbumSender::esAction);
  EXPECT_EQ(Select("select Name, Note from Albums where Id = 2"), (std::vector<std::string>{"Alpha|"}));
  EXPECT_EQ(Select("select Name, Note from Albums where Id = 1"), (std::vector<std::string>{"Beta|edited"}));
  albums.SortAlbums();
  EXPECT_EQ(Select("select Name, SortIndex from Albums order by SortIndex"),
            (std::vector<std::string>{"Alpha|0", "Beta|1"}));
  albums.SelectAlbum(0);
  ASSERT_TRUE(collections.AddCollection("Root", "", true));
  ASSERT_TRUE(collections.AddCollection("Sub", "", false));
  ASSERT_TRUE(collections.AddCollection("Other", "", true));
  EXPECT_EQ(Select("select Id, AlbumId, Name, ParentId, SortIndex from Collections order by SortIndex"),
            (std::vector<std::string>{"1|2|Root|-1|0", "2|2|Sub|1|1", "3|2|Other|-1|2"}));
  dialogs_.Collections.push_back({"Others", "n", true});
  collections.EditCollection();
  EXPECT_EQ(Select("select Name, Note from Collections where Id = 3"), (std::vector<std::string>{"Others|n"}));
  collections.Tree().Select(collections.Tree().NodeAt(2));
  dialogs_.Selections.push_back(1);
  collections.MoveCollection(TMoveCollectionSender::msAsSubCollection);
  EXPECT_EQ(Select("select Name, ParentId, SortIndex from Collections order by SortIndex"),
            (std::vector<std::string>{"Root|-1|0", "Sub|1|1", "Others|2|2"}));
  // Lock and unlock: the album keeps a hash.
  dialogs_.Albums.push_back(TAlbumDialogValues{"Alpha", "", std::string("pw")});
  albums.LockAlbum();
  const auto locked = Select("select IsLocked, Password from Albums where Id = 2");
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0].substr(0, 5), "True|");
  EXPECT_TRUE(IsPasswordHash(locked[0].substr(5)));
  dialogs_.Passwords = {"pw"};
  albums.UnlockAlbum();
  EXPECT_EQ(Select("select IsLocked from Albums where Id = 2"), (std::vector<std::string>{"False"}));
  collections.Tree().Select(collections.Tree().NodeAt(2));
  collections.LockCollection();
  EXPECT_EQ(Select("select IsLocked from Collections where Id = 3"), (std::vector<std::string>{"True"}));
  // Delete: leaves first.
  collections.UnlockCollection();
  collections.DeleteCollection();
  EXPECT_EQ(Select("select Name, SortIndex from Collections order by SortIndex"),
            (std::vector<std::string>{"Root|0", "Sub|1"}));
  // Another process sees what was committed.
  const auto other = pictova::test::Run({HelperPath(), "read", Path("data").string(), "select Name, SortIndex from Albums order by SortIndex"});
  ASSERT_TRUE(other.ok()) << other.err;
  EXPECT_EQ(other.out, "Alpha|0\nBeta|1\n");
  albums.SelectAlbum(1);
  albums.DeleteAlbum();
  EXPECT_EQ(Select("select Name from Albums"), (std::vector<std::string>{"Alpha"}));
}

// The load reads each table once and hands the rows out: every album gets
// the collections, and every collection the photos, that a query of its own
// ("where ... order by SortIndex") gives, in that order, equal SortIndex
// values included; rows of collections that are not the album's stay out.
TEST_F(CatalogueDbTest, LoadingGivesEachCollectionTheRowsOfItsOwnQueryInOrder) {
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("One", "", ""));
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Two", "", ""));
  Close();
  auto exec = [&](const std::string& sql, const std::function<void(db::TVellumQuery&)>& params) {
    db::TVellumQuery query(nullptr);
    query.SetDatabaseName(Path("data").string());
    query.SQL().Add(sql);
    params(query);
    query.ExecSQL();
  };
  // Collections of both albums interleaved, with equal SortIndex values.
  const int collection_album[] = {2, 1, 1, 2, 1, 2, 1};
  const int collection_sort[] = {1, 2, 0, 1, 2, 0, 0};
  for (int c = 0; c < 7; ++c) {
    exec("insert into Collections (AlbumId, Id, IsLocked, LastModified, Name, ParentId, SortIndex) values "
         "(:AlbumId, :Id, :IsLocked, :LastModified, :Name, :ParentId, :SortIndex)",
         [&](db::TVellumQuery& q) {
           q.ParamByName("AlbumId").SetAsInteger(collection_album[c]);
           q.ParamByName("Id").SetAsInteger(c + 1);
           q.ParamByName("IsLocked").SetAsBoolean(false);
           q.ParamByName("LastModified").SetAsDateTime(45000);
           q.ParamByName("Name").SetAsString("C" + std::to_string(c + 1));
           q.ParamByName("ParentId").SetAsInteger(-1);
           q.ParamByName("SortIndex").SetAsInteger(collection_sort[c]);
         });
  }
  // Photos spread over the collections (and one of a collection of the other
  // album), out of order, with repeated SortIndex values.
  std::mt19937 random(7);
  for (int album = 1; album <= 2; ++album) {
    for (int p = 1; p <= 24; ++p) {
      exec("insert into Photos" + std::to_string(album) +
               " (Caption, CollectionId, FileDate, FileName, FileSize, Height, Id, IsLocked, IsStored, Path, Rating,"
               " SortIndex, Width) values (:Caption, :CollectionId, :FileDate, :FileName, :FileSize, :Height, :Id,"
               " :IsLocked, :IsStored, :Path, :Rating, :SortIndex, :Width)",
           [&](db::TVellumQuery& q) {
             q.ParamByName("Caption").SetAsString("P" + std::to_string(p));
             q.ParamByName("CollectionId").SetAsInteger(static_cast<int>(random() % 7) + 1);
             q.ParamByName("FileDate").SetAsDateTime(45000 + p);
             q.ParamByName("FileName").SetAsString("p" + std::to_string(p) + ".jpg");
             q.ParamByName("FileSize").SetAsFloat(12);
             q.ParamByName("Height").SetAsInteger(30);
             q.ParamByName("Id").SetAsInteger(p);
             q.ParamByName("IsLocked").SetAsBoolean(false);
             q.ParamByName("IsStored").SetAsBoolean(false);
             q.ParamByName("Path").SetAsString("/nowhere/" + std::to_string(p % 3) + "/");
             q.ParamByName("Rating").SetAsInteger(1);
             q.ParamByName("SortIndex").SetAsInteger(static_cast<int>(random() % 5));
             q.ParamByName("Width").SetAsInteger(40);
           });
    }
  }
  Open();
  ASSERT_TRUE(box_->Messages.empty()) << box_->Messages[0].Text;
  ASSERT_EQ(manager_->Albums.size(), 2u);
  std::size_t photos = 0;
  // Each folder of an album is kept once, whichever photos hold it.
  std::map<std::string, const std::string*> folders;
  for (const auto& album : manager_->Albums) {
    const std::string id = std::to_string(album->Id);
    std::vector<std::string> collections;
    for (const auto& collection : album->Collections) {
      collections.push_back(std::to_string(collection->Id) + "|" + collection->Name + "|" +
                            std::to_string(collection->SortIndex));
      std::vector<std::string> loaded;
      for (const auto& photo : collection->Photos) {
        EXPECT_EQ(photo->Collection, collection.get());
        EXPECT_EQ(photo->AlbumId, album->Id);
        EXPECT_EQ(photo->Path, "/nowhere/" + std::to_string(photo->Id % 3) + "/");
        const auto kept = folders.try_emplace(id + photo->Path.str(), &photo->Path.str()).first;
        EXPECT_EQ(kept->second, &photo->Path.str()) << photo->Path.str();
        loaded.push_back(std::to_string(photo->Id) + "|" + photo->Name + "|" + photo->FileName() + "|" +
                         std::to_string(photo->SortIndex));
      }
      photos += loaded.size();
      EXPECT_EQ(loaded, Select("select Id, Caption, FileName, SortIndex from Photos" + id +
                               " where CollectionId = " + std::to_string(collection->Id) + " order by SortIndex"))
          << "collection " << collection->Id;
    }
    EXPECT_EQ(collections, Select("select Id, Name, SortIndex from Collections where AlbumId = " + id + " order by SortIndex"));
  }
  // The rows of a collection that belongs to the other album are not loaded.
  std::size_t own = 0;
  for (const auto& album : manager_->Albums) {
    std::string ids;
    for (const auto& collection : album->Collections) ids += (ids.empty() ? "" : ", ") + std::to_string(collection->Id);
    own += Select("select Id from Photos" + std::to_string(album->Id) + " where CollectionId in (" + ids + ")").size();
  }
  EXPECT_EQ(photos, own);
  EXPECT_LT(own, 48u);
}

TEST_F(CatalogueDbTest, AKillDuringSaveImageLeavesThePhotoWhole) {
  PICTOVA_REQUIRE_TOOL("convert");
  PICTOVA_REQUIRE_TOOL("djpeg");
  Open();
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
  fs::create_directories(Path("in"));
  MakeImage(Path("in/a.jpg").string(), 1600, 1200);
  manager_->PhotoEditor->AddFiles({Path("in/a.jpg").string()});
  RunLoaders();
  Close();
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string helper = HelperPath();
      ::execl(helper.c_str(), helper.c_str(), "save", Path("data").c_str(), "1", "1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 400));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto decoded = pictova::test::Run({"djpeg", "-outfile", "/dev/null", Path("in/a.jpg").string()});
    EXPECT_TRUE(decoded.ok() && decoded.err.empty()) << "round " << round << ": " << decoded.err;
  }
}

// Every entry below `folder`: its kind, size, bytes, and modification and
// change times.
std::map<std::string, std::string> FolderState(const fs::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) {
      state[entry.path().string()] = "gone";
      continue;
    }
    std::string& line = state[entry.path().string()];
    line = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) line += " " + ReadFile(entry.path());
  }
  return state;
}

// A catalogue whose lock file is damaged. While another program holds it
// open, nothing keeps this one from reading a commit of the other's half
// done: the start says once that the catalogue cannot be opened now, why
// and what to do, loads nothing and touches nothing in the data folder.
// When nobody holds it but it cannot be rebuilt (nobody may write it, or
// it is no file), the catalogue opens read-only: the start says so once,
// naming the lock file and what to do, and each command that works through
// many photos then gives that reason once, with every photo it could not
// handle listed under it.
TEST_F(CatalogueDbTest, ADamagedLockFileIsExplainedOnceAtTheStartAndOncePerCommand) {
  PICTOVA_REQUIRE_TOOL("convert");
  fs::create_directories(Path("in"));
  MakeImage(Path("in/h0.png").string(), 40, 30);
  std::vector<std::string> held = {Path("in/h0.png").string()}, added;
  for (int i = 1; i < 3; ++i) {
    held.push_back(Path("in/h" + std::to_string(i) + ".png").string());
    fs::copy_file(held.front(), held.back());
  }
  std::vector<std::string> added_names;
  for (int i = 0; i < 12; ++i) {
    added_names.push_back("n" + std::to_string(i) + ".png");
    added.push_back(Path("in/" + added_names.back()).string());
    fs::copy_file(held.front(), added.back());
  }
  const std::string helper = HelperPath();
  const std::string data = Path("data").string();
  const std::string lock_file = Path("data/vellum.lck").string();
  const struct {
    const char* damage;
    bool in_use;  // another program holds the catalogue open meanwhile
    std::function<void()> make;
  } cases[] = {
      {"damaged while another program has the catalogue open", true,
       [&] { pictova::test::WriteFile(lock_file, "damaged"); }},
      {"a folder in its place", false,
       [&] {
         fs::remove(lock_file);
         fs::create_directory(lock_file);
       }},
      {"a FIFO in its place", false,
       [&] {
         fs::remove(lock_file);
         ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
       }},
      // Write access goes by the file's mode, which binds root too.
      {"damaged, and nobody may write it", false,
       [&] {
         pictova::test::WriteFile(lock_file, "damaged");
         ASSERT_EQ(::chmod(lock_file.c_str(), 0444), 0);
       }},
  };
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.damage);
    fs::remove_all(data);
    fs::create_directories(data);
    // The other program makes the catalogue, an album of the held photos,
    // and holds it open (its input and output are pipes) until its input
    // ends.
    int to[2], from[2];
    ASSERT_EQ(::pipe2(to, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>("hold"),
                                 const_cast<char*>(data.c_str())};
      for (const std::string& file : held) argv.push_back(const_cast<char*>(file.c_str()));
      argv.push_back(nullptr);
      ::execv(helper.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    std::string said;
    char ch = 0;
    while (said.find('\n') == std::string::npos && ::read(from[0], &ch, 1) == 1) said += ch;
    ::close(from[0]);
    ASSERT_EQ(said, "ready\n");
    const auto release = [&] {
      ::close(to[1]);
      EXPECT_EQ(pictova::test::WaitFor(holder), 0);
    };
    if (!damage.in_use) release();
    damage.make();

    if (damage.in_use) {
      const auto before = FolderState(data);
      Open();
      const std::string reason = CatalogueUnavailableText(data, lock_file);
      EXPECT_NE(reason.find("cannot be opened now"), std::string::npos);
      EXPECT_NE(reason.find("Close every other Pictova!"), std::string::npos);
      EXPECT_NE(reason.find("the next start rebuilds the lock file"), std::string::npos);
      const std::string closing = "\r\nClosing down application.";
      EXPECT_EQ(reason.substr(reason.size() - closing.size()), closing);
      EXPECT_EQ(box_->Messages.size(), 1u);
      EXPECT_EQ(ErrorTexts(), std::vector<std::string>{reason});
      EXPECT_TRUE(manager_->Unavailable());
      EXPECT_TRUE(manager_->Albums.empty());
      EXPECT_EQ(manager_->AlbumEditor, nullptr);
      Close();
      EXPECT_EQ(FolderState(data), before);
      release();
      ForgetConnection();
      continue;
    }

    Open();
    const std::string reason = LockFileDamagedText(data, lock_file);
    EXPECT_NE(reason.find("is read-only (error 10231)"), std::string::npos);
    EXPECT_NE(reason.find("\"" + lock_file + "\""), std::string::npos);
    EXPECT_NE(reason.find("remove that lock file or give yourself write access to it"), std::string::npos);
    EXPECT_NE(reason.find("the next start makes a new one"), std::string::npos);
    ASSERT_EQ(box_->Messages.size(), 1u);
    ASSERT_EQ(ErrorTexts(), std::vector<std::string>{reason});
    EXPECT_FALSE(manager_->Unavailable());
    ASSERT_EQ(manager_->Albums.size(), 1u);
    manager_->AlbumEditor->SelectAlbum(0);
    manager_->CollectionEditor->Tree().Select(manager_->CollectionEditor->Tree().NodeAt(0));
    WaitForThumbnails();
    ASSERT_EQ(manager_->CollectionEditor->CurrentCollection->Photos.size(), 3u);

    const std::vector<std::string> held_names = {"h0.png", "h1.png", "h2.png"};
    const std::vector<std::string> held_places = {"Day 1/h0.png", "Day 1/h1.png", "Day 1/h2.png"};
    const struct {
      const char* command;
      std::function<void()> run;
      std::string group;
      std::vector<std::string> names;
    } commands[] = {
        {"add photos",
         [&] {
           manager_->PhotoEditor->AddFiles(added);
           RunLoaders();
         },
         "These photos could not be added:", added_names},
        {"back up",
         [&] {
           manager_->PhotoEditor->BackupPhotos();
           RunLoaders();
         },
         "These photos could not be backed up:", held_names},
        {"rename",
         [&] {
           TRenameValues values;
           values.Pattern = "renamed %N";
           dialogs_.Renames.push_back(values);
           manager_->PhotoEditor->RenamePhotos();
         },
         "These photos could not be renamed:", held_names},
        {"delete",
         [&] {
           for (int i = 0; i < 3; ++i) manager_->PhotoEditor->SelectPhoto(i, ssLeft | ssCtrl);
           manager_->PhotoEditor->DeletePhotos();
         },
         "These photos could not be deleted:", held_places},
    };
    for (const auto& c : commands) {
      SCOPED_TRACE(c.command);
      box_->Messages.clear();
      c.run();
      const std::vector<std::string> errors = ErrorTexts();
      ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors.back());
      EXPECT_EQ(errors[0], reason + " " + c.group + NameList(c.names));
      // Nothing changed: the photos and their files are as they were.
      ASSERT_EQ(manager_->CollectionEditor->CurrentCollection->Photos.size(), 3u);
      for (const std::string& file : held) EXPECT_TRUE(fs::exists(file)) << file;
    }
    Close();
    ::chmod(lock_file.c_str(), 0644);
    ForgetConnection();
  }
}

}  // namespace
}  // namespace pictova::app_test
