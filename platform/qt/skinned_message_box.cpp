#include "platform/qt/skinned_message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace pictova::platform {

bool TSkinnedMessageBox::Show(TMessageKind kind, const std::string& text) {
  QMessageBox box(parent_);
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setTextFormat(Qt::PlainText);
  QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box.setText(shown);
  box.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  switch (kind) {
    case TMessageKind::mkError:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case TMessageKind::mkInformation:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case TMessageKind::mkConfirmation:
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
  }
  int answer = box.exec();
  return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

}  // namespace pictova::platform
