/*
 * Maps a position within a range to a percentage clamped to 0..100, and fires a progress event
 * only when that percentage differs from the caller's last one; a loop calls ReportProgressPercent
 * at each step and keeps its result as the next `last`.
 */
#include "imaging/progress.h"

namespace pictova::imaging {

int ProgressPercent(std::int64_t position, std::int64_t minimum, std::int64_t maximum) {
  if (maximum <= minimum) return 0;
  // Positions are row or column numbers: the product stays far inside 64 bits.
  const std::int64_t percent = (position - minimum) * 100 / (maximum - minimum);
  // Positions outside the range are clamped: position 150 in 0..100 gives 150, reported as 100.
  if (percent < 0) return 0;
  if (percent > 100) return 100;
  return static_cast<int>(percent);
}

std::uint8_t ReportProgressPercent(const void* sender, std::int64_t position, std::int64_t minimum,
                                   std::int64_t maximum, std::uint8_t last,
                                   const TZuzezeriProgressEvent& event) {
  if (!event) return 0;
  const auto result = static_cast<std::uint8_t>(ProgressPercent(position, minimum, maximum));
  if (result != last) event(sender, result);
  return result;
}

}  // namespace pictova::imaging
