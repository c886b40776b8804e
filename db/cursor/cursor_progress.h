#pragma once
// Percentages of a long cursor operation, passed on only when they have
// moved on by the session's progress step since the last one, and 100 once
// at the end.

#include <algorithm>
#include <cstdint>
#include <functional>

namespace pictova::db {

class TProgressSteps {
 public:
  // `report` receives each percentage passed on; a step below 1 counts as 1.
  TProgressSteps(int step, std::function<void(int)> report) : step_(std::max(step, 1)), report_(std::move(report)) {}

  // done out of total (a total of 0 or less counts as done).
  void Update(std::int64_t done, std::int64_t total) {
    const int percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100)) : 100;
    if (percent < reported_ + step_ && !(percent == 100 && reported_ < 100)) return;
    reported_ = percent;
    report_(percent);
  }
  void Finish() {
    if (reported_ >= 100) return;
    reported_ = 100;
    report_(100);
  }

 private:
  int step_;
  std::function<void(int)> report_;
  int reported_ = 0;
};

}  // namespace pictova::db
