// The main window's notifications and status bar.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include "app/date_time.h"
#include "app/model/album_manager.h"
#include "app/ui/draw_grid.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/main_commands.h"
#include "app/ui/main_form.h"
#include "app/ui/status_bar.h"

namespace pictova::app::ui {

namespace {

// Status panels by index.
constexpr int kGaugePanel = 0;
constexpr int kGaugePositionPanel = 1;
constexpr int kTotalPanel = 3;
constexpr int kStoredPanel = 4;
constexpr int kModifiedPanel = 5;
constexpr int kSelectedPanel = 6;

// Events are pumped at most once a frame during a run of progress ticks:
// the window still repaints smoothly, and ten thousand ticks do not cost
// ten thousand repaints.
constexpr qint64 kPumpIntervalMs = 15;

QString Decimal(std::int64_t n) { return QString::number(n); }

}  // namespace

void TMainForm::WMUserNotify(int code) {
  if (QThread::currentThread() != thread()) {
    // As a sent message: the sender waits until the window has handled it.
    QMetaObject::invokeMethod(this, [this, code] { HandleNotify(code); }, Qt::BlockingQueuedConnection);
    return;
  }
  HandleNotify(code);
}

void TMainForm::HandleNotify(int code) {
  HandleNotifyCode(code);
  // The window may be gone once it closed.
  if (code == nfCloseWindow) return;
  // What the toolbar buttons' rules read may have changed; not at every
  // tick of a run, only when the run is done.
  const bool ticking = code == nfProgressTick && album_manager_ != nullptr &&
                       album_manager_->ProgressCount < album_manager_->ProgressTotal;
  if (commands_ != nullptr && !ticking) commands_->UpdateToolButtons();
}

void TMainForm::HandleNotifyCode(int code) {
  switch (code) {
    case nfProgressTick: {
      if (album_manager_ == nullptr) return;
      TAlbumManager& manager = *album_manager_;
      ++manager.ProgressCount;
      ShowProgress(manager.ProgressCount, manager.ProgressTotal);
      const bool done = manager.ProgressCount >= manager.ProgressTotal;
      if (done) {
        scstbMain->SetGaugePosition(kGaugePanel, 0);
        scstbMain->SetPanelText(kGaugePositionPanel, QString());
      }
      tedgThumbnails->viewport()->update();
      ProcessMessages(done);
      break;
    }
    case nfRefreshThumbnails:
      tedgThumbnails->viewport()->update();
      ProcessMessages(true);
      break;
    case nfRefreshStatus:
      UpdateStatusTexts();
      SyncCollectionSelection();
      break;
    case nfClearPreview:
      imgsbPreview->Image().FreeDib();
      imgsbPreview->SetAnnotations({});
      imgsbPreview->ImageChanged();
      ProcessMessages(true);
      break;
    case nfRepaintPreview:
      imgsbPreview->ImageChanged();
      ProcessMessages(true);
      break;
    case nfCloseWindow:
      close();
      break;
    default:
      break;
  }
}

void TMainForm::ProcessMessages(bool always) {
  if (!always && last_pump_.isValid() && last_pump_.elapsed() < kPumpIntervalMs) return;
  // Repaints, timers and queued calls run; clicks and keys wait until the
  // long operation is over.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The glib loop may not look at input it has left waiting until some new
  // event wakes it: a click made during the operation would then sit until
  // the mouse next moves. Waking it hands that input over on its next pass.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) dispatcher->wakeUp();
  last_pump_.start();
}

void TMainForm::ShowProgress(int count, int total) {
  // 64 bits: count x 100 never overflows; no total gives 0.
  std::int64_t percent = total > 0 ? static_cast<std::int64_t>(count) * 100 / total : 0;
  percent = std::clamp<std::int64_t>(percent, 0, 100);
  scstbMain->SetGaugePosition(kGaugePanel, static_cast<int>(percent));
  scstbMain->SetPanelText(kGaugePositionPanel, Decimal(percent) + QLatin1Char('%'));
}

void TMainForm::UpdateStatusTexts() {
  TAlbum* album = CurrentAlbum();
  if (album == nullptr) {
    for (int panel : {kTotalPanel, kStoredPanel, kModifiedPanel, kSelectedPanel})
      scstbMain->SetPanelText(panel, QString());
    return;
  }
  const std::int32_t photos = album->PhotoCount();
  const double size = album->UpdateTotals();
  scstbMain->SetPanelText(kTotalPanel, QStringLiteral("Total Photos: ") + Decimal(photos) + QStringLiteral(" (") +
                                           QString::fromStdString(FormatThousands(size)) + QStringLiteral(" KB)"));
  scstbMain->SetPanelText(kStoredPanel, QStringLiteral("Stored: ") + Decimal(album->StoredCount));
  scstbMain->SetPanelText(kModifiedPanel, QStringLiteral("Modified: ") + Decimal(album->ModifiedCount));
  const TAlbumCollection* collection = CurrentCollection();
  scstbMain->SetPanelText(kSelectedPanel,
                          QStringLiteral("Selected: ") + Decimal(collection != nullptr ? collection->SelectedCount : 0));
}

}  // namespace pictova::app::ui
