/*
 * Turns a requested window size into one of the window's fixed shape, kept within given limits.
 */
#include <algorithm>
#include <cmath>

namespace tessary_utils::PluginWindow
{
const std::vector<std::pair<float, float>> widthThresholds {
    { 7680.0f, 0.1f },
    { 5120.0f, 0.2f },
    { 3840.0f, 0.3f },
    { 2560.0f, 0.45f },
    { 1920.0f, 0.6f },
    { 1080.0f, 0.85f },
};

bool isPlausible (float width, float height) noexcept
{
    // Written so that NaN fails every comparison.
    return width >= 1.0f && width <= largestPlausibleSide && height >= 1.0f && height <= largestPlausibleSide;
}

Size boundedSize (float width, float height, Size smallest, Size largest, Size fallback) noexcept
{
    if (! isPlausible (width, height))
        return fallback;
    // This is the widest size of the shape inside the request: 1000 by 400 gives 800 wide, then
    // 400 high.
    const auto within = std::min ((double) width, (double) height * aspectRatio);
    // A largest below smallest is raised to it, since std::clamp needs its low end at or under its
    // high end.
    const auto boundedWidth = std::clamp (within, (double) smallest.width, (double) std::max (smallest.width, largest.width));
    return { (int) boundedWidth, (int) std::lround (boundedWidth / aspectRatio) };
}
} // namespace tessary_utils::PluginWindow
