#include "Pictures.h"

#include <BinaryData.h>

#include <thread>
#include <vector>

namespace Pictures
{
const std::array<Embedded, 8> all { {
    { "fader_strip.png", BinaryData::fader_strip_png, BinaryData::fader_strip_pngSize, faderStrip },
    { "vu_needle_strip.png", BinaryData::vu_needle_strip_png, BinaryData::vu_needle_strip_pngSize, vuNeedleStrip },
    { "knob_gold_strip.png", BinaryData::knob_gold_strip_png, BinaryData::knob_gold_strip_pngSize, knobGoldStrip },
    { "knob_black_strip.png", BinaryData::knob_black_strip_png, BinaryData::knob_black_strip_pngSize, knobBlackStrip },
    { "background.png", BinaryData::background_png, BinaryData::background_pngSize, background },
    { "header_logo.png", BinaryData::header_logo_png, BinaryData::header_logo_pngSize, headerLogo },
    { "vu_face.png", BinaryData::vu_face_png, BinaryData::vu_face_pngSize, vuFace },
    { "vu_scale.png", BinaryData::vu_scale_png, BinaryData::vu_scale_pngSize, vuScale },
} };

juce::Image fetch (const Embedded& picture)
{
    return juce::ImageCache::getFromMemory (picture.data, picture.size);
}

const Embedded& named (const juce::String& name)
{
    for (const auto& picture : all)
        if (name == picture.name)
            return picture;

    jassertfalse;
    return all.front();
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
