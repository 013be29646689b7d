// Programs and formats that show no window (ferrox-render, the LADSPA plug-in) link this
// createEditor in the editor's place: the linker then leaves out the editor and the 7 MB of
// pictures only the editor draws. A program that links the editor too fails to link (two
// definitions), so the two can never mix unnoticed.
#include <PluginProcessor.h>

juce::AudioProcessorEditor* TessaryFerroxAudioProcessor::createEditor()
{
    return nullptr;
}
