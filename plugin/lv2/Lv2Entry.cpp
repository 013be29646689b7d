// The LV2 library's entry: JUCE's own, with the host's numeric options read as leniently as
// other plug-ins read them. JUCE 7.0.5 takes the maximum block length only as a 4-byte
// atom:Int (or a Long, Float or Double of their own sizes) and otherwise returns no instance
// at all; Audacity 3.2.4 passes it as an atom:Int of 8 bytes, so Audacity could not apply
// Ferrox. Here every option the host gives reaches JUCE unchanged except the block length,
// which JUCE gets as the 4-byte Int it reads, once it is known to be sane.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

// JUCE's entry, renamed when its wrapper is compiled (see CMakeLists.txt).
extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
/** The most frames a host may ask for in one run: far beyond any host's, and well short of
    what would make the wrapper's buffers absurd. */
constexpr int64_t largestBlockLength = 1 << 20;

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

/** A numeric option's value, whichever of the atom's number types and sizes the host used. */
std::optional<double> numberIn (const LV2_Options_Option& option, LV2_URID_Map& map)
{
    const auto is = [&] (const char* type, uint32_t size) { return option.type == map.map (map.handle, type) && option.size == size; };
    if (option.value == nullptr)
        return std::nullopt;
    if (is (LV2_ATOM__Int, sizeof (int32_t)) || is (LV2_ATOM__Bool, sizeof (int32_t)))
        return (double) *static_cast<const int32_t*> (option.value);
    if (is (LV2_ATOM__Int, sizeof (int64_t)) || is (LV2_ATOM__Long, sizeof (int64_t)))
        return (double) *static_cast<const int64_t*> (option.value);
    if (is (LV2_ATOM__Float, sizeof (float)))
        return (double) *static_cast<const float*> (option.value);
    if (is (LV2_ATOM__Double, sizeof (double)))
        return *static_cast<const double*> (option.value);
    return std::nullopt;
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    const auto* juce = juce_lv2_descriptor (0);
    auto* map = static_cast<LV2_URID_Map*> (const_cast<void*> (featureData (features, LV2_URID__map)));
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    if (map == nullptr || options == nullptr)
    {
        std::cerr << "Ferrox: the host gives no " << (map == nullptr ? "URID map (urid:map)" : "options (opts:options)")
                  << "; not instantiated\n";
        return nullptr;
    }

    // The host's options, the block length among them rewritten as the Int JUCE reads.
    const auto maxBlockLength = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    std::vector<LV2_Options_Option> ours;
    std::optional<double> blockLength;
    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
    {
        if (option->key == maxBlockLength)
            blockLength = numberIn (*option, *map);
        else
            ours.push_back (*option);
    }

    if (! blockLength.has_value())
    {
        std::cerr << "Ferrox: the host gives no maximum block length (buf-size:maxBlockLength) as a number; not instantiated\n";
        return nullptr;
    }
    if (! (*blockLength >= 1.0 && *blockLength <= (double) largestBlockLength))
    {
        std::cerr << "Ferrox: a maximum block length of " << *blockLength << " frames (buf-size:maxBlockLength); it takes 1 to "
                  << largestBlockLength << "; not instantiated\n";
        return nullptr;
    }

    const auto asInt = (int32_t) std::floor (*blockLength);
    ours.push_back ({ LV2_OPTIONS_INSTANCE, 0, maxBlockLength, sizeof (int32_t), map->map (map->handle, LV2_ATOM__Int), &asInt });
    ours.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    // The same features, the options now ours (JUCE reads them here, and keeps none).
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, ours.data() };
    std::vector<const LV2_Feature*> forwarded;
    for (auto* const* f = features; *f != nullptr; ++f)
        forwarded.push_back (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0 ? &optionsFeature : *f);
    forwarded.push_back (nullptr);

    return juce->instantiate (descriptor, sampleRate, bundlePath, forwarded.data());
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const auto ours = [] {
        auto descriptor = *juce_lv2_descriptor (0);
        descriptor.instantiate = instantiate;
        return descriptor;
    }();
    return index == 0 ? &ours : nullptr;
}
