#pragma once

#include <utility>
#include <vector>

namespace tessary_utils::PluginWindow
{
/** Screen-width thresholds (pixels) and the share of the screen width a new window takes,
    widest screens first: the first threshold that a screen reaches decides. */
extern const std::vector<std::pair<float, float>> widthThresholds;

/** The window's shape: width over height. */
inline constexpr double aspectRatio = 2.0;

/** The most pixels a side of the window can have had: twice an 8K screen's width. A size
    past it comes from a damaged project or host, not from a user's resize. */
inline constexpr float largestPlausibleSide = 16384.0f;

/** A window's size in pixels. */
struct Size
{
    int width = 0, height = 0;

    bool operator== (const Size& other) const noexcept { return width == other.width && height == other.height; }
};

/** True for a size a window can have had: both sides finite, at least one pixel and at most
    largestPlausibleSide. */
bool isPlausible (float width, float height) noexcept;

/** The size a window takes when a project or a host asks for `width` by `height` (pixels):
    the largest aspectRatio size within it, brought within `smallest` and `largest` (both of
    that shape); `fallback` when the request is no size a window can have had (isPlausible),
    0 by 0 among them. Every size from outside goes through here before it becomes pixels. */
Size boundedSize (float width, float height, Size smallest, Size largest, Size fallback) noexcept;
} // namespace tessary_utils::PluginWindow
