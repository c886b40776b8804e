#include "platform/qt/directory_dialog_qt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace pictova::platform {

namespace {

// The folder the box names, cleaned ("//", "/./" and a trailing "/" gone),
// or empty when it cannot be chosen.
QString ChoosableFolder(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!trimmed.startsWith(QLatin1Char('/'))) return {};
  const QString folder = QDir::cleanPath(trimmed);
  const QFileInfo info(folder);
  if (info.exists() && !info.isDir()) return {};
  return folder;
}

// The preset itself when it is a folder, else its nearest existing parent.
QString NearestExistingFolder(const QString& folder) {
  QString path = QDir::cleanPath(folder);
  while (!QFileInfo(path).isDir()) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    path = slash > 0 ? path.left(slash) : QDir::rootPath();
  }
  return path;
}

}  // namespace

bool TDirectoryDialogQt::Execute(std::string& folder) {
  QDialog dialog(parent_);
  dialog.setObjectName(QStringLiteral("BrowseForFolder"));
  dialog.setWindowTitle(QStringLiteral("Browse for Folder"));
  dialog.resize(420, 440);

  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStringLiteral("&Folder:"), &dialog);
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("edtFolder"));
  label->setBuddy(edit);
  auto* model = new QFileSystemModel(&dialog);
  // Hidden folders too: the usual data and settings folders lie under ~/.local and ~/.config.
  model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  model->setRootPath(QDir::rootPath());
  auto* tree = new QTreeView(&dialog);
  tree->setObjectName(QStringLiteral("tvFolders"));
  tree->setModel(model);
  tree->setRootIndex(model->index(QDir::rootPath()));
  for (int column = 1; column < model->columnCount(); ++column) tree->hideColumn(column);
  tree->header()->hide();
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("Choose"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  if (!Prompt.empty()) {
    auto* prompt = new QLabel(QString::fromStdString(Prompt), &dialog);
    prompt->setObjectName(QStringLiteral("lblPrompt"));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
  }
  layout->addWidget(tree, 1);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);

  QObject::connect(edit, &QLineEdit::textChanged, ok,
                   [ok](const QString& text) { ok->setEnabled(!ChoosableFolder(text).isEmpty()); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, edit] {
    if (!ChoosableFolder(edit->text()).isEmpty()) dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  const QString preset = QString::fromStdString(folder);
  edit->setText(preset);
  ok->setEnabled(!ChoosableFolder(preset).isEmpty());
  const QModelIndex start = model->index(NearestExistingFolder(preset));
  tree->setCurrentIndex(start);
  tree->expand(start);
  // The folders load in the background: keep the start in view as they come.
  QObject::connect(model, &QFileSystemModel::directoryLoaded, tree,
                   [tree, start = QPersistentModelIndex(start)] { tree->scrollTo(start); });
  tree->scrollTo(start);
  // Connected only now: opening the tree at the preset's parent must not
  // replace the preset; a folder the user moves to in the tree does.
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, edit,
                   [edit, model](const QModelIndex& index) {
                     if (index.isValid()) edit->setText(model->filePath(index));
                   });
  edit->setFocus();

  if (dialog.exec() != QDialog::Accepted) return false;
  const QString chosen = ChoosableFolder(edit->text());
  if (chosen.isEmpty()) return false;
  folder = chosen.toStdString();
  return true;
}

}  // namespace pictova::platform
