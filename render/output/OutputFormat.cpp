/*
 * Picks the container and word length a render is written in, using one table that links each
 * container to its type name and its extensions. containerNamedBy matches a name's extension
 * against that table. extensionOf returns a container's first listed extension. Both forRender and
 * renderName build on these two, so adding a row to the table teaches every function here a new
 * format.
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

/** The container a name's extension names, if any ("-" is WAV). */
std::optional<Container> containerNamedBy (const juce::String& name)
{
    if (name == "-")
        return Container::wav;
    // The extension is lower-cased first, so "TAKE.WAV" and "take.Aif" match the table's
    // lower-case entries.
    const auto extension = juce::File::createFileWithoutCheckingPath (name).getFileExtension().toLowerCase();
    for (const auto& c : containers)
        for (const auto* e : c.extensions)
            if (extension == e)
                return c.container;
    return std::nullopt;
}

/** The extension a file of the container is named with (".wav", ".aiff", ".flac"). */
juce::String extensionOf (Container container)
{
    for (const auto& c : containers)
        if (c.container == container)
            return *c.extensions.begin();
    jassertfalse;
    return {};
}
} // namespace

std::optional<Container> OutputFormat::containerOfType (const juce::String& type)
{
    for (const auto& c : containers)
        if (type == c.type)
            return c.container;
    return std::nullopt;
}

Error OutputFormat::forRender (const juce::String& name, std::optional<Container> type, std::optional<Container> readFrom, int requestedBits,
                               OutputFormat& result)
{
    // An explicit type wins even over a name whose extension says otherwise; only when neither
    // gives a container does the input's own container decide.
    auto container = type.has_value() ? type : containerNamedBy (name);
    if (! container.has_value())
        container = readFrom;
    if (! container.has_value())
        return Error::make (Kind::usage, "cannot tell the output format of '" + name + "': name it .wav, .aiff or .flac");

    OutputFormat f;
    f.container = *container;
    // With requestedBits 0, a WAV gets 32 and an AIFF or FLAC gets 24. With 16 requested, every
    // container gets 16.
    f.bits = requestedBits != 0 ? requestedBits : (f.container == Container::wav ? 32 : 24);
    // Float applies only to the WAV default, so "--bits 32" on a WAV gives 32-bit integer samples,
    // not float.
    f.isFloat = f.container == Container::wav && requestedBits == 0;
#if FLAC_API_VERSION_CURRENT < 12
    // libFLAC writes 32-bit samples from 1.4 on.
    if (f.container == Container::flac && f.bits == 32)
        return Error::make (Kind::usage, "FLAC output takes --bits 16 or 24 with the libFLAC this was built with (1.4 writes 32)");
#endif
    result = f;
    return Error::ok();
}

juce::String OutputFormat::renderName (const juce::String& inputName, std::optional<Container> type)
{
    // The "/" prefix makes the name parse as an absolute path, so the name and extension split
    // apart the same way whatever the working folder is.
    const auto file = juce::File::createFileWithoutCheckingPath ("/" + inputName);
    if (type.has_value())
        return file.getFileNameWithoutExtension() + extensionOf (*type);
    // For example, "song.mp3" becomes "song.wav". A name with no extension, or one already ending
    // in ".aif", is returned unchanged.
    if (file.getFileExtension().isNotEmpty() && ! containerNamedBy (inputName).has_value())
        return file.getFileNameWithoutExtension() + extensionOf (Container::wav);
    return inputName;
}
} // namespace ferrox_render
