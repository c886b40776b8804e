// The main window on the real catalogue: adding photos through the window's
// command, notifications from many threads, the status texts, the album
// grid, the collection tree and the thumbnail strip (layouts, hover,
// selection, navigation, drawing). Screenshots of what the tests drew go to
// "screenshots/" in the test's working folder, for people to look at.
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <thread>

#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album.h"
#include "app/model/album_collection.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/settings/settings_manager.h"
#include "app/start_up_paths.h"
#include "app/ui/draw_grid.h"
#include "app/ui/edit_photo_form.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/main_form.h"
#include "app/ui/photo_property_form.h"
#include "app/ui/status_bar.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_header.h"
#include "app/ui/vanto_panel.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "platform/recording_message_box.h"
#include "support/qt_app.h"
#include "support/test_support.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using namespace pictova::app::ui;
using pictova::platform::TRecordingMessageBox;

bool PumpUntil(const std::function<bool()>& done) {
  return pictova::test::PumpUntil(done, std::chrono::milliseconds(5000));
}

void SaveScreenshot(QWidget& widget, const char* name) {
  fs::create_directories("screenshots");
  widget.grab().save(QStringLiteral("screenshots/%1.png").arg(QString::fromLatin1(name)));
}

class WindowTest : public pictova::app::ui::test::TWindowFixture {
 protected:
  void SetUp() override {
    PrepareFreshUser("cache/Temp");
    OpenWindow(false, [this](TEditForm& dialog) {
      if (!answer_) return int(mrCancel);
      answer_(dialog);
      dialog.tebtnOKClick();
      return dialog.ModalResult();
    });
    if (HasFatalFailure()) return;
    form_->show();
    QApplication::processEvents();
  }

  template <typename T = QWidget>
  T* Find(const char* name) {
    return form_->findChild<T*>(QString::fromLatin1(name));
  }
  TStatusBar& Status() { return *Find<TStatusBar>("scstbMain"); }
  std::string PanelText(int i) { return Status().Panel(i).Text.toStdString(); }
  TDrawGrid& Strip() { return *Find<TDrawGrid>("tedgThumbnails"); }
  TDrawGrid& Albums() { return *Find<TDrawGrid>("tedgAlbums"); }

  // "+" under the albums, then "+" under the collections.
  void AddAlbumAndCollection() {
    Find<QToolButton>("tefxbtnAddAlbum")->click();
    Find<QToolButton>("tefxbtnAddCollection")->click();
    ASSERT_NE(form_->CurrentAlbum(), nullptr);
    ASSERT_NE(form_->CurrentCollection(), nullptr);
  }

  // Makes `count` photos with ImageMagick and adds them through the File
  // menu's command, waiting for the loaders.
  void AddPhotos(int count, const std::string& prefix = "photo") {
    MakePictures(count, "320x240",
                 {"gradient:red-white", "gradient:green-white", "gradient:blue-white", "gradient:orange-white",
                  "gradient:purple-white"},
                 prefix, ".jpg");
    if (HasFatalFailure()) return;
    AddChosenPhotos([this] { form_->Action("actFileAddPhotoFromFile")->trigger(); });
  }

  // A left click at a point of the widget, as the window system delivers it.
  static void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &release);
  }
  static void Move(QWidget* w, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }

  // Fills the dialog the window opens; OK is then clicked.
  std::function<void(TEditForm&)> answer_;
};

TEST_F(WindowTest, AddPhotosFromFileFillsTheStripTreeAndStatusThroughTheLoaders) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  ASSERT_NO_FATAL_FAILURE(AddPhotos(3));
  TAlbumCollection& collection = *form_->CurrentCollection();
  ASSERT_EQ(collection.Photos.size(), 3u);
  for (const auto& photo : collection.Photos) {
    EXPECT_FALSE(photo->Loading);
    ASSERT_TRUE(photo->Thumbnail);
    EXPECT_LE(photo->Thumbnail->GetWidth(), 103);
    EXPECT_LE(photo->Thumbnail->GetHeight(), 70);
  }
  // Horizontal layout: one row of three.
  EXPECT_EQ(Strip().ColCount(), 3);
  EXPECT_EQ(Strip().RowCount(), 1);
  EXPECT_EQ(Find<QTreeWidget>("tetvCollectionBrowser")->topLevelItem(0)->text(0).toStdString(), "Untitled (3)");
  EXPECT_EQ(PanelText(3).rfind("Total Photos: 3 (", 0), 0u) << PanelText(3);
  EXPECT_EQ(PanelText(4), "Stored: 0");
  EXPECT_EQ(PanelText(5), "Modified: 0");
  EXPECT_EQ(PanelText(6), "Selected: 0");
  // The progress ended: gauge back at 0, no percent.
  EXPECT_EQ(Status().Panel(0).Position, 0);
  EXPECT_EQ(PanelText(1), "");
  EXPECT_EQ(Manager().ProgressCount, 3);
  EXPECT_TRUE(te_message_->Messages.empty());

  // The strip shows the card's top, where the file name is.
  EXPECT_EQ(Strip().verticalScrollBar()->value(), 0);
  // A click on the second card makes it current and shows it.
  Click(Strip().viewport(), QPoint(129 + 60, 60));
  EXPECT_EQ(form_->CurrentPhoto(), collection.Photos[1].get());
  EXPECT_EQ(PanelText(6), "Selected: 1");
  EXPECT_EQ(Find<TVantoPanel>("vntpnlPreview")->Header().Caption().toStdString(), "photo1.jpg");
  SaveScreenshot(*form_, "window_three_photos");

  // Adding the same names again adds nothing and names them.
  ASSERT_NO_FATAL_FAILURE(AddPhotos(2));
  EXPECT_EQ(collection.Photos.size(), 3u);
  ASSERT_FALSE(catalogue_box_->Messages.empty());
  EXPECT_EQ(catalogue_box_->Messages.back().Text,
            "The following photo names already exist in collection: \r\nphoto0.jpg\r\nphoto1.jpg\r\n");
}

TEST_F(WindowTest, NotificationsFrom25ThreadsAreCountedRightWithoutDeadlock) {
  constexpr int kThreads = 25, kTicks = 40;
  Manager().ProgressTotal = kThreads * kTicks;
  Manager().ProgressCount = 0;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kTicks; ++i) {
        form_->WMUserNotify(nfProgressTick);
        if (i % 10 == 0) form_->WMUserNotify(nfRefreshThumbnails);
        if (i % 13 == 0) form_->WMUserNotify(nfRepaintPreview);
        form_->WMUserNotify(4242);  // not a code: ignored
      }
      ++finished;
    });
  }
  const bool done = PumpUntil([&] { return finished == kThreads; });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(Manager().ProgressCount, kThreads * kTicks);
  EXPECT_EQ(Status().Panel(0).Position, 0);
  EXPECT_EQ(PanelText(1), "");
}

TEST_F(WindowTest, ProgressShowsFlooredPercentsAndEndsCleared) {
  const struct {
    int total, ticks;
    std::vector<std::string> shown;
  } cases[] = {
      {10, 10, {"10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", ""}},
      {7, 3, {"14%", "28%", "42%"}},
  };
  for (const auto& c : cases) {
    Manager().ProgressTotal = c.total;
    Manager().ProgressCount = 0;
    for (int i = 0; i < c.ticks; ++i) {
      form_->WMUserNotify(nfProgressTick);
      EXPECT_EQ(PanelText(1), c.shown[std::size_t(i)]) << c.total << " tick " << i;
    }
  }
  EXPECT_EQ(Status().Panel(0).Position, 42);
}

TEST_F(WindowTest, ProgressNeverDividesByZeroNorPassesAHundred) {
  const struct {
    int count, total, percent;
  } cases[] = {{3, 0, 0}, {0, 0, 0}, {5, -2, 0}, {12, 10, 100}, {2147483647, 3, 100}, {-4, 10, 0}};
  for (const auto& c : cases) {
    form_->ShowProgress(c.count, c.total);
    EXPECT_EQ(Status().Panel(0).Position, c.percent) << c.count << "/" << c.total;
    EXPECT_EQ(PanelText(1), std::to_string(c.percent) + "%") << c.count << "/" << c.total;
  }
  // A tick with no total set ends the progress at once.
  Manager().ProgressTotal = 0;
  Manager().ProgressCount = 0;
  form_->WMUserNotify(nfProgressTick);
  EXPECT_EQ(Status().Panel(0).Position, 0);
  EXPECT_EQ(PanelText(1), "");
}

TEST_F(WindowTest, WhileANotificationPumpsEventsUserInputWaits) {
  QWidget* add = Find<QToolButton>("tefxbtnAddAlbum");
  QWindow* window = form_->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPointF at = add->mapTo(form_.get(), add->rect().center());
  // A click the window system has queued while a long operation runs.
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, at, window->mapToGlobal(at.toPoint()), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, at, window->mapToGlobal(at.toPoint()), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
  form_->WMUserNotify(nfRefreshThumbnails);
  form_->WMUserNotify(nfRepaintPreview);
  EXPECT_EQ(form_->CurrentAlbum(), nullptr) << "the click ran inside the operation";
  // Once the operation is over the click is handled, without waiting for
  // some later input to wake the loop.
  ASSERT_TRUE(PumpUntil([&] { return form_->CurrentAlbum() != nullptr; }));
}

// A long run on the window's thread (an archive, a walk over photos) keeps
// the window busy: what the user clicks or types meanwhile is dropped, not
// run once the run is over. The clicks come the ways input can wait: kept
// back by the window system while the run pumps events, and posted.
TEST_F(WindowTest, InputMadeWhileTheWindowIsBusyIsDroppedNotReplayed) {
  auto* add = Find<QToolButton>("tefxbtnAddAlbum");
  QWindow* window = form_->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPointF at = add->mapTo(form_.get(), add->rect().center());
  const auto click_by_the_window_system = [&] {
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, window->mapToGlobal(at.toPoint()), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, window->mapToGlobal(at.toPoint()), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
  };
  const QPointF inside = add->rect().center();
  add->setFocus();
  form_->SetBusy(true);
  click_by_the_window_system();
  QCoreApplication::postEvent(add, new QMouseEvent(QEvent::MouseButtonPress, inside, add->mapToGlobal(inside),
                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(add, new QMouseEvent(QEvent::MouseButtonRelease, inside, add->mapToGlobal(inside),
                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  QCoreApplication::postEvent(add, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
  QCoreApplication::postEvent(add, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
  // The run pumps events at its progress, twice over.
  form_->WMUserNotify(nfRefreshThumbnails);
  click_by_the_window_system();
  form_->WMUserNotify(nfRepaintPreview);
  EXPECT_TRUE(Manager().Albums.empty()) << "input ran inside the run";
  form_->SetBusy(false);
  const QTime until = QTime::currentTime().addMSecs(300);
  while (QTime::currentTime() < until) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(Manager().Albums.empty()) << "input made during the run ran after it";
  // Input after the run is handled again.
  click_by_the_window_system();
  ASSERT_TRUE(PumpUntil([&] { return Manager().Albums.size() == 1; }));

  // A question the run asks (a further disk for an archive) takes its
  // answer.
  form_->SetBusy(true);
  QMessageBox question(QMessageBox::Question, "Pictova!", "Insert the next disk.",
                       QMessageBox::Ok | QMessageBox::Cancel, form_.get());
  QTimer::singleShot(50, &question, [&] {
    QAbstractButton* ok = question.button(QMessageBox::Ok);
    QWindow* box = question.windowHandle();
    ASSERT_NE(box, nullptr);
    const QPointF on = ok->mapTo(&question, ok->rect().center());
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        box, on, box->mapToGlobal(on.toPoint()), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        box, on, box->mapToGlobal(on.toPoint()), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
  });
  QTimer::singleShot(3000, &question, [&] { question.done(-1); });  // rather than hang
  EXPECT_EQ(question.exec(), QMessageBox::Ok);
  form_->SetBusy(false);
}

TEST_F(WindowTest, StatusTextsAsWritten) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  TAlbumCollection& collection = *form_->CurrentCollection();
  // Sizes in KB, as the photos keep them.
  for (double kb : {1234000.0, 567.0}) {
    auto photo = std::make_unique<TAlbumPhoto>();
    photo->FileSize = kb;
    photo->Collection = &collection;
    photo->Selected = kb > 1000;
    photo->IsStored = true;
    collection.Photos.push_back(std::move(photo));
  }
  form_->WMUserNotify(nfRefreshStatus);
  EXPECT_EQ(PanelText(3), "Total Photos: 2 (1,234,567 KB)");
  EXPECT_EQ(PanelText(4), "Stored: 2");
  EXPECT_EQ(PanelText(5), "Modified: 0");
  EXPECT_EQ(PanelText(6), "Selected: 1");
  EXPECT_EQ(PanelText(2), "");
  Manager().CollectionEditor->CurrentCollection = nullptr;
  form_->WMUserNotify(nfRefreshStatus);
  EXPECT_EQ(PanelText(6), "Selected: 0");
  Manager().CollectionEditor->CurrentCollection = &collection;
  collection.Photos.clear();
}

TEST_F(WindowTest, AlbumCardsShowHoverAndSelectionInTheSkinColours) {
  TDrawGrid& grid = Albums();
  // No albums: only the white background.
  QImage empty = grid.viewport()->grab().toImage();
  EXPECT_EQ(QColor(empty.pixel(20, 20)), SkinWindowColor);
  EXPECT_EQ(QColor(empty.pixel(grid.viewport()->width() / 2, 50)), SkinWindowColor);

  Find<QToolButton>("tefxbtnAddAlbum")->click();
  Find<QToolButton>("tefxbtnAddAlbum")->click();
  ASSERT_EQ(grid.RowCount(), 2);
  ASSERT_EQ(form_->CurrentAlbum(), Manager().Albums[1].get());
  // The card of row r: 115 x 93, centred in the 103-high row.
  const int left = (grid.width() - 115) / 2;
  const int top = (103 - 93) / 2;
  auto frame = [&](int row) {
    QImage shot = grid.viewport()->grab().toImage();
    return QColor(shot.pixel(left + 50, row * 103 + top));
  };
  auto ring = [&](int row) {
    QImage shot = grid.viewport()->grab().toImage();
    return QColor(shot.pixel(left + 50, row * 103 + top - 1));
  };
  EXPECT_EQ(frame(0), SkinBorderColor);
  EXPECT_EQ(frame(1), SkinHotColor);
  EXPECT_EQ(ring(1), SkinHotFrameColor);
  // The row under the mouse rings in the accent colour; the selected one
  // keeps its look.
  Move(grid.viewport(), QPoint(left + 10, top + 10));
  EXPECT_EQ(form_->AlbumUnderMouse(), 0);
  EXPECT_EQ(frame(0), SkinAccentColor);
  EXPECT_EQ(ring(0), SkinAccentColor);
  Move(grid.viewport(), QPoint(left + 10, 103 + top + 10));
  EXPECT_EQ(form_->AlbumUnderMouse(), 1);
  EXPECT_EQ(frame(1), SkinHotColor);
  EXPECT_EQ(frame(0), SkinBorderColor);
  SaveScreenshot(grid, "album_grid_hover_selected");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&grid, &leave);
  EXPECT_EQ(form_->AlbumUnderMouse(), -1);
  // Clicking the other card selects that album.
  Click(grid.viewport(), QPoint(left + 10, top + 10));
  EXPECT_EQ(form_->CurrentAlbum(), Manager().Albums[0].get());
}

// A new user's strip shows whole cards: a row of cards, with its scroll
// bar, fits the strip, so the date and size lines under each picture show.
TEST_F(WindowTest, TheDefaultStripShowsWholeCards) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  ASSERT_NO_FATAL_FAILURE(AddPhotos(9));  // wider than the strip: it scrolls
  QApplication::processEvents();
  TDrawGrid& strip = Strip();
  ASSERT_EQ(strip.ColCount(), 9);
  EXPECT_GE(strip.viewport()->height(), strip.DefaultRowHeight());
}

TEST_F(WindowTest, StripLayoutsHoverClicksAndTheNextAndPreviousButtons) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  ASSERT_NO_FATAL_FAILURE(AddPhotos(5));
  TDrawGrid& strip = Strip();
  TAlbumCollection& collection = *form_->CurrentCollection();
  ASSERT_EQ(collection.Photos.size(), 5u);
  ASSERT_EQ(collection.Photos.size(), 5u) << (catalogue_box_->Messages.empty() ? "" : catalogue_box_->Messages[0].Text);
  // Vertical: a grid 400 wide gives 3 columns and 2 rows.
  Find<TVantoPanel>("vntpnlThumbnails")->resize(400 + 2, 420);
  form_->Action("actViewThumbnailLayoutVertical")->trigger();
  strip.resize(400, 400);
  form_->Action("actViewThumbnailLayoutVertical")->trigger();
  EXPECT_EQ(strip.ColCount(), 3) << strip.width();
  EXPECT_EQ(strip.RowCount(), 2) << collection.Photos.size();
  EXPECT_EQ(form_->SettingsManager()->Display().ThumbnailLayout, 1);
  // The sixth cell stays white and a click on it changes nothing.
  QImage shot = strip.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(2 * 129 + 60, 154 + 60)), SkinWindowColor);
  EXPECT_NE(QColor(shot.pixel(60, 154 + 60)), SkinWindowColor);
  Click(strip.viewport(), QPoint(2 * 129 + 60, 154 + 60));
  EXPECT_EQ(form_->CurrentPhoto(), nullptr);

  // Hover: the card under the mouse rings in the accent colour.
  Move(strip.viewport(), QPoint(129 + 60, 60));
  EXPECT_EQ(form_->ThumbnailUnderMouse(), 1);
  shot = strip.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(129 + 60, 13 - 1)), SkinAccentColor);  // ring above the card
  EXPECT_EQ(QColor(shot.pixel(60, 13)), SkinBorderColor);            // plain card frame
  SaveScreenshot(strip, "strip_vertical_hover");

  // Click, then Ctrl-click and Shift-click.
  Click(strip.viewport(), QPoint(60, 60));
  EXPECT_EQ(form_->CurrentPhoto(), collection.Photos[0].get());
  shot = strip.viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(60, 13)), SkinHotColor);
  EXPECT_EQ(QColor(shot.pixel(60, 12)), SkinHotFrameColor);
  Click(strip.viewport(), QPoint(60, 154 + 60), Qt::ControlModifier);
  EXPECT_EQ(collection.SelectedCount, 2);
  EXPECT_TRUE(collection.Photos[3]->Selected);
  // A narrow grid gives one column.
  strip.resize(100, 400);
  form_->Action("actViewThumbnailLayoutVertical")->trigger();
  EXPECT_EQ(strip.ColCount(), 1);
  EXPECT_EQ(strip.RowCount(), 5);

  // Horizontal: one row; ">" walks right, stops at the last; "<" stops at
  // the first.
  form_->Action("actViewThumbnailLayoutHorizontal")->trigger();
  EXPECT_EQ(strip.ColCount(), 5);
  EXPECT_EQ(strip.RowCount(), 1);
  Click(strip.viewport(), QPoint(60, 60));
  auto* next = Find<QToolButton>("tefxButton2");
  auto* previous = Find<QToolButton>("tefxButton1");
  previous->click();
  EXPECT_EQ(form_->CurrentPhoto(), collection.Photos[0].get());
  for (int i = 1; i < 5; ++i) {
    next->click();
    EXPECT_EQ(form_->CurrentPhoto(), collection.Photos[std::size_t(i)].get());
  }
  next->click();
  EXPECT_EQ(form_->CurrentPhoto(), collection.Photos[4].get());
  EXPECT_EQ(strip.Col(), 4);
  previous->click();
  EXPECT_EQ(form_->CurrentPhoto(), collection.Photos[3].get());
}

TEST_F(WindowTest, EditingAPhotoWithNoRatingChosenKeepsItsRating) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  ASSERT_NO_FATAL_FAILURE(AddPhotos(1));
  Click(Strip().viewport(), QPoint(60, 60));
  TAlbumPhoto& photo = *form_->CurrentPhoto();
  photo.Rating = 0;  // none, as a catalogue may hold it
  bool shown_without_rating = false;
  answer_ = [&](TEditForm& dialog) {
    auto& form = dynamic_cast<TEditPhotoForm&>(dialog);
    shown_without_rating = form.tecbRating->currentIndex() == -1;
    form.teedtCaption->setText("Harbour");
  };
  Manager().PhotoEditor->EditPhotoDetails();
  EXPECT_TRUE(shown_without_rating);
  EXPECT_EQ(photo.Name, "Harbour");
  EXPECT_EQ(photo.Rating, 0);
  EXPECT_TRUE(catalogue_box_->Messages.empty());
  EXPECT_EQ(Find<TVantoPanel>("vntpnlPreview")->Header().Caption().toStdString(), "Harbour");
  // A chosen rating is taken.
  answer_ = [](TEditForm& dialog) { dynamic_cast<TEditPhotoForm&>(dialog).tecbRating->setCurrentIndex(2); };
  Manager().PhotoEditor->EditPhotoDetails();
  EXPECT_EQ(photo.Rating, 3);
}

// The floating properties window, made as at start-up: the memo
// follows the current photo, View > Show/Hide shows and hides it, closing
// it unchecks the command, and "Locked On Top" keeps it above the others.
TEST_F(WindowTest, PhotoPropertiesWindowFollowsThePhotoAndTheViewCommand) {
  TPhotoPropertyForm* properties = &form_->CreatePhotoPropertyForm();
  EXPECT_EQ(&form_->CreatePhotoPropertyForm(), properties);
  QAction* show_hide = form_->Action("actViewShowHidePhotoProperites");
  EXPECT_EQ(properties->windowTitle().toStdString(), "Photo Properties");
  ASSERT_EQ(properties->tepcProperties->count(), 1);
  EXPECT_EQ(properties->tepcProperties->tabText(0).toStdString(), "Properties");
  EXPECT_TRUE(properties->memProperties->isReadOnly());
  EXPECT_FALSE(properties->tefxcbLockedOnTop->isChecked());
  EXPECT_FALSE(show_hide->isChecked());
  EXPECT_FALSE(properties->isVisible());

  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  ASSERT_NO_FATAL_FAILURE(AddPhotos(1));
  Click(Strip().viewport(), QPoint(60, 60));
  ASSERT_NE(form_->CurrentPhoto(), nullptr);
  const TAlbumPhoto& photo = *form_->CurrentPhoto();
  // One line a property, with no carriage return left in the memo.
  QStringList lines = properties->memProperties->toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 7) << properties->memProperties->toPlainText().toStdString();
  EXPECT_EQ(lines[0].toStdString(), " Name: " + photo.Name);
  EXPECT_EQ(lines[1].toStdString(), " Size: 320x240");
  EXPECT_EQ(lines[2].toStdString(), " Note: ");
  EXPECT_EQ(lines[3].toStdString(), "");
  EXPECT_EQ(lines[4].toStdString(), " FileName: photo0.jpg");
  EXPECT_EQ(lines[5].toStdString().rfind(" FileSize: ", 0), 0u);
  EXPECT_EQ(lines[6].toStdString(), " FileDate: " + photo.FileDateText());
  // Editing the details shows the new name at once.
  answer_ = [](TEditForm& dialog) { dynamic_cast<TEditPhotoForm&>(dialog).teedtCaption->setText("Harbour"); };
  Manager().PhotoEditor->EditPhotoDetails();
  EXPECT_EQ(properties->memProperties->toPlainText().split(QLatin1Char('\n'))[0].toStdString(), " Name: Harbour");

  // The command shows and hides the window.
  show_hide->trigger();
  EXPECT_TRUE(show_hide->isChecked());
  EXPECT_TRUE(properties->isVisible());
  SaveScreenshot(*properties, "photo_properties");
  show_hide->trigger();
  EXPECT_FALSE(show_hide->isChecked());
  EXPECT_FALSE(properties->isVisible());

  // "Locked On Top" keeps a shown window shown, above the others.
  show_hide->trigger();
  properties->tefxcbLockedOnTop->click();
  EXPECT_TRUE(properties->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(properties->isVisible());
  properties->tefxcbLockedOnTop->click();
  EXPECT_FALSE(properties->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(properties->isVisible());

  // Closing the window unchecks the command, which then shows it again.
  EXPECT_TRUE(properties->close());
  EXPECT_FALSE(properties->isVisible());
  EXPECT_FALSE(show_hide->isChecked());
  show_hide->trigger();
  EXPECT_TRUE(properties->isVisible());

  // Closing the main window ends the message loop though the properties
  // window is shown.
  bool gave_up = false;
  QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
  QTimer::singleShot(3000, form_.get(), [&] {
    gave_up = true;
    QApplication::exit(1);
  });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(gave_up);
}

TEST_F(WindowTest, PreviewZoomAndMouseModesGoToTheViewAndTheSettings) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  ASSERT_NO_FATAL_FAILURE(AddPhotos(1));
  Click(Strip().viewport(), QPoint(60, 60));
  auto* view = Find<TImageScrollBox>("imgsbPreview");
  ASSERT_FALSE(view->Image().IsEmpty());
  const struct {
    const char* action;
    pictova::imaging::TZoomMode mode;
    int stored;
  } modes[] = {{"actViewFitToWidth", pictova::imaging::zmFitWidth, 3},
               {"actViewFitToHeight", pictova::imaging::zmFitHeight, 1},
               {"actViewFitToPage", pictova::imaging::zmFitToPage, 2},
               {"actViewActualSize", pictova::imaging::zmOriginalSize, 0}};
  for (const auto& m : modes) {
    form_->Action(m.action)->trigger();
    EXPECT_EQ(view->ZoomMode(), m.mode) << m.action;
    EXPECT_EQ(form_->SettingsManager()->Display().PreviewType, m.stored) << m.action;
  }
  EXPECT_DOUBLE_EQ(view->ZoomPercent(), 100);
  form_->Action("actViewZoomIn")->trigger();
  EXPECT_DOUBLE_EQ(view->ZoomPercent(), 105);
  view->SetZoomPercent(5);
  form_->Action("actViewZoomOut")->trigger();  // 0 percent: ignored
  EXPECT_DOUBLE_EQ(view->ZoomPercent(), 5);
  form_->Action("actViewCenterPhoto")->trigger();
  EXPECT_EQ(view->Centered(), form_->Action("actViewCenterPhoto")->isChecked());
  EXPECT_EQ(form_->SettingsManager()->Display().CenterPhoto, view->Centered());

  // Zoom to selection does nothing without a rubber band.
  form_->Action("actViewZoomToSelection")->trigger();
  EXPECT_DOUBLE_EQ(view->ZoomPercent(), 5);
  form_->Action("actViewMouseModeSelect")->trigger();
  EXPECT_EQ(view->MouseMode(), pictova::imaging::mmRubberband);
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::CrossCursor);
  form_->Action("actViewMouseModeDrag")->trigger();
  EXPECT_EQ(view->MouseMode(), pictova::imaging::mmDrag);
  form_->Action("actViewMouseModeDefault")->trigger();
  EXPECT_EQ(view->MouseMode(), pictova::imaging::mmNone);
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WindowTest, ALockedCollectionShowsAnEmptyStripRefusesExpandingAndTakesNoChild) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumAndCollection());
  auto* tree = Find<QTreeWidget>("tetvCollectionBrowser");
  QTreeWidgetItem* root = tree->topLevelItem(0);
  // One root and no children: the horizontal connector, no vertical line
  // above or below the node.
  const QRect row = tree->visualItemRect(root);
  const int m = row.top() + row.height() / 2;
  QImage shot = tree->viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(12, m)), SkinLineColor);
  EXPECT_NE(QColor(shot.pixel(19 / 2 - 1, row.top() + 1)), SkinLineColor);
  EXPECT_NE(QColor(shot.pixel(19 / 2 - 1, row.bottom() - 1)), SkinLineColor);

  Find<QToolButton>("tefxbtnAddCollection")->click();  // under the current one
  // The tree is rebuilt from the catalogue: items made before are gone.
  root = tree->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  tree->setCurrentItem(root);
  ASSERT_NO_FATAL_FAILURE(AddPhotos(2));
  root = tree->topLevelItem(0);
  TAlbumCollection& collection = *form_->CurrentCollection();
  tree->collapseItem(root);
  collection.IsLocked = true;
  tree->expandItem(root);
  EXPECT_FALSE(root->isExpanded());
  Find<QToolButton>("tefxbtnAddCollection")->click();
  root = tree->topLevelItem(0);
  EXPECT_EQ(root->childCount(), 1);
  EXPECT_EQ(form_->CurrentAlbum()->Collections.size(), 2u);
  form_->ResetThumbnailGrid();
  EXPECT_EQ(Strip().ColCount(), 0);
  shot = Strip().viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(60, 60)), SkinWindowColor);
  SaveScreenshot(*form_, "window_locked_collection");
  collection.IsLocked = false;
  tree->expandItem(root);
  EXPECT_TRUE(root->isExpanded());
  EXPECT_TRUE(collection.Expanded);
}

}  // namespace
