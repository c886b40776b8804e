#include "platform/qt/directory_dialog_qt.h"

#include <QFileDialog>
#include <QFileInfo>

namespace pictova::platform {

bool TDirectoryDialogQt::Execute(std::string& folder) {
  QFileDialog dialog(parent_, QStringLiteral("Browse for Folder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QFileInfo preset(QString::fromStdString(folder));
  if (preset.isDir()) {
    dialog.setDirectory(preset.absoluteFilePath());
  } else {
    dialog.setDirectory(preset.absolutePath());
    dialog.selectFile(preset.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  QString chosen = dialog.selectedFiles().first();
  while (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/'))) chosen.chop(1);
  folder = chosen.toStdString();
  return true;
}

}  // namespace pictova::platform
