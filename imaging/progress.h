#pragma once
// Progress reporting shared by images (reading, writing) and transforms.
//
// A progress event receives the object that reports and a percentage 0..100.
// Reporters keep the last percentage they reported, starting at 255 (never a
// real percentage), so the first report always fires and later ones fire
// only when the percentage changes.

#include <cstdint>
#include <functional>

namespace pictova::imaging {

using TZuzezeriProgressEvent = std::function<void(const void* sender, std::uint8_t percent)>;

inline constexpr std::uint8_t kNoPercentReported = 255;

// Percentage of `position` within minimum..maximum, clamped to 0..100 (0 when
// maximum is not above minimum).
int ProgressPercent(std::int64_t position, std::int64_t minimum, std::int64_t maximum);

// Fires `event` with ProgressPercent when it differs from `last`. Returns the
// percentage, or 0 when no event is set; callers keep the result as their
// new `last`.
std::uint8_t ReportProgressPercent(const void* sender, std::int64_t position, std::int64_t minimum,
                                   std::int64_t maximum, std::uint8_t last,
                                   const TZuzezeriProgressEvent& event);

}  // namespace pictova::imaging
