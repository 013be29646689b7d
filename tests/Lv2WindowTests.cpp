// The LV2 window as a host shows it: the built library's lv2ui_descriptor, inside an X window
// of the test's own on an Xvfb screen, driven by idle calls, with the host's features recorded.
// Knobs are moved with the X server's test extension, as a user's mouse moves them.
#include "GuardedBytes.h"

#include <lv2/Lv2Messages.h>
#include <lv2/Lv2Ports.h>

#include <UridMap.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <thread>

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool

namespace
{
/** The host: its window, and what the plug-in's window asked of it. */
struct Host
{
    struct Write
    {
        uint32_t port;
        float value; // for a control
        TessaryLv2::WindowSize size; // for a message that sets it
        bool isRequest = false;
        int order = 0; // among writes and touches
    };
    struct Touch
    {
        uint32_t port;
        bool grabbed;
        int order;
    };
    std::vector<Write> writes;
    std::vector<Touch> touches;
    int events = 0;
    std::vector<std::pair<int, int>> resizes;

    UridMap urids;
    TessaryLv2::Urids ids { urids.map };
    Display* display = XOpenDisplay (nullptr);
    Window parent = 0;

    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int width, int height) {
                             auto& host = *static_cast<Host*> (h);
                             host.resizes.emplace_back (width, height);
                             XResizeWindow (host.display, host.parent, (unsigned) width, (unsigned) height);
                             return 0;
                         } };
    LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                           auto& host = *static_cast<Host*> (h);
                           host.touches.push_back ({ port, grabbed, ++host.events });
                       } };

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t bytes, uint32_t format, const void* buffer)
    {
        auto& host = *static_cast<Host*> (controller);
        Write w { port, 0.0f, {}, false, ++host.events };
        if (format == 0 && bytes == sizeof (float))
            w.value = *static_cast<const float*> (buffer);
        else if (format == host.ids.atomEventTransfer)
        {
            const auto& atom = *static_cast<const LV2_Atom*> (buffer);
            EXPECT_EQ (bytes, lv2_atom_total_size (&atom));
            w.size = TessaryLv2::readWindowSize (host.ids, atom);
            w.isRequest = TessaryLv2::isRequest (host.ids, atom);
        }
        else
            ADD_FAILURE() << "a write of format " << format << " to port " << port;
        host.writes.push_back (w);
    }
};

struct Lv2Window : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (host.display, nullptr) << "no X display (run under tools/xvfb-session.sh)";
        host.parent = XCreateSimpleWindow (host.display, DefaultRootWindow (host.display), 0, 0, 1600, 900, 0, 0, 0);
        XMapWindow (host.display, host.parent);
        XSync (host.display, False);

        library = dlopen (FERROX_LV2_BUNDLE "/ferrox.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (entry, nullptr);
        descriptor = entry (0);
        ASSERT_NE (descriptor, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);

        const LV2_Feature parent { LV2_UI__parent, (void*) host.parent }, resize { LV2_UI__resize, &host.resize },
            touch { LV2_UI__touch, &host.touch }, map { LV2_URID__map, &host.urids.map };
        const LV2_Feature* features[] { &parent, &resize, &touch, &map, nullptr };
        const auto plugin = std::string (FERROX_LV2_URI) + "/stereo";
        window = descriptor->instantiate (descriptor, plugin.c_str(), FERROX_LV2_BUNDLE, Host::write, &host, &widget, features);
        ASSERT_NE (window, nullptr);
        ASSERT_NE (widget, nullptr);
        pump();
    }

    void TearDown() override
    {
        if (window != nullptr)
            descriptor->cleanup (window);
        if (host.display != nullptr)
            XCloseDisplay (host.display);
        // The library stays loaded: unloading a JUCE library that showed a window is not a host's habit.
    }

    /** The host's idle calls for a while, as its event loop makes them. */
    void pump (int milliseconds = 300)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            idle->idle (window);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    void sendControl (uint32_t port, float value) { descriptor->port_event (window, port, sizeof (float), 0, &value); }

    /** Drags the mouse from a point of the window upwards by `pixels`, idling between steps. */
    void dragUp (int x, int y, int pixels)
    {
        XTestFakeMotionEvent (host.display, -1, x, y, 0);
        XSync (host.display, False);
        pump (100);
        XTestFakeButtonEvent (host.display, 1, True, 0);
        XSync (host.display, False);
        pump (100);
        for (int step = 1; step <= pixels; ++step)
        {
            XTestFakeMotionEvent (host.display, -1, x, y - step, 0);
            XSync (host.display, False);
            pump (20);
        }
        XTestFakeButtonEvent (host.display, 1, False, 0);
        XSync (host.display, False);
        pump (200);
    }

    Host host;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle window = nullptr;
    LV2UI_Widget widget = nullptr;
};
} // namespace

// Opening, the window tells the host its size (2:1, the design's) and asks the plug-in for the
// size the project kept; the plug-in's answer resizes it, and the window tells the plug-in
// every size it takes.
TEST_F (Lv2Window, OpensAtItsSizeAndTakesTheSizeTheProjectKept)
{
    ASSERT_FALSE (host.resizes.empty());
    const auto [width, height] = host.resizes.back();
    EXPECT_NEAR ((double) width / height, 2.0, 0.02);
    const auto asked = std::any_of (host.writes.begin(), host.writes.end(), [] (const Host::Write& w) {
        return w.port == TessaryLv2::messagesInPort() && w.isRequest;
    });
    EXPECT_TRUE (asked) << "no patch:Get to the plug-in";

    // The plug-in's answer, as the host hands on what the notify port carried.
    std::array<uint64_t, 32> buffer {};
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &host.urids.map);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), sizeof (buffer));
    ASSERT_TRUE (TessaryLv2::forgeWindowSize (forge, host.ids, { 1000, 500 }));
    const auto& atom = *reinterpret_cast<const LV2_Atom*> (buffer.data());
    host.writes.clear();
    descriptor->port_event (window, TessaryLv2::messagesOutPort(), lv2_atom_total_size (&atom), host.ids.atomEventTransfer, &atom);
    pump();

    ASSERT_FALSE (host.resizes.empty());
    EXPECT_EQ (host.resizes.back(), std::make_pair (1000, 500));
    const auto told = std::find_if (host.writes.rbegin(), host.writes.rend(), [] (const Host::Write& w) { return w.size.isKnown(); });
    ASSERT_NE (told, host.writes.rend()) << "the plug-in is not told the new size";
    EXPECT_EQ (told->size.width, 1000);
    EXPECT_EQ (told->size.height, 500);

    // The host resizing its window: the editor takes the largest 2:1 size within it and the
    // plug-in is told, but the host is not asked for a size of the window's own.
    const auto* resize = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (resize, nullptr);
    const auto resizesBefore = host.resizes.size();
    host.writes.clear();
    resize->ui_resize (window, 1300, 600);
    pump();
    EXPECT_EQ (host.resizes.size(), resizesBefore);
    const auto fitted = std::find_if (host.writes.rbegin(), host.writes.rend(), [] (const Host::Write& w) { return w.size.isKnown(); });
    ASSERT_NE (fitted, host.writes.rend()) << "the plug-in is not told the size the host gave";
    EXPECT_EQ (fitted->size.width, 1200);
    EXPECT_EQ (fitted->size.height, 600);
}

// The host's value moves the knob; the user's drag from there is written to the port, inside
// a touch gesture, and nothing the host sent is written back to it.
TEST_F (Lv2Window, TheHostsValuesMoveTheKnobsAndAUsersDragIsWrittenWithATouch)
{
    const auto [width, height] = host.resizes.back();
    constexpr uint32_t bandOneGain = 0;
    host.writes.clear();
    sendControl (bandOneGain, 9.0f);
    sendControl (12, 10000.0f); // the low-pass, by another port's event
    pump();
    EXPECT_TRUE (host.writes.empty()) << "the host's own values came back as writes";

    // Band 1's gain knob: the first of the four columns, top row (the editor's layout).
    const auto knob = 0.1 * width;
    dragUp ((int) (0.37 * width + knob / 2), (int) (0.23 * height + knob / 2), 12);

    std::vector<float> written;
    for (const auto& w : host.writes)
        if (w.port == bandOneGain)
            written.push_back (w.value);
        else if (w.port < TessaryLv2::numControlPorts())
            ADD_FAILURE() << "a write to port " << w.port;
    ASSERT_FALSE (written.empty()) << "the drag wrote nothing to the port";
    EXPECT_GT (written.back(), 9.0f) << "the drag started from the host's value";
    EXPECT_LE (written.back(), 15.0f);

    // Every write lies inside a touch of its own port, by the order the host heard them in.
    ASSERT_GE (host.touches.size(), 2u);
    for (const auto& w : host.writes)
    {
        if (w.port >= TessaryLv2::numControlPorts())
            continue;
        const Host::Touch* last = nullptr;
        for (const auto& t : host.touches)
            if (t.port == w.port && t.order < w.order)
                last = &t;
        EXPECT_TRUE (last != nullptr && last->grabbed) << "a write to port " << w.port << " outside a touch";
    }
    EXPECT_FALSE (host.touches.back().grabbed) << "the touch never ended";
}

// A careless host's port events and resizes, and a damaged project's sizes: nothing read past
// what the host says it sent, nothing taken from a null buffer, and the window stays within the
// editor's limits at 2:1 whatever size it is given.
TEST_F (Lv2Window, StaysWithinItsLimitsWhateverAHostSends)
{
    GuardedBytes guarded;
    const auto forged = [&] (TessaryLv2::WindowSize size) {
        std::array<uint64_t, 32> buffer {};
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &host.urids.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), sizeof (buffer));
        TessaryLv2::forgeWindowSize (forge, host.ids, size);
        const auto* bytes = reinterpret_cast<const uint8_t*> (buffer.data());
        return std::vector<uint8_t> (bytes, bytes + lv2_atom_total_size (reinterpret_cast<const LV2_Atom*> (bytes)));
    };
    // Only the bytes the host says it sent are there to read.
    const auto sendMessage = [&] (const std::vector<uint8_t>& message, uint32_t bytes) {
        const std::vector<uint8_t> sent (message.begin(), message.begin() + bytes);
        descriptor->port_event (window, TessaryLv2::messagesOutPort(), bytes, host.ids.atomEventTransfer, guarded.place (sent));
    };
    const auto* resize = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (resize, nullptr);
    const auto [openWidth, openHeight] = host.resizes.back();

    const auto runningPast = forged ({ 1000, 500 });
    const struct
    {
        const char* what;
        std::function<void()> send;
    } rows[] = {
        { "a control's event without a buffer", [&] { descriptor->port_event (window, 0, sizeof (float), 0, nullptr); } },
        { "a message without a buffer", [&] { descriptor->port_event (window, TessaryLv2::messagesOutPort(), 64, host.ids.atomEventTransfer, nullptr); } },
        { "a message shorter than an atom", [&] { sendMessage ({ 1, 2, 3, 4 }, 4); } },
        { "a message running 8 bytes past what the host sent", [&] { sendMessage (runningPast, (uint32_t) runningPast.size() - 8); } },
        { "a size of 100000 by 50000", [&] { auto m = forged ({ 100000, 50000 }); sendMessage (m, (uint32_t) m.size()); } },
        { "a size of 2147483647 squared", [&] { auto m = forged ({ 2147483647, 2147483647 }); sendMessage (m, (uint32_t) m.size()); } },
        { "a size of 1 by 1", [&] { auto m = forged ({ 1, 1 }); sendMessage (m, (uint32_t) m.size()); } },
        { "a size of 30000 by 15000", [&] { auto m = forged ({ 30000, 15000 }); sendMessage (m, (uint32_t) m.size()); } },
        { "a host's resize to 2147483647 squared", [&] { resize->ui_resize (window, 2147483647, 2147483647); } },
        { "a host's resize to 0 by 0", [&] { resize->ui_resize (window, 0, 0); } },
    };
    for (const auto& row : rows)
    {
        host.writes.clear();
        row.send();
        pump (100);
        for (const auto& w : host.writes)
        {
            if (! w.size.isKnown())
                continue;
            EXPECT_NEAR ((double) w.size.width / w.size.height, 2.0, 0.01) << row.what;
            EXPECT_LE (w.size.width, 2 * openWidth) << row.what;
            EXPECT_GE (w.size.width, openWidth / 2) << row.what;
        }
        const auto [width, height] = host.resizes.back();
        EXPECT_LE (width, 2 * openWidth) << row.what;
        EXPECT_LE (height, 2 * openHeight) << row.what;
        EXPECT_GT (height, 0) << row.what;
    }
}
