#include "imaging/progress.h"

namespace pictova::imaging {

std::uint8_t ReportProgressPercent(const void* sender, std::int64_t position, std::int64_t minimum,
                                   std::int64_t maximum, std::uint8_t last,
                                   const TZuzezeriProgressEvent& event) {
  if (!event) return 0;
  std::int64_t percent = 0;
  if (maximum > minimum) {
    // Positions are row or column numbers: the product stays far inside 64 bits.
    percent = (position - minimum) * 100 / (maximum - minimum);
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
  }
  const auto result = static_cast<std::uint8_t>(percent);
  if (result != last) event(sender, result);
  return result;
}

}  // namespace pictova::imaging
