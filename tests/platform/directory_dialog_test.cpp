// The window folder picker, driven as a user drives it: the test finds the
// open dialog, reads and types into its folder box and presses Enter.
#include "platform/qt/directory_dialog_qt.h"

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <optional>
#include <string>

#include "platform/qt/application.h"
#include "support/modal_answerer.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pf = pictova::platform;
using pictova::test::TModalAnswerer;

// Takes the first QLineEdit under the dialog as its folder box, or nullptr when there is none.
QLineEdit* FolderBox(QDialog* dialog) { return dialog->findChild<QLineEdit*>(); }

// Looks up the button with the given role in the dialog's button box. Returns nullptr when there
// is no box, no such button, or the button is not a QPushButton.
QPushButton* Button(QDialog* dialog, QDialogButtonBox::ButtonRole role) {
  auto* box = dialog->findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == role) return qobject_cast<QPushButton*>(b);
  }
  return nullptr;
}

void PressEnter(QWidget* widget) {
  // sendEvent delivers at once, so the dialog has handled both key events by the time PressEnter
  // returns.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(widget, &release);
}

class DirectoryDialogTest : public pictova::test::ScratchTest {
 protected:
  // QtApp is called in each test before any widget is made.
  void SetUp() override { pictova::test::QtApp(); }
};

TEST_F(DirectoryDialogTest, AProposedFolderThatDoesNotExistYetIsChosenWithEnter) {
  const std::string preset = Path("share/Pictova!/data").string();
  std::string shown;
  bool choose_enabled = false;
  // The lambda acts on the open dialog while Execute blocks. An ASSERT_ inside it only returns
  // from the lambda, so the checks after Execute still run on whatever was captured.
  TModalAnswerer answerer(
      [&](QDialog* dialog) {
        QLineEdit* box = FolderBox(dialog);
        ASSERT_NE(box, nullptr);
        shown = box->text().toStdString();
        QPushButton* choose = Button(dialog, QDialogButtonBox::AcceptRole);
        ASSERT_NE(choose, nullptr);
        choose_enabled = choose->isEnabled();
        PressEnter(box);
      },
      3000);
  std::string folder = preset;
  EXPECT_TRUE(pf::TDirectoryDialogQt().Execute(folder));
  EXPECT_TRUE(answerer.Answered());
  EXPECT_TRUE(answerer.Unexpected.empty()) << answerer.Unexpected.front();
  EXPECT_EQ(shown, preset);
  EXPECT_TRUE(choose_enabled);
  EXPECT_EQ(folder, preset);
  EXPECT_FALSE(fs::exists(Path("share")));  // making it is the caller's business
}

TEST_F(DirectoryDialogTest, WhatTheBoxHoldsDecidesWhetherItCanBeChosen) {
  fs::create_directories(Path("photos"));
  pictova::test::WriteFile(Path("a-file"), "");
  // Each case pairs typed text with the folder Execute should return. Spaces are trimmed and
  // doubled slashes and '.' parts are dropped, while a relative name, an existing file or an empty
  // box cannot be chosen.
  const struct {
    const char* why;
    std::string typed;
    std::optional<std::string> chosen;  // none: Choose stays disabled and Enter does nothing
  } cases[] = {
      {"an existing folder", Path("photos").string(), Path("photos").string()},
      {"a path to tidy", "  " + Path("photos").string() + "//new/./folder/  ", Path("photos/new/folder").string()},
      {"the root", "/", std::string("/")},
      {"a relative name", "data", std::nullopt},
      {"an existing file", Path("a-file").string(), std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    bool choose_enabled = false;
    bool still_open = false;
    TModalAnswerer answerer(
        [&](QDialog* dialog) {
          QLineEdit* box = FolderBox(dialog);
          box->setText(QString::fromStdString(c.typed));
          choose_enabled = Button(dialog, QDialogButtonBox::AcceptRole)->isEnabled();
          PressEnter(box);
          // Whether the dialog is still shown after Enter tells whether Enter accepted it. If it
          // is still shown, Cancel is clicked so that Execute returns and the loop can go on.
          still_open = dialog->isVisible();
          if (still_open) Button(dialog, QDialogButtonBox::RejectRole)->click();
        },
        3000);
    // On a refusal, Execute must leave folder at this preset, which the last check compares.
    std::string folder = Path("preset").string();
    EXPECT_EQ(pf::TDirectoryDialogQt().Execute(folder), c.chosen.has_value()) << c.why;
    EXPECT_TRUE(answerer.Unexpected.empty()) << c.why;
    EXPECT_EQ(choose_enabled, c.chosen.has_value()) << c.why;
    EXPECT_EQ(still_open, !c.chosen.has_value()) << c.why;
    EXPECT_EQ(folder, c.chosen.value_or(Path("preset").string())) << c.why;
  }
}

TEST_F(DirectoryDialogTest, TheTreeOpensAtTheNearestExistingFolderAndAPickFillsTheBox) {
  fs::create_directories(Path("photos/2024"));
  // photos/new/data does not exist, so the tree must open at photos, its nearest existing
  // ancestor, while the box shows the whole preset.
  const std::string preset = Path("photos/new/data").string();
  std::string current, shown_first;
  TModalAnswerer answerer(
      [&](QDialog* dialog) {
        auto* tree = dialog->findChild<QTreeView*>();
        ASSERT_NE(tree, nullptr);
        auto* model = qobject_cast<QFileSystemModel*>(tree->model());
        ASSERT_NE(model, nullptr);
        current = model->filePath(tree->currentIndex()).toStdString();
        shown_first = FolderBox(dialog)->text().toStdString();
        // Picking photos/2024 in the tree must write its path into the box, and Choose then
        // returns that path.
        tree->setCurrentIndex(model->index(QString::fromStdString(Path("photos/2024").string())));
        Button(dialog, QDialogButtonBox::AcceptRole)->click();
      },
      3000);
  std::string folder = preset;
  EXPECT_TRUE(pf::TDirectoryDialogQt().Execute(folder));
  EXPECT_EQ(current, Path("photos").string());
  EXPECT_EQ(shown_first, preset);
  EXPECT_EQ(folder, Path("photos/2024").string());
}

}  // namespace
