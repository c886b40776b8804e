#pragma once
// A folder picker that answers from a script: each call takes the next
// answer (a folder, or cancel) and records the folder it was preset to.
// With the script used up it cancels.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory_dialog.h"

namespace pictova::platform {

class TScriptedDirectoryDialog : public TDirectoryDialog {
 public:
  bool Execute(std::string& folder) override {
    Presets.push_back(folder);
    if (Answers.empty()) return false;
    std::optional<std::string> answer = Answers.front();
    Answers.pop_front();
    if (!answer) return false;
    folder = *answer;
    return true;
  }

  std::deque<std::optional<std::string>> Answers;  // std::nullopt cancels
  std::vector<std::string> Presets;
};

}  // namespace pictova::platform
