#include "platform/qt/application.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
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
  app.SetExceptionBox(&box);
  Thrower thrower;
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
  app.Run();
  ASSERT_EQ(box.Messages.size(), 2u);
  EXPECT_EQ(box.Messages[0], (pf::TRecordedMessage{pf::TMessageKind::mkError, "Handler failed"}));
}

// Clicks `button` on the message box once it is up, and keeps its text.
void AnswerBoxWith(QMessageBox::StandardButton button, QString* text, QString* title) {
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *text = box->text();
    *title = box->windowTitle();
    box->button(button)->click();
  });
}

TEST(SkinnedMessageBox, ShowsPlainTextWithLineBreaksAndReportsTheAnswer) {
  pictova::test::QtApp();
  pf::TSkinnedMessageBox box;
  QString text, title;
  AnswerBoxWith(QMessageBox::No, &text, &title);
  EXPECT_FALSE(box.Confirm("Changes have been made?\r\n<b>not bold</b>"));
  EXPECT_EQ(text, "Changes have been made?\n<b>not bold</b>");
  EXPECT_EQ(title, "Pictova!");
  AnswerBoxWith(QMessageBox::Yes, &text, &title);
  EXPECT_TRUE(box.Confirm("Sure?"));
  AnswerBoxWith(QMessageBox::Ok, &text, &title);
  EXPECT_TRUE(box.Show(pf::TMessageKind::mkError, "Failed"));
}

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
  EXPECT_NE(pf::TApplication::NoDisplayText().find("QT_QPA_PLATFORM=offscreen"), std::string::npos);

  const char* names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    saved.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
  }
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
  for (int i = 0; i < 3; ++i) {
    if (saved[std::size_t(i)])
      ::setenv(names[i], saved[std::size_t(i)]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

}  // namespace
