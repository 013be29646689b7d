#include "Pictures.h"

#include <BinaryData.h>

#include <thread>
#include <vector>

namespace Pictures
{
const std::array<Embedded, 8> all { {
    { "fader_strip", BinaryData::fader_strip_png, BinaryData::fader_strip_pngSize },
    { "vu_needle_strip", BinaryData::vu_needle_strip_png, BinaryData::vu_needle_strip_pngSize },
    { "knob_gold_strip", BinaryData::knob_gold_strip_png, BinaryData::knob_gold_strip_pngSize },
    { "knob_black_strip", BinaryData::knob_black_strip_png, BinaryData::knob_black_strip_pngSize },
    { "background", BinaryData::background_png, BinaryData::background_pngSize },
    { "header_logo", BinaryData::header_logo_png, BinaryData::header_logo_pngSize },
    { "vu_face", BinaryData::vu_face_png, BinaryData::vu_face_pngSize },
    { "vu_scale", BinaryData::vu_scale_png, BinaryData::vu_scale_pngSize },
} };

juce::Image fetch (const Embedded& picture)
{
    return juce::ImageCache::getFromMemory (picture.data, picture.size);
}

void decodeAllAtOnce()
{
    // The smallest picture first, here: the cache starts its purge timer with the first image
    // it takes, and that is best done on this thread before the workers add theirs.
    fetch (all.back());

    // The cache is keyed by the data's address; a picture found there needs no thread at all,
    // so a window opened while another is open pays nothing here.
    std::vector<std::thread> workers;
    for (const auto& picture : all)
        if (! juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) picture.data).isValid())
            workers.emplace_back ([&picture] { fetch (picture); });

    for (auto& worker : workers)
        worker.join();
}
} // namespace Pictures
