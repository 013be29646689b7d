// The LV2 window as a host shows it: the built library's lv2ui_descriptor, inside an X window
// of the test's own on an Xvfb screen, driven by idle calls, with the host's features recorded.
// Knobs are moved with the X server's test extension, as a user's mouse moves them.
#include "GuardedBytes.h"

#include <lv2/Lv2Messages.h>
#include <lv2/Lv2Ports.h>

#include <UridMap.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <ports/ControlPorts.h>

#include <chrono>
#include <thread>

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
        open();
    }

    /** Opens the window as a host does, with the host's options when it gives some. */
    void open (const LV2_Options_Option* options = nullptr)
    {
        const LV2_Feature parent { LV2_UI__parent, (void*) host.parent }, resize { LV2_UI__resize, &host.resize },
            touch { LV2_UI__touch, &host.touch }, map { LV2_URID__map, &host.urids.map },
            optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature* features[] { &parent, &resize, &touch, &map, options != nullptr ? &optionsFeature : nullptr, nullptr };
        const auto plugin = std::string (FERROX_LV2_URI) + "/stereo";
        window = descriptor->instantiate (descriptor, plugin.c_str(), FERROX_LV2_BUNDLE, Host::write, &host, &widget, features);
        ASSERT_NE (window, nullptr);
        ASSERT_NE (widget, nullptr);
        pump();
    }

    void close()
    {
        descriptor->cleanup (window);
        window = nullptr;
        host.resizes.clear();
        host.writes.clear();
    }

    /** The plug-in's answer to the window's patch:Get, as a host hands on what the notify
        port carried. */
    void answerWithSize (TessaryLv2::WindowSize size)
    {
        std::array<uint64_t, 32> buffer {};
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &host.urids.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), sizeof (buffer));
        ASSERT_TRUE (TessaryLv2::forgeWindowSize (forge, host.ids, size));
        const auto& atom = *reinterpret_cast<const LV2_Atom*> (buffer.data());
        descriptor->port_event (window, TessaryLv2::messagesOutPort(), lv2_atom_total_size (&atom), host.ids.atomEventTransfer, &atom);
        pump();
    }

    /** The last size the plug-in was told to keep. */
    TessaryLv2::WindowSize lastSizeTold() const
    {
        for (auto w = host.writes.rbegin(); w != host.writes.rend(); ++w)
            if (w->size.isKnown())
                return w->size;
        return {};
    }

    /** What the window shows now: the host's window as the X server has it, 32-bit pixels. */
    std::vector<uint32_t> screenshot (int width, int height)
    {
        XSync (host.display, False);
        auto* image = XGetImage (host.display, host.parent, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        std::vector<uint32_t> pixels;
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back ((uint32_t) XGetPixel (image, x, y));
        XDestroyImage (image);
        return pixels;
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

    host.writes.clear();
    answerWithSize ({ 1000, 500 });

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

// Each port's event moves the widget that shows that port and no other: the change on screen
// lies where the editor's layout puts the port's knob or fader.
TEST_F (Lv2Window, EachPortsEventMovesItsOwnKnob)
{
    const auto [width, height] = host.resizes.back();
    const auto W = (double) width, H = (double) height;
    // The editor's layout: four columns (bands) of gain, Q and frequency, the high- and
    // low-pass knobs under the meter, the volume fader at the right.
    struct Area
    {
        double x, y, w, h;
        // With a margin of two pixels for the edges' antialiasing.
        bool contains (int px, int py) const { return px + 2 >= x && px - 2 < x + w && py + 2 >= y && py - 2 < y + h; }
    };
    const auto areaOf = [W, H] (uint32_t port) {
        const auto knob = 0.1 * W;
        if (port < 12)
            return Area { 0.37 * W + (port / 3) * 1.15 * knob, 0.23 * H + (port % 3) * knob, knob, knob };
        if (port < 14)
            return Area { 0.115 * W + (port - 12) * 0.12 * W, 0.55 * H, 0.12 * W, 0.12 * W };
        return Area { 0.84 * W, 0.2 * H, 0.06 * W, 0.7 * H };
    };

    const auto& ports = TessaryPorts::controlPorts();
    for (uint32_t port = 0; port < ports.size(); ++port)
    {
        if (ports[port].isSwitch)
            continue; // the shelf switches have no widget of their own
        const auto& p = ports[port];
        const auto before = screenshot (width, height);
        sendControl (port, p.defaultValue == p.maximum ? p.minimum : p.maximum);
        pump (150);
        const auto after = screenshot (width, height);
        ASSERT_EQ (before.size(), after.size());

        const auto area = areaOf (port);
        int inside = 0, outside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (before[(size_t) (y * width + x)] != after[(size_t) (y * width + x)])
                    ++(area.contains (x, y) ? inside : outside);
        EXPECT_GT (inside, 0) << "port " << port << " (" << p.label << ") moved nothing where its widget is";
        EXPECT_EQ (outside, 0) << "port " << port << " (" << p.label << ") changed the window outside its widget";
    }
}

// A host's scale (ui:scaleFactor): the window is that many pixels a unit of the editor, the
// plug-in keeps the size in units, and the host's window gets the pixels. A scale the host
// cannot mean, or one in a type or size the option cannot have, leaves the window unscaled.
TEST_F (Lv2Window, TakesTheHostsScaleAndIgnoresOneItCannotMean)
{
    const auto urid = [&] (const char* uri) { return host.urids.map.map (host.urids.map.handle, uri); };
    const float two = 2.0f, nan = std::nanf (""), zero = 0.0f, negative = -2.0f, huge = 1e9f;
    const double oneAndAHalf = 1.5;
    const int32_t twoAsInt = 2;
    const struct
    {
        const char* what;
        const char* type;
        uint32_t size;
        const void* value;
        double expected;
    } rows[] = {
        { "2 as a Float", LV2_ATOM__Float, sizeof (float), &two, 2.0 },
        { "1.5 as a Double", LV2_ATOM__Double, sizeof (double), &oneAndAHalf, 1.5 },
        { "2 as an Int", LV2_ATOM__Int, sizeof (int32_t), &twoAsInt, 2.0 },
        { "NaN", LV2_ATOM__Float, sizeof (float), &nan, 1.0 },
        { "0", LV2_ATOM__Float, sizeof (float), &zero, 1.0 },
        { "-2", LV2_ATOM__Float, sizeof (float), &negative, 1.0 },
        { "1e9", LV2_ATOM__Float, sizeof (float), &huge, 1.0 },
        { "a Float said to be 8 bytes", LV2_ATOM__Float, 8, &oneAndAHalf, 1.0 },
        { "a String", LV2_ATOM__String, 2, "2", 1.0 },
        { "no value", LV2_ATOM__Float, sizeof (float), nullptr, 1.0 },
    };
    for (const auto& row : rows)
    {
        close();
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_UI__scaleFactor), row.size, urid (row.type), row.value },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        open (options);
        ASSERT_FALSE (host.resizes.empty()) << row.what;
        EXPECT_LE (host.resizes.back().first, 1600) << row.what << ": the window opened wider than the screen";

        answerWithSize ({ 1000, 500 });
        ASSERT_FALSE (host.resizes.empty()) << row.what;
        const auto expected = std::make_pair ((int) std::lround (1000 * row.expected), (int) std::lround (500 * row.expected));
        EXPECT_EQ (host.resizes.back(), expected) << row.what;
        EXPECT_EQ (lastSizeTold().width, 1000) << row.what << ": the plug-in keeps the size in units";
    }

    // The host changes its scale while the window is open, through the options interface.
    const auto* interface = static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
    ASSERT_NE (interface, nullptr);
    const float later = 1.25f;
    LV2_Options_Option set[] {
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_UI__scaleFactor), sizeof (float), urid (LV2_ATOM__Float), &later },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    EXPECT_EQ (interface->set (window, set), (uint32_t) LV2_OPTIONS_SUCCESS);
    pump();
    EXPECT_EQ (host.resizes.back(), std::make_pair (1250, 625));
    LV2_Options_Option get[] {
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_UI__scaleFactor), 0, 0, nullptr },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    EXPECT_EQ (interface->get (window, get), (uint32_t) LV2_OPTIONS_SUCCESS);
    ASSERT_NE (get[0].value, nullptr);
    EXPECT_EQ (*static_cast<const float*> (get[0].value), 1.25f);
}
