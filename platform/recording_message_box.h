#pragma once
// A message box that shows nothing: it records every message and answers
// confirmations from a script (then with the default answer). Used by tests
// and wherever no user can be asked.

#include <deque>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace pictova::platform {

struct TRecordedMessage {
  TMessageKind Kind;
  std::string Text;
  bool operator==(const TRecordedMessage&) const = default;
};

class TRecordingMessageBox : public TMessageBox {
 public:
  explicit TRecordingMessageBox(bool default_answer = false) : default_answer_(default_answer) {}

  bool Show(TMessageKind kind, const std::string& text) override {
    Messages.push_back({kind, text});
    if (kind != TMessageKind::mkConfirmation) return true;
    if (Answers.empty()) return default_answer_;
    bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  std::vector<TRecordedMessage> Messages;
  std::deque<bool> Answers;  // answers to the next confirmations, in order

 private:
  bool default_answer_;
};

}  // namespace pictova::platform
