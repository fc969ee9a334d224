#pragma once
// The zones along a frameless window's border where a press starts a resize.
#include <optional>

namespace zp::window {

enum class ResizeEdge { kNorthWest, kNorth, kNorthEast, kWest, kEast, kSouthWest, kSouth, kSouthEast };

// Width of the border zone in logical pixels; corners reach twice as far along each side.
inline constexpr int kResizeBorder = 6;

// The edge under the point (x, y) of a window of width × height, or nothing inside the window's body. A maximised
// window has no edges.
std::optional<ResizeEdge> resizeEdgeAt(double x, double y, int width, int height, bool maximized);

}  // namespace zp::window
