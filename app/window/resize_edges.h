#pragma once
// The zones along a frameless window's border where a press starts a resize.
#include <optional>
#include <vector>

namespace zp::window {

enum class ResizeEdge { kNorthWest, kNorth, kNorthEast, kWest, kEast, kSouthWest, kSouth, kSouthEast };

// Width of the border zone in logical pixels; corners reach twice as far along each side.
inline constexpr int kResizeBorder = 6;

// A rectangle in the window's logical pixels, from its top left corner.
struct WindowRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The edge under the point (x, y) of a window of width × height, or nothing inside the window's body or on one of
// the `controls` (the title bar's buttons, which the page's presses belong to). A maximised window has no edges.
std::optional<ResizeEdge> resizeEdgeAt(double x, double y, int width, int height, bool maximized,
                                       const std::vector<WindowRect>& controls = {});

}  // namespace zp::window
