/*
 * Maps output file names and --type names to containers, and settles the word length. One table
 * lists each container with its type name and extensions, the first extension being the one
 * renders are named with. containerNamedBy, containerOfType and extensionOf all look the table up.
 * choose goes from a name through containerNamedBy to forContainer.
 */
#include "OutputFormat.h"

#include <FLAC/export.h>

namespace ferrox_render
{
using Kind = Error::Kind;

namespace
{
/** Each container with its type name and the extensions that name it, the first its own. */
const struct
{
    Container container;
    const char* type;
    std::initializer_list<const char*> extensions;
} containers[] = {
    { Container::wav, "wav", { ".wav", ".wave", ".bwf" } },
    { Container::aiff, "aiff", { ".aiff", ".aif", ".aifc" } },
    { Container::flac, "flac", { ".flac" } },
};
} // namespace

std::optional<Container> OutputFormat::containerNamedBy (const juce::String& name)
{
    if (name == "-")
        return Container::wav;
    // The extension is lowercased first, so OUT.WAV and take.Bwf both name WAV. A name with no
    // extension matches nothing and gives nullopt.
    const auto extension = juce::File::createFileWithoutCheckingPath (name).getFileExtension().toLowerCase();
    for (const auto& c : containers)
        for (const auto* e : c.extensions)
            if (extension == e)
                return c.container;
    return std::nullopt;
}

std::optional<Container> OutputFormat::containerOfType (const juce::String& type)
{
    for (const auto& c : containers)
        if (type == c.type)
            return c.container;
    return std::nullopt;
}

juce::String OutputFormat::extensionOf (Container container)
{
    for (const auto& c : containers)
        if (c.container == container)
            return *c.extensions.begin();
    jassertfalse;
    return {};
}

Error OutputFormat::choose (const juce::String& name, int requestedBits, OutputFormat& result)
{
    const auto container = containerNamedBy (name);
    if (! container.has_value())
        return Error::make (Kind::usage, "cannot tell the output format of '" + name + "': name it .wav, .aiff or .flac");
    return forContainer (*container, requestedBits, result);
}

Error OutputFormat::forContainer (Container container, int requestedBits, OutputFormat& result)
{
    OutputFormat f;
    f.container = container;
    // Worked cases: 0 for WAV gives 32-bit float, and 0 for AIFF or FLAC gives 24-bit integer. An
    // explicit 32 for WAV gives 32-bit integer, because float is chosen only for the default.
    f.bits = requestedBits != 0 ? requestedBits : (container == Container::wav ? 32 : 24);
    f.isFloat = container == Container::wav && requestedBits == 0;
#if FLAC_API_VERSION_CURRENT < 12
    // libFLAC writes 32-bit samples from 1.4 on.
    if (container == Container::flac && f.bits == 32)
        return Error::make (Kind::usage, "FLAC output takes --bits 16 or 24 with the libFLAC this was built with (1.4 writes 32)");
#endif
    // result is written only on success, so a refused FLAC word length leaves the caller's format
    // as it was.
    result = f;
    return Error::ok();
}
} // namespace ferrox_render
