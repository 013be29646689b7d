/*
 * Tests the processor's saved state. The helpers save and load wrap getStateInformation and
 * setStateInformation, while parse and serialise convert between bytes and a ValueTree, so a test
 * can edit a saved tree and feed it back. The cases check that parameter values and window sizes
 * round-trip, and that the "Variables" child is written exactly once along with its "Group"
 * description. They also check that unreadable or damaged data either leaves the processor as it
 * was or ends in in-range values. Finally, StateReader::isWellFormed must reject malformed byte
 * streams before anything is read from them.
 */
#include "ChainFixture.h"
#include "EveryParameterMoved.h"

#include <tessary_utils/tessary_utils.h>

namespace
{
// Each call returns a fresh block, so two saves of one processor can be compared byte for byte, as
// UnreadableDataChangesNothing does.
juce::MemoryBlock save (TessaryFerroxAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (TessaryFerroxAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::ValueTree parse (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

// The inverse of parse: it writes a tree, possibly edited by the test, back into the binary form
// that load takes.
juce::MemoryBlock serialise (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

// Counts only direct children of the given type, not deeper ones; the tests use it to show that a
// save never adds a second "Variables" child.
int countChildren (const juce::ValueTree& tree, const juce::Identifier& type)
{
    int n = 0;
    for (const auto& child : tree)
        n += child.hasType (type) ? 1 : 0;
    return n;
}

} // namespace

TEST (State, RoundTripOfEveryValueAndTheWindowSize)
{
    TessaryFerroxAudioProcessor a;
    moveEveryParameter (a);
    // The sizes go into variableTree as ints; the save must keep them as ints, and the load turns
    // them into the float windowWidth and windowHeight.
    a.variableTree.setProperty ("width", 800, nullptr);
    a.variableTree.setProperty ("height", 500, nullptr);

    const auto first = save (a);
    const auto second = save (a);
    // Saving a second time must not append another "Variables" child, so the second save still
    // holds exactly one.
    EXPECT_EQ (countChildren (parse (second), "Variables"), 1) << "saving twice adds the child once";
    const auto vars = parse (first).getChildWithName ("Variables");
    EXPECT_TRUE (vars.getProperty ("width").isInt());
    EXPECT_EQ ((int) vars.getProperty ("height"), 500);

    TessaryFerroxAudioProcessor b;
    load (b, first);
    // Parameters are compared by index, which holds only if both processors list them in the same
    // order.
    for (int i = 0; i < a.getParameters().size(); ++i)
        EXPECT_EQ (b.getParameters()[i]->getValue(), a.getParameters()[i]->getValue()) << i;
    EXPECT_EQ (b.windowWidth, 800.0f);
    EXPECT_EQ (b.windowHeight, 500.0f);
    // Loading and then saving again must also leave one "Variables" child, not the loaded one
    // beside the processor's own.
    EXPECT_EQ (countChildren (parse (save (b)), "Variables"), 1);
}

TEST (State, NeverOpenedEditorSavesNoSizeButTheGroup)
{
    TessaryFerroxAudioProcessor a;
    // A processor whose sizes were never set saves a "Variables" child with no width or height
    // properties, yet still with its "Group" naming both ids.
    const auto vars = parse (save (a)).getChildWithName ("Variables");
    ASSERT_TRUE (vars.isValid());
    EXPECT_FALSE (vars.hasProperty ("width"));
    EXPECT_FALSE (vars.hasProperty ("height"));

    const auto group = vars.getChildWithName ("Group");
    ASSERT_TRUE (group.isValid());
    EXPECT_EQ (group.getProperty ("name").toString(), "Vars");
    ASSERT_EQ (group.getNumChildren(), 2);
    EXPECT_EQ (group.getChild (0).getProperty ("id").toString(), "width");
    EXPECT_EQ (group.getChild (1).getProperty ("id").toString(), "height");
    // The group's entries carry a double "value" even though no size has been set.
    EXPECT_TRUE (group.getChild (1).getProperty ("value").isDouble());

    TessaryFerroxAudioProcessor b;
    b.windowWidth = 300.0f;
    load (b, save (a));
    // Loading a state without sizes resets the earlier 300 to 0 rather than keeping it, so 0
    // stands for no size known.
    EXPECT_EQ (b.windowWidth, 0.0f);
    EXPECT_EQ (b.windowHeight, 0.0f);
}

// A host that saves straight after a change, with no message loop running, must get it.
TEST (State, ChangeMadeJustBeforeSavingIsKept)
{
    TessaryFerroxAudioProcessor a;
    auto* gain = a.treeState.getParameter ("filter3GainID");
    // convertTo0to1 maps the plain 4.5 into the parameter's normalised range; the save that
    // follows at once, with no message loop run in between, must already hold 4.5.
    gain->setValueNotifyingHost (gain->convertTo0to1 (4.5f));

    const auto block = save (a);
    bool found = false;
    for (const auto& child : parse (block))
        if (child.getProperty ("id").toString() == "filter3GainID")
            found = std::abs ((double) child.getProperty ("value") - 4.5) < 1.0e-5;
    EXPECT_TRUE (found);

    TessaryFerroxAudioProcessor b;
    load (b, block);
    EXPECT_NEAR (plainValue (b, "filter3GainID"), 4.5f, 1.0e-5f);
}

TEST (State, UnreadableDataChangesNothing)
{
    TessaryFerroxAudioProcessor p;
    setPlain (p, "volumeID", -7.0f);
    p.variableTree.setProperty ("width", 900, nullptr);
    p.windowWidth = 900.0f;
    p.windowHeight = 450.0f;
    const auto before = save (p);

    // valid holds the same bytes as before; halving it gives a genuine stream cut short.
    const auto valid = save (p);
    auto truncated = juce::MemoryBlock (valid.getData(), valid.getSize() / 2);
    // The cases are empty data, four zero bytes, plain text and the truncated save; each must be
    // refused whole, with no partial update.
    const juce::MemoryBlock cases[] = { {}, juce::MemoryBlock ("\0\0\0\0", 4), juce::MemoryBlock ("garbage!", 8), truncated };

    for (const auto& bytes : cases)
    {
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_FLOAT_EQ (plainValue (p, "volumeID"), -7.0f);
        EXPECT_EQ (p.windowWidth, 900.0f);
        EXPECT_EQ (p.windowHeight, 450.0f);
        EXPECT_TRUE (p.variableTree.hasType ("Variables"));
        // The bytes saved after a refused load must equal those saved before it, so no hidden
        // state changed either.
        EXPECT_EQ (save (p), before) << "the next save is what it was";
    }
    // A null pointer with a nonzero size, and a negative size with valid data, must both be
    // ignored as well.
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (valid.getData(), -5);
    EXPECT_EQ (save (p), before);
}

TEST (State, TreeWithoutVariablesLoadsAndKeepsSavingSizes)
{
    TessaryFerroxAudioProcessor source;
    setPlain (source, "filter1CutoffID", 250.0f);
    auto tree = parse (save (source));
    // Removing "Variables" imitates a state that lacks it; the parameters must still load from the
    // rest.
    tree.removeChild (tree.getChildWithName ("Variables"), nullptr);

    TessaryFerroxAudioProcessor p;
    p.windowWidth = 1000.0f;
    p.windowHeight = 500.0f;
    load (p, serialise (tree));
    EXPECT_NEAR (plainValue (p, "filter1CutoffID"), 250.0f, 1.0e-3f);
    // Without "Variables", the sizes fall back to 0, and the next save must still write the child
    // with the width set afterwards and its Group.
    EXPECT_EQ (p.windowWidth, 0.0f);
    EXPECT_EQ (p.windowHeight, 0.0f);

    p.variableTree.setProperty ("width", 640, nullptr);
    const auto vars = parse (save (p)).getChildWithName ("Variables");
    EXPECT_EQ ((int) vars.getProperty ("width"), 640);
    EXPECT_TRUE (vars.getChildWithName ("Group").isValid());
}

TEST (State, AnyValidTreeTypeIsInstalled)
{
    // The lambda builds, sets and saves a source processor in one expression, so only its tree
    // outlives it.
    auto tree = parse ([] { TessaryFerroxAudioProcessor s; setPlain (s, "volumeID", 3.0f); return save (s); }());
    // Renaming the root checks that the load does not require a particular root type before it
    // installs the parameters.
    juce::ValueTree renamed ("SomethingElse");
    renamed.copyPropertiesAndChildrenFrom (tree, nullptr);

    TessaryFerroxAudioProcessor p;
    load (p, serialise (renamed));
    EXPECT_NEAR (plainValue (p, "volumeID"), 3.0f, 1.0e-5f);
}

TEST (State, DamagedValuesNeverReachTheFilters)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* id;
        juce::var stored;
        float expected;
    };
    // Each case stores a damaged or odd value in the saved entry for an id, paired with the plain
    // value the load must end with. NaN and the infinities give 0 for the gains, 1e9 and -5 both
    // land at 30 for their ids, text "250" is read as 250, and a valid 0.5 passes through
    // unchanged.
    const Case cases[] = {
        { "filter1GainID", nan, 0.0f },
        { "filter2GainID", inf, 0.0f },
        { "filter3GainID", -inf, 0.0f },
        { "volumeID", 1.0e9, 30.0f },
        { "filter1CutoffID", -5.0, 30.0f },
        { "lpCutoffID", "not a number", 20000.0f },
        { "hpCutoffID", "250", 250.0f },
        { "filter2QID", juce::var(), 0.3f },
        { "filter4CutoffID", juce::var (juce::Array<juce::var> { 1, 2 }), 10000.0f },
        { "filter3QID", 0.5, 0.5f },
    };

    TessaryFerroxAudioProcessor source;
    auto tree = parse (save (source));
    for (const auto& c : cases)
        for (auto child : tree)
            if (child.getProperty ("id").toString() == c.id)
                child.setProperty ("value", c.stored, nullptr);

    TessaryFerroxAudioProcessor p;
    load (p, serialise (tree));
    for (const auto& c : cases)
        EXPECT_NEAR (plainValue (p, c.id), c.expected, c.expected * 1.0e-5f + 1.0e-5f) << c.id;

    // Every normalised value must be finite and within 0 to 1, not only the ones that were edited.
    for (auto* parameter : p.getParameters())
    {
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
        EXPECT_GE (parameter->getValue(), 0.0f);
        EXPECT_LE (parameter->getValue(), 1.0f);
    }

    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    // Noise sent through the prepared processor must come out finite, so no damaged value can have
    // reached the filters.
    auto b = ChainFixture::noise (2, 256, 1);
    juce::MidiBuffer m;
    p.processBlock (b, m);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (ch, i)));
}

TEST (State, IdsThatAreNotTextNameNothing)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    TessaryFerroxAudioProcessor source;
    setPlain (source, "filter1GainID", 6.0f);
    auto tree = parse (save (source));
    // Replacing the id with NaN makes the entry name no parameter, so filter1GainID must end at 0,
    // not at the saved 6.
    for (auto child : tree)
        if (child.getProperty ("id").toString() == "filter1GainID")
            child.setProperty ("id", nan, nullptr);
    tree.getChildWithName ("Variables").setProperty ("id", nan, nullptr);
    // An extra PARAM whose id is the integer 7 must be ignored too.
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", 7, nullptr).setProperty ("value", 1.0, nullptr), nullptr);

    TessaryFerroxAudioProcessor p;
    load (p, serialise (tree));
    EXPECT_EQ (plainValue (p, "filter1GainID"), 0.0f) << "an entry that names nothing sets nothing";

    const auto saved = parse (save (p));
    // The next save lists one PARAM per parameter and none for the extra entry, and every id it
    // writes is text.
    EXPECT_EQ (countChildren (saved, "PARAM"), p.getParameters().size());
    for (const auto& child : saved)
        EXPECT_TRUE (! child.hasProperty ("id") || child.getProperty ("id").isString()) << child.toXmlString();
}

TEST (State, DamagedWindowSizesMeanNoSizeKnown)
{
    TessaryFerroxAudioProcessor source;
    auto tree = parse (save (source));
    auto vars = tree.getChildWithName ("Variables");
    // An infinite width and a negative height are both refused, and each reads back as no size, 0.
    vars.setProperty ("width", std::numeric_limits<double>::infinity(), nullptr);
    vars.setProperty ("height", -20, nullptr);

    TessaryFerroxAudioProcessor p;
    load (p, serialise (tree));
    EXPECT_EQ (p.windowWidth, 0.0f);
    EXPECT_EQ (p.windowHeight, 0.0f);
}

TEST (StateReader, RefusesCountsTheDataCannotHold)
{
    // type "P", then a property count of 2^31 - 1: JUCE would loop for ever on it.
    const unsigned char hugeProperties[] = { 'P', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    // type "P", no properties, 2^30 children: JUCE would reserve 8 GB.
    const unsigned char hugeChildren[] = { 'P', 0, 0, 4, 0, 0, 0, 0x40 };
    // a double whose size field claims more bytes than there are
    const unsigned char shortValue[] = { 'P', 0, 1, 'v', 0, 9, 4, 0, 0 };
    // a negative child count
    const unsigned char negative[] = { 'P', 0, 0, 0x81, 1 };
    // an empty binary value (found by the fuzzer: JUCE copies it through a null pointer)
    const unsigned char emptyBinary[] = { 'P', 0, 1, 'v', 0, 1, 1, 8, 0 };

    // Each malformed stream must be rejected by the check alone, before any tree is built from it.
    EXPECT_FALSE (tessary_utils::StateReader::isWellFormed (hugeProperties, sizeof (hugeProperties)));
    EXPECT_FALSE (tessary_utils::StateReader::isWellFormed (hugeChildren, sizeof (hugeChildren)));
    EXPECT_FALSE (tessary_utils::StateReader::isWellFormed (shortValue, sizeof (shortValue)));
    EXPECT_FALSE (tessary_utils::StateReader::isWellFormed (negative, sizeof (negative)));
    EXPECT_FALSE (tessary_utils::StateReader::isWellFormed (emptyBinary, sizeof (emptyBinary)));

    // Nesting deeper than any real state would overflow JUCE's recursive reader.
    juce::MemoryOutputStream deep;
    // Each node is type "N" with no properties and one child, so every node opens the next one and
    // the nesting reaches 100000 levels.
    for (int i = 0; i < 100000; ++i)
    {
        deep.writeString ("N");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }
    EXPECT_FALSE (tessary_utils::StateReader::isWellFormed (deep.getData(), deep.getDataSize()));

    TessaryFerroxAudioProcessor p;
    const auto real = save (p);
    // A genuine save must pass the check, so the limits on depth and counts leave room for real
    // states.
    EXPECT_TRUE (tessary_utils::StateReader::isWellFormed (real.getData(), real.getSize()));

    // The tree holds an int, a 64-bit int, a double, a bool, a string, a nested array, a binary
    // block and a child, so read is shown to bring back every kind equal to what was written.
    juce::ValueTree everyKind ("T");
    everyKind.setProperty ("i", 1, nullptr);
    everyKind.setProperty ("l", (juce::int64) 1 << 40, nullptr);
    everyKind.setProperty ("d", 2.5, nullptr);
    everyKind.setProperty ("b", true, nullptr);
    everyKind.setProperty ("s", "text", nullptr);
    everyKind.setProperty ("a", juce::Array<juce::var> { 1, "x", juce::Array<juce::var> { 2.0 } }, nullptr);
    everyKind.setProperty ("m", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    everyKind.appendChild (juce::ValueTree ("C"), nullptr);
    const auto bytes = serialise (everyKind);
    const auto back = tessary_utils::StateReader::read (bytes.getData(), (int) bytes.getSize());
    EXPECT_TRUE (back.isEquivalentTo (everyKind));
}
