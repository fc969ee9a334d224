#pragma once

#include <optional>
#include <string>
#include <string_view>

// What draws the window's OpenGL: the renderer's name, and whether it is a software rasterizer.
namespace zp::window {

// True for a renderer that rasterizes on the processor (Mesa's llvmpipe, softpipe and swrast, and the like).
bool isSoftwareRenderer(std::string_view renderer);

// The OpenGL renderer of the default display, as the driver names it; nothing when no GL context can be made. Asks
// through a window of its own, never shown: a window that made a GL context is drawn through GL from then on.
std::optional<std::string> displayGlRenderer();

}  // namespace zp::window
