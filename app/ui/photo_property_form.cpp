/*
 * Builds the floating photo-properties window: one tab page holding a read-only text memo that
 * takes the spare height, and a "Locked On Top" check box below it. Toggling the box runs
 * LockedOnTopClick, which sets or clears the stay-on-top window flag and shows the window again if
 * it was visible. SetProperties swaps the memo's whole text. Closing the window runs the base
 * close handling first and then OnClose.
 */
#include "app/ui/photo_property_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pictova::app::ui {

TPhotoPropertyForm::TPhotoPropertyForm(QWidget* parent) : TMasterForm(nullptr, parent) {
  setObjectName(QStringLiteral("PhotoPropertyForm"));
  // A tool window of its owner: it floats above the main window without
  // keeping the program alive once the main window closes.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Photo Properties"));
  resize(279, 322);
  tepcProperties = new QTabWidget(this);
  tepcProperties->setObjectName(QStringLiteral("tepcProperties"));
  auto* page = new QWidget(tepcProperties);
  page->setObjectName(QStringLiteral("tetsProperties"));
  tepcProperties->addTab(page, QStringLiteral("Properties"));
  memProperties = new QPlainTextEdit(page);
  memProperties->setObjectName(QStringLiteral("memProperties"));
  memProperties->setReadOnly(true);
  tefxcbLockedOnTop = new QCheckBox(QStringLiteral("Locked On Top"), page);
  tefxcbLockedOnTop->setObjectName(QStringLiteral("tefxcbLockedOnTop"));
  auto* page_layout = new QVBoxLayout(page);
  page_layout->setContentsMargins(4, 4, 4, 4);
  // Stretch 1 gives the memo all the height the check box does not need.
  page_layout->addWidget(memProperties, 1);
  page_layout->addWidget(tefxcbLockedOnTop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(tepcProperties);
  // The lambda ignores the toggled state and reads the box again in LockedOnTopClick.
  connect(tefxcbLockedOnTop, &QCheckBox::toggled, this, [this] { LockedOnTopClick(); });
  FormCreate();
}

void TPhotoPropertyForm::SetProperties(const std::string& text) {
  memProperties->setPlainText(QString::fromStdString(text));
}

void TPhotoPropertyForm::LockedOnTopClick() {
  const bool on_top = tefxcbLockedOnTop->isChecked();
  // Returns early when the flag already matches, so a toggle that changes nothing does not hide
  // and reshow the window.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on_top) return;
  // Changing a window's flags hides it; a shown window is shown again.
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
  if (shown) show();
}

void TPhotoPropertyForm::closeEvent(QCloseEvent* event) {
  TMasterForm::closeEvent(event);
  // OnClose runs only if the close was accepted and a handler is set; a vetoed close calls
  // nothing.
  if (event->isAccepted() && OnClose) OnClose();
}

}  // namespace pictova::app::ui
