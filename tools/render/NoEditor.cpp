// ferrox-render shows no window. Its processors' createEditor is this one, linked in the
// editor's place: the linker then leaves out the editor and the 7 MB of pictures only the
// editor draws. A program that links the editor too fails to link (two definitions), so the
// two can never mix unnoticed.
#include <PluginProcessor.h>

juce::AudioProcessorEditor* TessaryFerroxAudioProcessor::createEditor()
{
    return nullptr;
}
