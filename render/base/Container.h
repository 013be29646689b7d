#pragma once

namespace ferrox_render
{
/** The file formats the renderer reads and writes. */
enum class Container
{
    wav,
    aiff,
    flac
};
} // namespace ferrox_render
