// A second process on a catalogue, for the tests: "read <folder> <sql>"
// prints every row of a SELECT, fields joined by "|"; "load <folder>"
// opens the catalogue and prints each album's collections with their
// photo counts; "hold <folder> <file>..." makes an album of the files and
// keeps the catalogue open until its input ends; "save <folder>
// <album id> <photo id>" saves the photo's image over and over, changing a
// pixel each time, until it is killed.

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/data/vellum_catalogue_data.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/headless.h"
#include "app/main_thread.h"
#include "app/model/album_manager.h"
#include "db/components/field.h"
#include "db/components/vellum_query.h"
#include "imaging/dib_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "platform/recording_message_box.h"

namespace {

using namespace pictova::app;

using SilentView = TSilentCatalogueView;
using NoDialogs = TCancelledDialogs;

int Read(const std::string& folder, const std::string& sql) {
  pictova::db::TVellumQuery query(nullptr);
  query.SetDatabaseName(folder);
  query.SQL().Add(sql);
  query.ExecSQL();
  for (; !query.Eof(); query.Next()) {
    for (int i = 0; i < query.FieldCount(); ++i) std::cout << (i ? "|" : "") << query.Fields(i).AsString();
    std::cout << "\n";
  }
  return 0;
}

// Opens the catalogue as the program does and prints what it holds.
int Load(const std::string& folder) {
  pictova::imaging::RegisterImageFormats();
  SilentView view;
  NoDialogs dialogs;
  TPendingCalls calls;
  TVellumCatalogueData data;
  TCatalogueHost host{folder + "/", &view, &calls, &dialogs, &data};
  TAlbumManager manager(std::make_unique<pictova::platform::TRecordingMessageBox>(), host);
  for (const auto& album : manager.Albums) {
    std::cout << album->Name << ":";
    for (const auto& collection : album->Collections) std::cout << " " << collection->Name << "=" << collection->Photos.size();
    std::cout << "\n";
  }
  return 0;
}

// Makes an album "Trip" with a collection "Day 1" of the files, says
// "ready" and keeps the catalogue open until its input ends.
int Hold(const std::string& folder, const std::vector<std::string>& files) {
  pictova::imaging::RegisterImageFormats();
  SilentView view;
  NoDialogs dialogs;
  TPendingCalls calls;
  TVellumCatalogueData data;
  TCatalogueHost host{folder + "/", &view, &calls, &dialogs, &data};
  auto* box = new pictova::platform::TRecordingMessageBox();
  TAlbumManager manager(std::unique_ptr<pictova::platform::TMessageBox>(box), host);
  if (!manager.AlbumEditor->AddAlbum("Trip", "", "") || !manager.CollectionEditor->AddCollection("Day 1", "", true))
    return 3;
  manager.PhotoEditor->AddFiles(files);
  while (manager.PhotoEditor->LoadersRunning()) calls.WaitAndRun(std::chrono::milliseconds(50));
  if (!box->Messages.empty()) {
    std::cerr << box->Messages[0].Text << "\n";
    return 3;
  }
  std::cout << "ready" << std::endl;
  while (std::cin.get() != EOF) {
  }
  return 0;
}

int Save(const std::string& folder, int album_id, int photo_id) {
  pictova::imaging::RegisterImageFormats();
  SilentView view;
  NoDialogs dialogs;
  TPendingCalls calls;
  TVellumCatalogueData data;
  TCatalogueHost host{folder + "/", &view, &calls, &dialogs, &data};
  TAlbumManager manager(std::make_unique<pictova::platform::TRecordingMessageBox>(), host);
  TAlbum* album = manager.FindAlbum(album_id);
  if (album == nullptr) return 2;
  TAlbumPhoto* photo = FindPhoto(*album, photo_id).Photo;
  if (photo == nullptr) return 2;
  if (photo->IsStored) {
    if (!manager.PhotoEditor->Data().LoadBlob(*photo, "Graphic", album->Password)) return 3;
  } else {
    photo->Graphic = std::shared_ptr<pictova::imaging::TDibGraphic>(
        pictova::imaging::CreateGraphicForFile(photo->FileName()));
    photo->Graphic->LoadFromFile(photo->Path + photo->FileName());
  }
  std::cout << "ready" << std::endl;
  for (std::uint32_t i = 0;; ++i) {
    photo->Graphic->SetPixel(static_cast<int>(i % static_cast<std::uint32_t>(photo->Graphic->GetWidth())), 0,
                             0x010101 * (i % 256));
    if (!manager.PhotoEditor->Data().SaveImage(*photo, album->Password)) return 3;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "read" && argc == 4) return Read(argv[2], argv[3]);
    if (mode == "load" && argc == 3) return Load(argv[2]);
    if (mode == "save" && argc == 5) return Save(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    if (mode == "hold" && argc >= 3) return Hold(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: catalogue_helper read <folder> <sql> | hold <folder> <file>... | save <folder> <album id> "
               "<photo id>\n";
  return 2;
}
