// The built LV2 bundle as hosts read and run it, through lilv, asking for no feature: the
// ports it describes against the processor's parameters, the host's bypass, and a host that
// exits with an instance alive. How it sounds beside ferrox-render is for the clients' tests.
#include "GuardedBytes.h"
#include "Lv2Host.h"
#include "ParameterIds.h"
#include "TestSignals.h"

#include <Parameters.h>
#include <lv2/Lv2Messages.h>
#include <lv2/Lv2Ports.h>

#include <gtest/gtest.h>

#include <map>
#include <UridMap.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/port-props/port-props.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>

#include <cstring>

namespace
{
struct Variant
{
    const char* suffix;
    int channels;
};
const Variant variants[] = { { "stereo", 2 }, { "mono", 1 } };
} // namespace

// Hosts show, automate and store what the description says: each parameter's port in the
// processor's order under its ID, with its exact range and default, its unit, the frequencies
// logarithmic, the switches toggles; then the host's own ports, then the audio.
TEST (Lv2Ports, AreTheParametersWithTheirRangesUnitsAndScales)
{
    Bundle bundle;
    const TessaryParameters::Params params;
    struct Expected
    {
        juce::String id;
        float minimum, maximum, defaultValue;
        bool logarithmic, toggled;
    };
    std::vector<Expected> expected;
    for (const auto& p : params.sliderParams)
        expected.push_back ({ p.paramID, p.min, p.max, p.initial, p.isLinear == 0, false });
    for (const auto& p : params.buttonParams)
        expected.push_back ({ p.paramID, 0.0f, 1.0f, p.initial ? 1.0f : 0.0f, false, true });
    ASSERT_EQ (expected.size(), parameterIdsInOrder().size());

    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.suffix);
        const auto* plugin = bundle.plugin (variant.suffix);
        ASSERT_NE (plugin, nullptr);
        ASSERT_EQ (lilv_plugin_get_num_ports (plugin), expected.size() + 5 + 2 * (size_t) variant.channels);
        auto* requiredFeatures = lilv_plugin_get_required_features (plugin);
        EXPECT_EQ (lilv_nodes_size (requiredFeatures), 0u) << "lv2file, ffmpeg and GStreamer give no feature";
        lilv_nodes_free (requiredFeatures);

        for (uint32_t i = 0; i < expected.size(); ++i)
        {
            const auto& e = expected[i];
            SCOPED_TRACE (e.id);
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            EXPECT_EQ (parameterIdsInOrder()[i], e.id);
            EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), e.id.toRawUTF8());
            EXPECT_TRUE (lilv_port_is_a (plugin, port, bundle.node (LV2_CORE__ControlPort)));
            EXPECT_TRUE (lilv_port_is_a (plugin, port, bundle.node (LV2_CORE__InputPort)));

            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range (plugin, port, &def, &min, &max);
            ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
            EXPECT_EQ (lilv_node_as_float (min), e.minimum);
            EXPECT_EQ (lilv_node_as_float (max), e.maximum);
            EXPECT_EQ (lilv_node_as_float (def), e.defaultValue);
            for (auto* n : { def, min, max })
                lilv_node_free (n);

            EXPECT_EQ (lilv_port_has_property (plugin, port, bundle.node (LV2_PORT_PROPS__logarithmic)), e.logarithmic);
            EXPECT_EQ (lilv_port_has_property (plugin, port, bundle.node (LV2_CORE__toggled)), e.toggled);

            auto* units = lilv_port_get_value (plugin, port, bundle.node (LV2_UNITS__unit));
            const auto unit = TessaryParameters::unitOf (e.id);
            const auto* expectedUnit = unit == "dB" ? LV2_UNITS__db : unit == "Hz" ? LV2_UNITS__hz
                                                                                   : nullptr;
            EXPECT_EQ (units == nullptr ? 0u : lilv_nodes_size (units), expectedUnit == nullptr ? 0u : 1u);
            if (expectedUnit != nullptr && units != nullptr && lilv_nodes_size (units) == 1)
            {
                EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (units)), expectedUnit);
            }
            lilv_nodes_free (units);
        }

        // The host's bypass and free-wheeling switches by their designations.
        for (const auto& [designation, index] : { std::pair { LV2_CORE_PREFIX "enabled", expected.size() },
                                                  std::pair { LV2_CORE__freeWheeling, expected.size() + 1 } })
        {
            const auto* port = lilv_plugin_get_port_by_designation (plugin, bundle.node (LV2_CORE__InputPort), bundle.node (designation));
            ASSERT_NE (port, nullptr) << designation;
            EXPECT_EQ (lilv_port_get_index (plugin, port), index) << designation;
        }

        // The bypass is a choice of two names, not a toggle: GStreamer starts a toggle at false,
        // which would bypass every pipeline that does not name the port.
        const auto* enabled = lilv_plugin_get_port_by_designation (plugin, bundle.node (LV2_CORE__InputPort), bundle.node (LV2_CORE_PREFIX "enabled"));
        ASSERT_NE (enabled, nullptr);
        EXPECT_FALSE (lilv_port_has_property (plugin, enabled, bundle.node (LV2_CORE__toggled)));
        EXPECT_TRUE (lilv_port_has_property (plugin, enabled, bundle.node (LV2_CORE__enumeration)));
        std::map<float, std::string> choices;
        auto* points = lilv_port_get_scale_points (plugin, enabled);
        LILV_FOREACH (scale_points, i, points)
        {
            const auto* point = lilv_scale_points_get (points, i);
            choices[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (points);
        EXPECT_EQ (choices, (std::map<float, std::string> { { 0.0f, "Off" }, { 1.0f, "On" } }));
    }
}

// The host's bypass (lv2:enabled) fades: off, the output reaches the input without a jump and
// is then the input itself; on again, it fades back to exactly what an instance that was never
// bypassed plays, since the filters kept running meanwhile.
TEST (Lv2Bypass, FadesToTheInputAndBackWithoutAJump)
{
    Bundle bundle;
    const auto* plugin = bundle.plugin ("stereo");
    ASSERT_NE (plugin, nullptr);
    Instance bypassed (*plugin, 2, bundle), reference (*plugin, 2, bundle);
    ASSERT_TRUE (bypassed.instance != nullptr && reference.instance != nullptr);
    for (auto* instance : { &bypassed, &reference })
    {
        instance->set ("volumeID", 6.0f, bundle);
        instance->set ("filter3GainID", 9.0f, bundle);
        lilv_instance_activate (instance->instance);
    }

    const auto length = 48000, block = 256;
    const auto offAt = 8192, onAt = 24576;
    const auto rampFrames = (int) (rate * 0.02);
    auto input = sine (2, length, 1000.0, rate, 0.25f);
    auto played = input, expected = input;
    reference.process (expected, 0, length, block);
    bypassed.process (played, 0, offAt, block);
    bypassed.set ("enabled", 0.0f, bundle);
    bypassed.process (played, offAt, onAt - offAt, block);
    bypassed.set ("enabled", 1.0f, bundle);
    bypassed.process (played, onAt, length - onAt, block);

    // A sine at 1 kHz moves at most 0.033 a sample; louder by 6 dB and a bell, under 0.2. A
    // switch without a fade jumps by the difference between the two, up to 0.5.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto largestStep = 0.0f;
        for (int i = 1; i < length; ++i)
            largestStep = std::max (largestStep, std::abs (played.getSample (ch, i) - played.getSample (ch, i - 1)));
        EXPECT_LT (largestStep, 0.2f) << "channel " << ch;

        for (int i = 0; i < length; ++i)
        {
            const auto got = played.getSample (ch, i);
            if (i < offAt || i >= onAt + rampFrames + block)
            {
                ASSERT_EQ (got, expected.getSample (ch, i)) << "channel " << ch << ", frame " << i << ": as never bypassed";
            }
            else if (i >= offAt + rampFrames + block && i < onAt)
            {
                ASSERT_EQ (got, input.getSample (ch, i)) << "channel " << ch << ", frame " << i << ": the input itself";
            }
        }
    }
}

// A host interrupted or failing, or a script's exit(), leaves instances alive when the process
// ends: it ends with the status it chose, not with a crash in the library's static destructors.
TEST (Lv2Lifetime, AHostMayExitWithInstancesAlive)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const auto status : { 0, 3 })
    {
        EXPECT_EXIT (
            {
                auto* bundle = new Bundle; // never freed, as at exit
                auto* instance = new Instance (*bundle->plugin ("stereo"), 2, *bundle);
                lilv_instance_activate (instance->instance);
                auto noise = whiteNoise (2, 4096, 5);
                instance->process (noise, 0, noise.getNumSamples(), 512);
                std::exit (status);
            },
            ::testing::ExitedWithCode (status), "")
            << "exit (" << status << ")";
    }
}

// The window tells the plug-in its size, which the project keeps (LV2's state, saved as text
// as a host saves a project) and a new instance gives back when its window asks. Without a
// URID map (lv2file, ffmpeg) there are no messages and nothing to keep, and nothing breaks.
TEST (Lv2State, TheWindowSizeTravelsWithTheProject)
{
    Bundle bundle;
    UridMap urids;
    const TessaryLv2::Urids ids (urids.map);
    const auto* plugin = bundle.plugin ("stereo");
    ASSERT_NE (plugin, nullptr);
    auto audio = whiteNoise (2, 256, 3);

    // One message into the input, forged as the window forges it.
    const auto send = [&] (Instance& instance, const std::function<void (LV2_Atom_Forge&)>& forgeMessage) {
        instance.clearMessages (ids.atomSequence);
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (instance.messagesIn.data()), sizeof (instance.messagesIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        forgeMessage (forge);
        lv2_atom_forge_pop (&forge, &sequence);
        instance.process (audio, 0, 256, 256);
    };
    const auto ask = [&] (Instance& instance) {
        send (instance, [&] (LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_object (&forge, &frame, 0, ids.patchGet);
            lv2_atom_forge_pop (&forge, &frame);
        });
        TessaryLv2::WindowSize answered;
        const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (instance.messagesOut.data());
        EXPECT_EQ (out->atom.type, ids.atomSequence);
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        answered = TessaryLv2::readWindowSize (ids, event->body);
        return answered;
    };

    Instance first (*plugin, 2, bundle, urids.features);
    ASSERT_NE (first.instance, nullptr);
    lilv_instance_activate (first.instance);
    EXPECT_FALSE (ask (first).isKnown()) << "no size before the window gives one";
    send (first, [&] (LV2_Atom_Forge& forge) { TessaryLv2::forgeWindowSize (forge, ids, { 960, 480 }); });

    auto* saved = lilv_state_new_from_instance (plugin, first.instance, &urids.map, nullptr, nullptr, nullptr, nullptr, [] (const char*, void*, uint32_t* size, uint32_t* type) -> const void* {
                                                    *size = 0;
                                                    *type = 0;
                                                    return nullptr; }, nullptr, 0, nullptr);
    ASSERT_NE (saved, nullptr);
    auto* text = lilv_state_to_string (bundle.world, &urids.map, &urids.unmap, saved, "urn:ferrox:test", nullptr);
    lilv_state_free (saved);
    ASSERT_NE (text, nullptr);
    EXPECT_NE (std::string (text).find ("windowSize"), std::string::npos) << text;

    Instance reopened (*plugin, 2, bundle, urids.features);
    auto* restored = lilv_state_new_from_string (bundle.world, &urids.map, text);
    lilv_free (text);
    ASSERT_NE (restored, nullptr);
    lilv_state_restore (restored, reopened.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free (restored);
    lilv_instance_activate (reopened.instance);
    // The window opens long after the project loaded: the restore's own news is gone by then,
    // and only the answer to its question tells it the size.
    for (int block = 0; block < 8; ++block)
    {
        reopened.clearMessages (ids.atomSequence);
        reopened.process (audio, 0, 256, 256);
    }
    const auto size = ask (reopened);
    EXPECT_EQ (size.width, 960);
    EXPECT_EQ (size.height, 480);

    Instance withoutMap (*plugin, 2, bundle);
    ASSERT_NE (withoutMap.instance, nullptr);
    lilv_instance_activate (withoutMap.instance);
    withoutMap.process (audio, 0, 256, 256);
}

namespace
{
/** Writes 32-bit words and 64-bit time stamps into a message, as a careless host might. */
struct Bytes
{
    Bytes& word (uint32_t value)
    {
        const auto* b = reinterpret_cast<const uint8_t*> (&value);
        data.insert (data.end(), b, b + sizeof (value));
        return *this;
    }
    Bytes& words (std::initializer_list<uint32_t> values)
    {
        for (auto v : values)
            word (v);
        return *this;
    }
    Bytes& append (const void* bytes, size_t size)
    {
        const auto* b = static_cast<const uint8_t*> (bytes);
        data.insert (data.end(), b, b + size);
        return *this;
    }
    std::vector<uint8_t> data;
};

/** The window-size message as the window forges it: an object atom, header and body. */
std::vector<uint8_t> forgedWindowSize (UridMap& urids, const TessaryLv2::Urids& ids, TessaryLv2::WindowSize size)
{
    std::array<uint64_t, 32> buffer {};
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.map);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), sizeof (buffer));
    TessaryLv2::forgeWindowSize (forge, ids, size);
    const auto* atom = reinterpret_cast<const LV2_Atom*> (buffer.data());
    const auto* bytes = reinterpret_cast<const uint8_t*> (buffer.data());
    return { bytes, bytes + lv2_atom_total_size (atom) };
}

/** A sequence of one event at frame 0 whose body is `atom`; the sequence's size says it holds
    `atom.size() + trim` bytes of event body (a negative trim cuts the event short). */
std::vector<uint8_t> sequenceOf (const TessaryLv2::Urids& ids, const std::vector<uint8_t>& atom, int trim = 0)
{
    Bytes sequence;
    const auto size = (uint32_t) (sizeof (LV2_Atom_Sequence_Body) + sizeof (int64_t) + atom.size() + (size_t) (int64_t) trim);
    sequence.words ({ size, ids.atomSequence, 0, 0, 0, 0 }).append (atom.data(), atom.size());
    sequence.data.resize (sizeof (LV2_Atom) + size);
    return sequence.data;
}
/** A host with a URID map, and the messages the plug-in's output port carries. */
struct Lv2Hostile : ::testing::Test
{
    /** The window sizes in the instance's output sequence, in order. */
    std::vector<TessaryLv2::WindowSize> sizesTold (const Instance& instance) const
    {
        std::vector<TessaryLv2::WindowSize> told;
        TessaryLv2::forEachEvent (*reinterpret_cast<const LV2_Atom_Sequence*> (instance.messagesOut.data()),
                                  [&] (const LV2_Atom& atom) { told.push_back (TessaryLv2::readWindowSize (ids, atom)); });
        return told;
    }

    Bundle bundle;
    UridMap urids;
    const TessaryLv2::Urids ids { urids.map };
};
} // namespace

// A project or a host that sends nonsense: messages whose sizes claim more than their container
// holds, placed where readable memory ends, and sizes no window can have. Each is ignored: the
// plug-in plays on, reads nothing past the message, and keeps the size it had.
TEST_F (Lv2Hostile, MalformedMessagesAreIgnoredAndNeverReadPastTheirEnd)
{
    Instance instance (*bundle.plugin ("stereo"), 2, bundle, urids.features);
    ASSERT_NE (instance.instance, nullptr);
    lilv_instance_activate (instance.instance);
    auto audio = whiteNoise (2, 64, 7);
    GuardedBytes guarded;

    const auto deliver = [&] (const std::vector<uint8_t>& sequence) {
        instance.clearMessages (ids.atomSequence);
        lilv_instance_connect_port (instance.instance, TessaryLv2::messagesInPort(), guarded.place (sequence));
        instance.process (audio, 0, 64, 64);
        lilv_instance_connect_port (instance.instance, TessaryLv2::messagesInPort(), instance.messagesIn.data());
    };
    const auto sizeTold = [&] {
        Bytes get;
        get.words ({ (uint32_t) sizeof (LV2_Atom_Object_Body), ids.atomObject, 0, ids.patchGet });
        deliver (sequenceOf (ids, get.data));
        const auto told = sizesTold (instance);
        instance.clearMessages (ids.atomSequence);
        return told.empty() ? TessaryLv2::WindowSize {} : told.back();
    };

    deliver (sequenceOf (ids, forgedWindowSize (urids, ids, { 960, 480 })));
    ASSERT_EQ (sizeTold().width, 960);

    const auto windowSize = forgedWindowSize (urids, ids, { 1000, 500 });
    auto vectorPastItsObject = windowSize;
    reinterpret_cast<LV2_Atom*> (vectorPastItsObject.data())->size -= 8;
    vectorPastItsObject.resize (vectorPastItsObject.size() - 8);
    // The value property first, then a URID property whose atom says it has no body.
    Bytes emptyUrid;
    emptyUrid.words ({ 0, ids.atomObject, 0, ids.patchSet, ids.patchValue, 0, 16, ids.atomVector, 4, ids.atomInt, 1000, 500 })
        .words ({ ids.patchProperty, 0, 0, ids.atomUrid });
    reinterpret_cast<LV2_Atom*> (emptyUrid.data.data())->size = (uint32_t) (emptyUrid.data.size() - sizeof (LV2_Atom));

    const struct
    {
        const char* what;
        std::vector<uint8_t> sequence;
    } rows[] = {
        { "an object of size 0 ending the sequence", sequenceOf (ids, Bytes().words ({ 0, ids.atomObject }).data) },
        { "an object of size 4", sequenceOf (ids, Bytes().words ({ 4, ids.atomObject, ids.patchSet }).data) },
        { "a vector that claims more than its object holds", sequenceOf (ids, vectorPastItsObject) },
        { "an event whose atom runs past the sequence", sequenceOf (ids, windowSize, -8) },
        { "an event cut inside its header", sequenceOf (ids, Bytes().words ({ 72, ids.atomObject }).data, -8) },
        { "a URID property without its body", sequenceOf (ids, emptyUrid.data) },
        { "a size of 100000 by 50000", sequenceOf (ids, forgedWindowSize (urids, ids, { 100000, 50000 })) },
        { "a size of 2147483647 squared", sequenceOf (ids, forgedWindowSize (urids, ids, { 2147483647, 2147483647 })) },
        { "a negative size", sequenceOf (ids, forgedWindowSize (urids, ids, { -1000, 500 })) },
        { "a sequence of another type", [&] { auto s = sequenceOf (ids, windowSize); reinterpret_cast<LV2_Atom*> (s.data())->type = ids.atomObject; return s; }() },
    };
    for (const auto& row : rows)
    {
        deliver (row.sequence);
        const auto told = sizeTold();
        EXPECT_EQ (told.width, 960) << row.what;
        EXPECT_EQ (told.height, 480) << row.what;
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
}

// A project whose saved window size is damaged, or of another kind: the window opens at its
// default size (the plug-in tells it none), and a plausible size is kept as it is.
TEST_F (Lv2Hostile, ADamagedSavedSizeIsNoSize)
{
    const auto* plugin = bundle.plugin ("mono");
    auto audio = whiteNoise (1, 64, 9);
    GuardedBytes guarded;

    struct Saved
    {
        const void* value;
        size_t bytes;
        LV2_URID type;
    };
    const auto vectorOf = [&] (TessaryLv2::WindowSize size) {
        const auto vector = TessaryLv2::WindowSizeVector::of (ids, size);
        const auto* b = reinterpret_cast<const uint8_t*> (&vector);
        return std::vector<uint8_t> (b, b + sizeof (vector));
    };
    const auto twelveBytes = [&] { auto v = vectorOf ({ 960, 480 }); v.resize (12); return v; }();

    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool asVector;
        TessaryLv2::WindowSize expected;
    } rows[] = {
        { "a plausible size", vectorOf ({ 1400, 700 }), true, { 1400, 700 } },
        { "100000 by 50000", vectorOf ({ 100000, 50000 }), true, {} },
        { "2147483647 squared", vectorOf ({ 2147483647, 2147483647 }), true, {} },
        { "0 by 0", vectorOf ({ 0, 0 }), true, {} },
        { "a negative height", vectorOf ({ 1400, -700 }), true, {} },
        { "twelve bytes", twelveBytes, true, {} },
        { "an Int, not a vector", vectorOf ({ 1400, 700 }), false, {} },
        { "nothing at all", {}, true, {} },
    };
    for (const auto& row : rows)
    {
        Instance instance (*plugin, 1, bundle, urids.features);
        ASSERT_NE (instance.instance, nullptr);
        Saved saved { row.bytes.empty() ? nullptr : guarded.place (row.bytes), row.bytes.size(), row.asVector ? ids.atomVector : ids.atomInt };
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance.instance, LV2_STATE__interface));
        ASSERT_NE (state, nullptr);
        state->restore (
            lilv_instance_get_handle (instance.instance), [] (LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) {
                const auto& s = *static_cast<const Saved*> (handle);
                *size = s.bytes;
                *type = s.type;
                *flags = LV2_STATE_IS_POD;
                return s.value; },
            &saved, 0, nullptr);
        lilv_instance_activate (instance.instance);
        instance.clearMessages (ids.atomSequence);
        instance.process (audio, 0, 64, 64);

        const auto told = sizesTold (instance);
        EXPECT_EQ (told.empty() ? 0 : told.back().width, row.expected.width) << row.what;
        EXPECT_EQ (told.empty() ? 0 : told.back().height, row.expected.height) << row.what;
    }
}

// The answer goes into the host's buffer whole, or not at all: a buffer too small for it gets
// an empty sequence (never an event without its body), and the answer comes once the host
// gives room. The port declares the room it needs.
TEST_F (Lv2Hostile, TheAnswerIsWholeOrAbsent)
{
    const auto* plugin = bundle.plugin ("stereo");
    auto audio = whiteNoise (2, 64, 11);

    const auto* notify = lilv_plugin_get_port_by_index (plugin, TessaryLv2::messagesOutPort());
    auto* minimumSize = lilv_port_get (plugin, notify, bundle.node (LV2_RESIZE_PORT__minimumSize));
    ASSERT_NE (minimumSize, nullptr) << "the output port declares no minimum size";
    EXPECT_EQ (lilv_node_as_int (minimumSize), (int) TessaryLv2::answerBytes);
    lilv_node_free (minimumSize);

    for (const auto capacity : { 16u, 24u, 56u, 92u, TessaryLv2::answerBytes - 8, TessaryLv2::answerBytes, 1024u })
    {
        Instance instance (*plugin, 2, bundle, urids.features);
        lilv_instance_activate (instance.instance);
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (instance.messagesIn.data());
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (instance.messagesOut.data());
        const auto run = [&] (uint32_t room, const std::vector<uint8_t>& message) {
            instance.clearMessages (ids.atomSequence);
            std::memcpy (in, message.data(), message.size());
            std::fill (instance.messagesOut.begin(), instance.messagesOut.end(), ~uint64_t {});
            out->atom.size = room - (uint32_t) sizeof (LV2_Atom);
            instance.process (audio, 0, 64, 64);
        };
        run (1024, sequenceOf (ids, forgedWindowSize (urids, ids, { 960, 480 })));
        run (capacity, sequenceOf (ids, Bytes().words ({ (uint32_t) sizeof (LV2_Atom_Object_Body), ids.atomObject, 0, ids.patchGet }).data));

        ASSERT_EQ (out->atom.type, ids.atomSequence) << capacity;
        ASSERT_LE (out->atom.size + sizeof (LV2_Atom), capacity) << capacity;
        auto told = sizesTold (instance);
        if (capacity >= TessaryLv2::answerBytes)
        {
            ASSERT_EQ (told.size(), 1u) << capacity;
            EXPECT_EQ (told[0].width, 960) << capacity;
            continue;
        }
        EXPECT_EQ (out->atom.size, sizeof (LV2_Atom_Sequence_Body)) << capacity << " bytes: not an empty sequence";

        run (1024, sequenceOf (ids, Bytes().words ({ 8, ids.atomSequence, 0, 0 }).data));
        told = sizesTold (instance);
        ASSERT_EQ (told.size(), 1u) << capacity << " bytes: the answer never came";
        EXPECT_EQ (told[0].width, 960) << capacity;
    }
}
