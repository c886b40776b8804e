/*
 * Tests the Qt platform layer: exceptions escaping handlers, message boxes of every size, the busy
 * cursor, display and session-bus checks on the environment, and a session-bus connection made
 * ahead of time. The message-box tests arm a zero-delay timer before calling a blocking Show or
 * Confirm. The timer fires inside the box's modal loop, inspects the active modal widget and then
 * clicks an answer, so the call returns. Tests that change environment variables save them first
 * and restore them afterwards. The last test starts a private dbus-daemon and reruns this binary
 * to carry out a disabled child test against it.
 */
#include "platform/qt/application.h"

#include <signal.h>
#include <unistd.h>

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/busy_cursor.h"
#include "platform/qt/skinned_message_box.h"
#include "platform/recording_message_box.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace {

namespace pf = pictova::platform;

// Throws from its handler for User events, so an exception leaves a handler while the loop is
// dispatching.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Handler failed");
    return QObject::event(e);
  }
};

TEST(Application, AnExceptionEscapingAHandlerIsShownAndTheLoopGoesOn) {
  pf::TApplication& app = pictova::test::QtApp();
  EXPECT_EQ(QApplication::applicationName(), "Pictova!");
  EXPECT_EQ(QApplication::applicationDisplayName(), "Pictova!");
  pf::TRecordingMessageBox box;
  // With the recording box in place, each caught exception becomes a stored message instead of a
  // dialog.
  app.SetExceptionBox(&box);
  Thrower thrower;
  // Two events are posted: both reaching the box shows that dispatching went on after the first
  // throw.
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  // Ends the loop started by Run, so the test can read what the box recorded.
  QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
  app.Run();
  ASSERT_EQ(box.Messages.size(), 2u);
  // The exception's what() text is recorded unchanged, as an error.
  EXPECT_EQ(box.Messages[0], (pf::TRecordedMessage{pf::TMessageKind::mkError, "Handler failed"}));
}

// Clicks `button` on the message box once it is up, and keeps its text.
void AnswerBoxWith(QMessageBox::StandardButton button, QString* text, QString* title) {
  // The lambda copies the two pointers, so the strings they point to must outlive the blocking
  // call that follows. A failed ASSERT here only leaves the lambda.
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *text = box->text();
    *title = box->windowTitle();
    // Clicking the button ends the modal loop, and that button decides the value the blocking call
    // returns.
    box->button(button)->click();
  });
}

TEST(SkinnedMessageBox, ShowsPlainTextWithLineBreaksAndReportsTheAnswer) {
  pictova::test::QtApp();
  pf::TSkinnedMessageBox box;
  QString text, title;
  AnswerBoxWith(QMessageBox::No, &text, &title);
  // \r\n becomes \n, and markup is shown as literal text. The title is the application name.
  EXPECT_FALSE(box.Confirm("Changes have been made?\r\n<b>not bold</b>"));
  EXPECT_EQ(text, "Changes have been made?\n<b>not bold</b>");
  EXPECT_EQ(title, "Pictova!");
  AnswerBoxWith(QMessageBox::Yes, &text, &title);
  EXPECT_TRUE(box.Confirm("Sure?"));
  AnswerBoxWith(QMessageBox::Ok, &text, &title);
  // Ok answers an error box, and Show returns true.
  EXPECT_TRUE(box.Show(pf::TMessageKind::mkError, "Failed"));
}

TEST(SkinnedMessageBox, SplitsOnlyALongListOffItsHeading) {
  const auto names = [](int count, const char* after) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "photo" + std::to_string(i) + ".jpg" + after;
    return text;
  };
  // Eleven names split off their heading and ten do not. A blank line after the heading is
  // skipped, a bare \n works like \r\n, and a heading of two lines keeps \n between them. Names
  // with no heading line, or two plain sentences, stay unsplit.
  const struct {
    std::string text;
    bool listed;
    std::string heading;
    std::size_t lines;
  } cases[] = {
      {"The following photo names already exist in collection: \r\n" + names(11, "\r\n"), true,
       "The following photo names already exist in collection: ", 11},
      {"The following photo names already exist in collection: \r\n" + names(10, "\r\n"), false, "", 0},
      {"The following filenames already exist in collection: \r\n\r\n" + names(40, "\r\n"), true,
       "The following filenames already exist in collection: ", 40},
      {"These photos could not be read and were left unchanged:" + std::string("\n") + names(12, "\n"), true,
       "These photos could not be read and were left unchanged:", 12},
      {"Two lines\r\nbefore the list:\r\n" + names(11, "\r\n"), true, "Two lines\nbefore the list:", 11},
      {names(30, "\r\n"), false, "", 0},
      {"Name must contain a value.\r\nPassword confirmation does not match up.", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    pf::TListedMessage listed;
    ASSERT_EQ(pf::SplitListedMessage(c.text, listed), c.listed);
    if (!c.listed) continue;
    EXPECT_EQ(listed.Heading, c.heading);
    ASSERT_EQ(listed.Lines.size(), c.lines);
    // The first and last rows are checked, so no trailing empty row comes from the final line
    // break.
    EXPECT_EQ(listed.Lines.front(), "photo0.jpg");
    EXPECT_EQ(listed.Lines.back(), "photo" + std::to_string(c.lines - 1) + ".jpg");
  }
}

// A message with two lists (photos gone, photos locked) shows each under
// its own heading with its own count: the second heading is no row of the
// first list. A line ending in ":" among the names is a name.
TEST(SkinnedMessageBox, ASecondListUnderItsOwnHeadingIsNoRowOfTheFirst) {
  pictova::test::QtApp();
  const auto names = [](const char* stem, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\r\n" + std::string(stem) + std::to_string(i) + ".jpg";
    return text;
  };
  const std::string first = "No archive was written: there is no photo to put in it.\r\nThese photos were left out: "
                            "their files are gone and they were never stored in the catalogue:";
  const std::string second = "These photos were left out: they are locked:";
  // Names are counted across both lists: 5 and 6 make 11 and split, while 4 and 4 make 8 and do
  // not. A second heading follows a blank line. In the last case, the colon-ended line after a
  // single break is a name, so the first list holds 12 + 1 + 3 = 16 rows and More stays empty.
  const struct {
    std::string text;
    bool listed;
    std::size_t first_lines, second_lines;
  } cases[] = {
      {first + names("gone", 60) + "\r\n\r\n" + second + names("locked", 40), true, 60, 40},
      {first + names("gone", 5) + "\r\n\r\n" + second + names("locked", 6), true, 5, 6},
      {first + names("gone", 4) + "\r\n\r\n" + second + names("locked", 4), false, 0, 0},
      {first + names("gone", 12) + "\r\nTrip/odd name:" + names("more", 3), true, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(c.text.size() - 40));
    pf::TListedMessage listed;
    ASSERT_EQ(pf::SplitListedMessage(c.text, listed), c.listed);
    if (!c.listed) continue;
    EXPECT_EQ(listed.Heading, "No archive was written: there is no photo to put in it.\nThese photos were left out: "
                              "their files are gone and they were never stored in the catalogue:");
    EXPECT_EQ(listed.Lines.size(), c.first_lines);
    // More holds one entry for each further heading.
    ASSERT_EQ(listed.More.size(), c.second_lines > 0 ? 1u : 0u);
    if (c.second_lines == 0) continue;
    EXPECT_EQ(listed.More[0].Heading, second);
    EXPECT_EQ(listed.More[0].Lines.size(), c.second_lines);
    EXPECT_EQ(listed.More[0].Lines.front(), "locked0.jpg");
  }

  // After the parsing checks, the first message is shown for real, so the dialog built from it can
  // be inspected.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  pf::TSkinnedMessageBox box(nullptr);
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_TRUE(area.contains(dialog->frameGeometry()));
    // Widgets are found by object name. The second list's heading, list and count carry the suffix
    // 2.
    const auto text = [&](const char* name) { return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    auto* gone = dialog->findChild<QListWidget*>(QStringLiteral("Names"));
    auto* locked = dialog->findChild<QListWidget*>(QStringLiteral("Names2"));
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(gone->count(), 60);
    EXPECT_EQ(locked->count(), 40);
    EXPECT_EQ(gone->item(59)->text(), "gone59.jpg");
    // The count label gives the list's own total, with " in all." after it.
    EXPECT_EQ(text("Total"), "60 in all.");
    EXPECT_EQ(text("Heading2").toStdString(), second);
    EXPECT_EQ(text("Total2"), "40 in all.");
    // The second list lies wholly inside the dialog, not cut off below the first.
    EXPECT_TRUE(dialog->rect().contains(locked->geometry()));
    // accept ends the modal loop, and Show then returns true.
    dialog->accept();
  });
  EXPECT_TRUE(box.Show(pf::TMessageKind::mkError, cases[0].text));
  EXPECT_TRUE(seen);
}

// A message listing hundreds of names fits the screen it is shown on: the
// names scroll in a list under the heading, with their number beside it.
TEST(SkinnedMessageBox, ALongListScrollsInABoxThatFitsTheScreen) {
  pictova::test::QtApp();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget corner;
  // A parent placed in the bottom-right corner of the available area checks that a box shown over
  // it is still kept on the screen.
  corner.setGeometry(area.right() - 100, area.bottom() - 80, 100, 80);
  corner.show();
  // Counts run from 25 to 2000 across all three kinds. A confirmation answered No makes Show
  // return false, and every other answer returns true.
  const struct {
    int count;
    pf::TMessageKind kind;
    QWidget* parent;
    QDialogButtonBox::StandardButton answer;
    bool expected;
  } cases[] = {
      {300, pf::TMessageKind::mkInformation, nullptr, QDialogButtonBox::Ok, true},
      {60, pf::TMessageKind::mkError, &corner, QDialogButtonBox::Ok, true},
      {2000, pf::TMessageKind::mkConfirmation, &corner, QDialogButtonBox::No, false},
      {25, pf::TMessageKind::mkConfirmation, nullptr, QDialogButtonBox::Yes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::string text = "The following photos could not be added:\r\n";
    // Long enough names that the box would be wide without a limit.
    for (int i = 0; i < c.count; ++i)
      text += "a rather long folder name/" + std::string(std::size_t(i % 7) * 20, 'x') + std::to_string(i) + ".jpg\r\n";
    pf::TSkinnedMessageBox box(c.parent);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = true;
      EXPECT_TRUE(area.contains(dialog->frameGeometry()))
          << "area " << area.width() << "x" << area.height() << "+" << area.x() << "+" << area.y() << " box "
          << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height() << "+"
          << dialog->frameGeometry().x() << "+" << dialog->frameGeometry().y();
      auto* names = dialog->findChild<QListWidget*>(QStringLiteral("Names"));
      ASSERT_NE(names, nullptr);
      ASSERT_EQ(names->count(), c.count);
      // Item 1 carries 1 % 7 * 20 = 20 x's, and the expected text shows that names are listed
      // whole.
      EXPECT_EQ(names->item(1)->text().toStdString(), "a rather long folder name/" + std::string(20, 'x') + "1.jpg");
      EXPECT_TRUE(dialog->rect().contains(names->geometry()));
      // The heading is the line before the names, without its line break.
      EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Heading"))->text(),
                "The following photos could not be added:");
      EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Total"))->text(), QString::number(c.count) + " in all.");
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      ASSERT_NE(buttons, nullptr);
      QPushButton* answer = buttons->button(c.answer);
      ASSERT_NE(answer, nullptr);
      // The buttons stay inside the dialog, so an answer can be reached however many names there
      // are.
      EXPECT_TRUE(dialog->rect().contains(buttons->geometry()));
      answer->click();
    });
    EXPECT_EQ(box.Show(c.kind, text), c.expected);
    EXPECT_TRUE(seen);
  }
}

// Every box fits the screen it is shown on, however long or wide its text:
// one a plain box could not hold shows its text wrapped and scrolling, with
// whatever would move or hide text written out, and its buttons in reach.
TEST(SkinnedMessageBox, ALongOrWideTextScrollsInABoxThatFitsTheScreen) {
  pictova::test::QtApp();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget corner;
  corner.setGeometry(area.right() - 100, area.bottom() - 80, 100, 80);
  corner.show();
  std::string wordy = "Email Error (Unknown recipient)\r\nThe mail system said:";
  std::string line;
  while (line.size() < 600) line += "refused because the remote server said so ";
  for (int i = 0; i < 8; ++i) wordy += "\r\n" + line.substr(0, 600);
  std::string separators = "Email Error (Unknown recipient)\r\nThe mail system said:\r\n";
  // Two hundred copies of one three-byte sequence. The expected shown_part below gives the
  // written-out form that must appear.
  for (int i = 0; i < 200; ++i) separators += "\xE2\x80\xA8";
  // A single 3000-character word has no space to wrap at, so the text area must scroll or break
  // it.
  const std::string one_word = "Failed: " + std::string(3000, 'w');
  std::string lines;
  for (int i = 0; i < 120; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const struct {
    const char* why;
    std::string text;
    QWidget* parent;
    pf::TMessageKind kind;
    QDialogButtonBox::StandardButton answer;
    bool expected;
    std::string shown_part;  // in the scrolling text
  } cases[] = {
      {"a wordy refusal", wordy, nullptr, pf::TMessageKind::mkError, QDialogButtonBox::Ok, true,
       "refused because the remote server said so"},
      {"a line of separators", separators, &corner, pf::TMessageKind::mkError, QDialogButtonBox::Ok, true,
       "\\u2028\\u2028\\u2028"},
      {"one long word", one_word, nullptr, pf::TMessageKind::mkInformation, QDialogButtonBox::Ok, true,
       std::string(100, 'w')},
      {"many short lines", lines, &corner, pf::TMessageKind::mkConfirmation, QDialogButtonBox::No, false, "line 119"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    pf::TSkinnedMessageBox box(c.parent);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = true;
      // Texts a plain box could not hold get a dialog of their own, not a QMessageBox.
      EXPECT_EQ(qobject_cast<QMessageBox*>(dialog), nullptr);
      const QRect frame = dialog->frameGeometry();
      EXPECT_TRUE(area.contains(frame)) << "area " << area.width() << "x" << area.height() << " box " << frame.width()
                                        << "x" << frame.height() << "+" << frame.x() << "+" << frame.y();
      auto* text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("Text"));
      ASSERT_NE(text, nullptr);
      EXPECT_TRUE(text->isReadOnly());
      EXPECT_TRUE(dialog->rect().contains(text->geometry()));
      // The read-only editor must contain the expected part, and the character QChar(0x2028)
      // itself must not appear, only its written-out form.
      EXPECT_NE(text->toPlainText().toStdString().find(c.shown_part), std::string::npos);
      EXPECT_FALSE(text->toPlainText().contains(QChar(0x2028)));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      ASSERT_NE(buttons, nullptr);
      // The buttons stay in reach inside the dialog whatever size the text is.
      EXPECT_TRUE(dialog->rect().contains(buttons->geometry()));
      QPushButton* answer = buttons->button(c.answer);
      ASSERT_NE(answer, nullptr);
      answer->click();
    });
    EXPECT_EQ(box.Show(c.kind, c.text), c.expected);
    EXPECT_TRUE(seen);
  }
  // A short text with a control and an override in it stays a plain box,
  // the two written out.
  pf::TSkinnedMessageBox box;
  QString text, title;
  AnswerBoxWith(QMessageBox::Ok, &text, &title);
  // This text is short enough to stay a QMessageBox. Even so, the expected text shows its two
  // special sequences written out as escapes, and \r\n turned into \n.
  EXPECT_TRUE(box.Show(pf::TMessageKind::mkError, "Cannot open \"photo\xE2\x80\xAEgpj.exe\x1B\":\r\nNo such file"));
  EXPECT_EQ(text, "Cannot open \"photo\\u202Egpj.exe\\x1B\":\nNo such file");
}

// The override cursor has the wait shape while any busy cursor lives. Destroying the inner one
// leaves it, and only destroying the outer one removes it.
TEST(BusyCursor, ShowsWhileAnyLivesAndNests) {
  pictova::test::QtApp();
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    pf::TBusyCursor outer;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      pf::TBusyCursor inner;
      EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Application, KnowsWhetherADisplayCanBeReached) {
  // ctest runs every Qt test with QT_QPA_PLATFORM=offscreen.
  EXPECT_TRUE(pf::TApplication::DisplayAvailable());
  // The no-display message names the offscreen setting as one way to run.
  EXPECT_NE(pf::TApplication::NoDisplayText().find("QT_QPA_PLATFORM=offscreen"), std::string::npos);

  const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  // Stored as optional so that a variable that was unset is unset again afterwards, not set to an
  // empty value.
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    saved.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
  }
  // An unset or empty platform accepts either DISPLAY or WAYLAND_DISPLAY. xcb needs DISPLAY,
  // wayland needs WAYLAND_DISPLAY and offscreen needs neither. Options after a colon do not change
  // which variable is needed.
  struct Case {
    const char* platform;
    const char* display;
    const char* wayland;
    bool available;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},       {nullptr, ":0", nullptr, true},
      {nullptr, nullptr, "wayland-0", true},    {"offscreen", nullptr, nullptr, true},
      {"xcb", nullptr, nullptr, false},         {"xcb", ":0", nullptr, true},
      {"xcb:nomitshm", nullptr, nullptr, false}, {"wayland", ":0", nullptr, false},
      {"wayland", nullptr, "wayland-0", true},  {"", ":0", nullptr, true},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.platform, c.display, c.wayland};
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr)
        ::setenv(names[i], values[i], 1);
      else
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(pf::TApplication::DisplayAvailable(), c.available)
        << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-") << " "
        << (c.wayland ? c.wayland : "-");
  }
  // Restores the three variables to their values from before the test.
  for (int i = 0; i < 3; ++i) {
    if (saved[std::size_t(i)])
      ::setenv(names[i], saved[std::size_t(i)]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

TEST(Application, NamesARefusingSessionBusOnlyWhereNoneCanBeReached) {
  // A D-Bus client without an address tries the runtime folder's "bus" and
  // then runs dbus-launch; only where neither exists is the address named.
  if (::access("/usr/bin/dbus-launch", X_OK) == 0) GTEST_SKIP() << "dbus-launch is installed here";
  const char* names[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    saved.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
  }
  pictova::test::ScratchDir scratch;
  namespace fs = std::filesystem;
  const fs::path with_bus = scratch.path() / "run-bus", without_bus = scratch.path() / "run-none";
  const fs::path with_launcher = scratch.path() / "bin-launcher", empty_bin = scratch.path() / "bin-empty";
  for (const fs::path& p : {with_bus, without_bus, with_launcher, empty_bin}) fs::create_directories(p);
  // Creates a file named bus in one runtime folder and leaves the other without it.
  std::ofstream(with_bus / "bus").put('\n');
  std::ofstream(with_launcher / "dbus-launch") << "#!/bin/sh\nexit 1\n";
  // The launcher only has to exist and be executable. It exits with 1 if run.
  fs::permissions(with_launcher / "dbus-launch", fs::perms::owner_all);

  // An address that is already set, even to an empty value, is left alone. When it is unset, a bus
  // file in XDG_RUNTIME_DIR or a dbus-launch on PATH keeps it unset. Only with neither is it
  // pointed at /dev/null.
  struct Case {
    const char* address;
    fs::path runtime;
    fs::path path;
    const char* expected;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", without_bus, empty_bin, "unix:path=/run/user/1000/bus"},
      {nullptr, with_bus, empty_bin, nullptr},
      {nullptr, without_bus, with_launcher, nullptr},
      {nullptr, {}, with_launcher, nullptr},
      {nullptr, without_bus, empty_bin, "unix:path=/dev/null"},
      {nullptr, {}, empty_bin, "unix:path=/dev/null"},
      {"", without_bus, empty_bin, ""},
  };
  for (const auto& c : cases) {
    if (c.address != nullptr)
      ::setenv(names[0], c.address, 1);
    else
      ::unsetenv(names[0]);
    if (!c.runtime.empty())
      ::setenv(names[1], c.runtime.c_str(), 1);
    else
      ::unsetenv(names[1]);
    ::setenv(names[2], c.path.c_str(), 1);
    // Called once per case, after all three variables are set for it. The address variable is then
    // read back.
    pf::TApplication::SkipUnreachableSessionBus();
    const char* now = std::getenv(names[0]);
    // Compared as optionals, so that unset and empty count as different results.
    EXPECT_EQ(now != nullptr ? std::optional<std::string>(now) : std::nullopt,
              c.expected != nullptr ? std::optional<std::string>(c.expected) : std::nullopt)
        << (c.address ? c.address : "-") << " " << c.runtime << " " << c.path;
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[std::size_t(i)])
      ::setenv(names[i], saved[std::size_t(i)]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

// xcb and the wayland platforms reach screen readers over the session bus; offscreen, minimal and
// an empty name do not.
TEST(Application, KnowsWhichPlatformsReachScreenReadersOverTheSessionBus) {
  const struct {
    const char* platform;
    bool bus;
  } cases[] = {{"xcb", true},        {"wayland", true},  {"wayland-egl", true},
               {"offscreen", false}, {"minimal", false}, {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(pf::TApplication::AccessibilityUsesSessionBus(QString::fromLatin1(c.platform)), c.bus) << c.platform;
}

// The parent passes its private bus address to the child run through this variable.
constexpr char kChildBus[] = "PICTOVA_TEST_SESSION_BUS";

// The child's side: the connection made ahead is the process's session
// connection, already there when the GUI thread first asks for it.
TEST(ApplicationChild, DISABLED_UsesTheSessionBusConnectedAhead) {
  // Runs only when the parent test starts it with the variable set.
  if (std::getenv(kChildBus) == nullptr) GTEST_SKIP() << "run by its parent test";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", std::getenv(kChildBus), 1);
  pf::TApplication& app = pictova::test::QtApp();
  app.ConnectSessionBusAhead();
  // A second call must not open a second connection, as the count below checks.
  app.ConnectSessionBusAhead();  // once only
  app.AwaitSessionBus();
  // A second connection of its own looks at who is on the bus.
  QDBusConnection probe = QDBusConnection::connectToBus(QString::fromLatin1(std::getenv(kChildBus)), "probe");
  ASSERT_TRUE(probe.isConnected());
  QStringList ours;
  // Unique names start with ':'. Those owned by this process, other than the probe's own name, are
  // the connections it made.
  for (const QString& name : probe.interface()->registeredServiceNames().value()) {
    if (name.startsWith(QLatin1Char(':')) && name != probe.baseService() &&
        probe.interface()->servicePid(name).value() == static_cast<uint>(::getpid()))
      ours.push_back(name);
  }
  // Exactly one such name shows that the ahead connection was the only one made.
  ASSERT_EQ(ours.size(), 1) << "made ahead, before any other asked";
  // sessionBus() hands back that same connection rather than opening another.
  EXPECT_EQ(QDBusConnection::sessionBus().baseService(), ours.front());
  // Closes the probe connection by its name.
  QDBusConnection::disconnectFromBus("probe");
}

TEST(Application, ConnectsTheSessionBusAheadOnAThreadOfItsOwn) {
  const std::string daemon = "/usr/bin/dbus-daemon";
  // Skipped where no daemon binary exists at this path.
  if (::access(daemon.c_str(), X_OK) != 0) GTEST_SKIP() << "no dbus-daemon here";
  // A private bus: --fork prints its address and pid, then the run ends.
  const auto started = pictova::test::Run({daemon, "--session", "--fork", "--print-address=1", "--print-pid=1"});
  // With --fork the daemon detaches, so the run ends once the address and pid lines are printed.
  ASSERT_TRUE(started.ok()) << started.err;
  // The first output line is the bus address and the second is the daemon's pid, which is used to
  // stop the daemon afterwards.
  const std::string address = started.out.substr(0, started.out.find('\n'));
  // std::stol stops at the trailing newline after the pid.
  const pid_t bus = static_cast<pid_t>(std::stol(started.out.substr(started.out.find('\n') + 1)));
  // The child test runs in a fresh process, so its session bus is connected from scratch against
  // the private address. Exit status 0 means it passed.
  EXPECT_EQ(pictova::test::WaitFor(pictova::test::SpawnSelf("ApplicationChild.DISABLED_UsesTheSessionBusConnectedAhead",
                                                            {{kChildBus, address}})),
            0);
  ::kill(bus, SIGTERM);
}

}  // namespace
