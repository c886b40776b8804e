#pragma once
// Answers the window dialog that the code under test opens and waits on.
// While it lives, it looks for the active modal widget every few
// milliseconds; the first one it sees is handed to `answer` (from the event
// loop, so that what the answer opens in turn is seen too). Any other modal
// widget that shows afterwards, such as a message box the answer did not
// expect, is recorded in Unexpected and rejected; after `give_up_ms` every
// modal widget is rejected, so a test fails instead of hanging.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace pictova::test {

class TModalAnswerer {
 public:
  explicit TModalAnswerer(std::function<void(QDialog*)> answer, int give_up_ms = 10000)
      : answer_(std::move(answer)), give_up_ms_(give_up_ms) {
    clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  bool Answered() const { return answered_; }
  std::vector<std::string> Unexpected;

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (clock_.elapsed() > give_up_ms_) {
      Unexpected.push_back("gave up waiting: " + dialog->windowTitle().toStdString());
      dialog->reject();
      return;
    }
    if (!answered_) {
      answered_ = true;
      first_ = dialog;
      QTimer::singleShot(0, dialog, [this, dialog] { answer_(dialog); });
      return;
    }
    if (dialog == first_) return;
    auto* box = qobject_cast<QMessageBox*>(dialog);
    Unexpected.push_back((box != nullptr ? box->text() : dialog->windowTitle()).toStdString());
    dialog->reject();
  }

  std::function<void(QDialog*)> answer_;
  int give_up_ms_;
  QElapsedTimer clock_;
  QTimer timer_;
  bool answered_ = false;
  QPointer<QDialog> first_;
};

}  // namespace pictova::test
