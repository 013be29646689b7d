// Writes the state fuzzer's starting points: states saved by the plug-in itself, which the
// fuzzer then mutates. The other files in tests/fuzz-seeds are inputs the fuzzer once found
// a fault with, kept so that every run tries them again.
//
//   ferrox-state-seeds DIR      (the fuzz test reads tests/fuzz-seeds)
#include <EveryParameterMoved.h>
#include <PluginProcessor.h>

#include <iostream>

namespace
{
juce::MemoryBlock saved (TessaryFerroxAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ferrox-state-seeds DIR\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! dir.createDirectory())
    {
        std::cerr << "ferrox-state-seeds: cannot create " << dir.getFullPathName() << "\n";
        return 1;
    }

    TessaryFerroxAudioProcessor fresh;

    TessaryFerroxAudioProcessor changed;
    moveEveryParameter (changed);
    changed.variableTree.setProperty ("width", 1224, nullptr);
    changed.variableTree.setProperty ("height", 612, nullptr);
    const auto changedState = saved (changed);

    auto tree = juce::ValueTree::readFromData (changedState.getData(), changedState.getSize());
    tree.removeChild (tree.getChildWithName ("Variables"), nullptr);
    juce::MemoryBlock noVariables;
    {
        juce::MemoryOutputStream out (noVariables, false);
        tree.writeToStream (out);
    }

    const std::pair<const char*, juce::MemoryBlock> seeds[] = {
        { "defaults.state", saved (fresh) },
        { "all-changed-with-size.state", changedState },
        { "no-variables.state", noVariables },
    };
    for (const auto& [name, block] : seeds)
    {
        const auto file = dir.getChildFile (name);
        if (! file.replaceWithData (block.getData(), block.getSize()))
        {
            std::cerr << "ferrox-state-seeds: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
