#pragma once
// The window's size from the primary monitor.

namespace zp::window {

struct LogicalSize {
  int width;
  int height;
};

// 88 % of the monitor's logical size (physical / scale), clamped to 1000..1600 × 600..950 and rounded to the nearest
// pixel. `scale` must be positive.
LogicalSize fittedWindowSize(int physicalWidth, int physicalHeight, double scale);

}  // namespace zp::window
