/*
 * Computes the window size from a monitor's physical pixels and scale.
 */
#include "window/window_sizing.h"

#include <algorithm>
#include <cmath>

namespace zp::window {
namespace {

constexpr double kMonitorShare = 0.88;
constexpr double kMinWidth = 1000, kMaxWidth = 1600;
constexpr double kMinHeight = 600, kMaxHeight = 950;

}  // namespace

LogicalSize fittedWindowSize(int physicalWidth, int physicalHeight, double scale) {
  // 1366 × 768 at scale 1 gives 1202.08 × 675.84, so 1202 × 676. On small monitors the minimum
  // wins, even beyond the monitor's size.
  const double width = std::clamp(physicalWidth / scale * kMonitorShare, kMinWidth, kMaxWidth);
  const double height = std::clamp(physicalHeight / scale * kMonitorShare, kMinHeight, kMaxHeight);
  return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

}  // namespace zp::window
