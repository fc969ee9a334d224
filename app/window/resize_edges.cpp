/*
 * Maps a pointer position to the resize edge under it, keeping no state; controls and corners take
 * precedence over the sides.
 */
#include "window/resize_edges.h"

namespace zp::window {

std::optional<ResizeEdge> resizeEdgeAt(double x, double y, int width, int height, bool maximized,
                                       const std::vector<WindowRect>& controls) {
  if (maximized || x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  for (const WindowRect& control : controls) {
    if (control.contains(x, y)) return std::nullopt;
  }
  // With a border of 6 the corner reach is 12. In a wide window (10, 3) is north and nearWest, so
  // north-west; (12, 3) is plain north; (10, 10) touches no border strip and gives nothing.
  const int corner = 2 * kResizeBorder;
  const bool west = x < kResizeBorder, east = x >= width - kResizeBorder;
  const bool north = y < kResizeBorder, south = y >= height - kResizeBorder;
  const bool nearWest = x < corner, nearEast = x >= width - corner;
  const bool nearNorth = y < corner, nearSouth = y >= height - corner;
  if ((north && nearWest) || (west && nearNorth)) return ResizeEdge::kNorthWest;
  if ((north && nearEast) || (east && nearNorth)) return ResizeEdge::kNorthEast;
  if ((south && nearWest) || (west && nearSouth)) return ResizeEdge::kSouthWest;
  if ((south && nearEast) || (east && nearSouth)) return ResizeEdge::kSouthEast;
  if (north) return ResizeEdge::kNorth;
  if (south) return ResizeEdge::kSouth;
  if (west) return ResizeEdge::kWest;
  if (east) return ResizeEdge::kEast;
  return std::nullopt;
}

}  // namespace zp::window
