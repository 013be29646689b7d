// The LV2 plug-ins' window: the editor the other formats show, inside the host's window
// (ui:X11UI), for both plug-ins of the bundle. It reaches the plug-in only as a host's generic
// controls do: a knob moved is a write to its control port (with the touch gesture, where the
// host offers one, so that the host can record automation), and the host's port events
// (automation, its own controls) move the knobs. The editor runs on a processor of its own that
// plays nothing and stands for the host's instance: its parameters are the ports' values, its
// meter the instance's level port. The window's size goes to the plug-in, which keeps it in
// the project, through the message ports.
#include "Lv2Messages.h"
#include "Lv2Ports.h"

#include <PluginEditor.h>
#include <PluginProcessor.h>
#include <ports/JuceLifetime.h>

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <limits>
#include <optional>

namespace juce
{
// JUCE's own step of its Linux event loop (juce_events), which a host's idle call drives here.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace TessaryLv2
{
namespace
{
const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

/** The host's side of the window: where it wants port writes, and what else it offers. */
struct HostWindow
{
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
};

/** The host's ui:scaleFactor among `options`, if it gives one the editor can take: a number
    of one of the atom types a host may use, of the size that type has. The list ends at a key
    of 0, as the options interface defines it. */
std::optional<float> scaleFactorIn (const LV2_URID_Map& map, const LV2_Options_Option* options)
{
    if (options == nullptr)
        return {};
    const auto key = map.map (map.handle, LV2_UI__scaleFactor);
    const auto type = [&] (const char* uri) { return map.map (map.handle, uri); };
    std::optional<float> found;
    for (auto* option = options; option->key != 0; ++option)
    {
        if (option->key != key || option->context != LV2_OPTIONS_INSTANCE || option->subject != 0 || option->value == nullptr)
            continue;
        double value = std::numeric_limits<double>::quiet_NaN();
        if (option->type == type (LV2_ATOM__Float) && option->size == sizeof (float))
            value = *static_cast<const float*> (option->value);
        else if (option->type == type (LV2_ATOM__Double) && option->size == sizeof (double))
            value = *static_cast<const double*> (option->value);
        else if (option->type == type (LV2_ATOM__Int) && option->size == sizeof (int32_t))
            value = *static_cast<const int32_t*> (option->value);
        found = (float) value;
    }
    if (found.has_value() && ! TessaryFerroxAudioProcessorEditor::isPlausibleScale (*found))
        return {};
    return found;
}

class Lv2Window : private juce::Component,
                  private juce::ComponentListener,
                  private juce::AudioProcessorListener
{
public:
    explicit Lv2Window (const HostWindow& hostWindow)
        : host (hostWindow),
          editor (static_cast<TessaryFerroxAudioProcessorEditor*> (processor.createEditor()))
    {
        if (host.map != nullptr)
        {
            urids.emplace (*host.map);
            lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (host.map));
        }

        if (host.map != nullptr)
            if (const auto scale = scaleFactorIn (*host.map, host.options))
                takeScale (*scale);

        setOpaque (true);
        addAndMakeVisible (*editor);
        setSize (shownSize().width, shownSize().height);
        addToDesktop (0, host.parent);
        setVisible (true);
        editor->addComponentListener (this);
        processor.addListener (this);

        tellHostTheSize();
        askForSavedSize();
    }

    ~Lv2Window() override
    {
        processor.removeListener (this);
        editor->removeComponentListener (this);
        processor.editorBeingDeleted (editor.get());
    }

    void* windowHandle() { return getWindowHandle(); }

    /** The host's news of a port: a control's value, the level, or a message. Nothing in it is
        trusted: a buffer is read only as far as `bytes` says it reaches. */
    void portEvent (uint32_t index, uint32_t bytes, uint32_t format, const void* buffer)
    {
        if (buffer == nullptr)
            return;
        if (format == 0 && bytes == sizeof (float))
        {
            float value;
            std::memcpy (&value, buffer, sizeof (float));
            if (index < numControlPorts())
                showControl ((int) index, value);
            else if (index == levelPort())
                processor.showMeterLevel (value);
        }
        else if (urids.has_value() && format == urids->atomEventTransfer)
        {
            if (const auto* atom = atomWithin (buffer, bytes); atom != nullptr)
                if (const auto size = readWindowSize (*urids, *atom); size.isKnown())
                    showSize (editor->boundedSize ((float) size.width, (float) size.height));
        }
    }

    /** The host's options, read and set through the options interface: its scale for the
        window, once it is open. Anything else is not ours. */
    uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (host.map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;
        if (const auto scale = scaleFactorIn (*host.map, options))
        {
            takeScale (*scale);
            fitWindowToEditor();
        }
        return LV2_OPTIONS_SUCCESS;
    }

    uint32_t getOptions (LV2_Options_Option* options)
    {
        if (host.map == nullptr || options == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;
        const auto key = host.map->map (host.map->handle, LV2_UI__scaleFactor);
        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->key != key)
                continue;
            option->type = host.map->map (host.map->handle, LV2_ATOM__Float);
            option->size = sizeof (float);
            option->value = &scaleFactor;
        }
        return LV2_OPTIONS_SUCCESS;
    }

    /** The host's resize of its window through ui:resize; hosts that resize the window itself
        (Ardour, through its X11 embedding) reach resized() directly. A size past what any
        window can have is taken as the editor's largest. */
    int hostResized (int width, int height)
    {
        const auto largest = shown (editor->boundedSize (tessary_utils::PluginWindow::largestPlausibleSide, tessary_utils::PluginWindow::largestPlausibleSide));
        setSize (juce::jlimit (1, largest.width, width), juce::jlimit (1, largest.height, height));
        return 0;
    }

    /** The host's idle call, on its window's thread: JUCE's messages (the meter's timer,
        repaints, mouse and keys) run here. */
    void idle()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    // The host made the window this size: the editor takes the largest 2:1 size within it,
    // which the plug-in is told of, and the host is not asked for its own size back.
    void resized() override
    {
        if (editor == nullptr || fittingToEditor)
            return;
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        // In the editor's units: at a host's scale the window is that many pixels a unit.
        auto within = editor->getLocalArea (this, getLocalBounds()).withZeroOrigin();
        // The constrainer keeps the aspect ratio by growing the other side; within means smaller.
        if (auto* constrainer = editor->getConstrainer(); constrainer != nullptr && constrainer->getFixedAspectRatio() > 0.0)
        {
            const auto ratio = constrainer->getFixedAspectRatio();
            const auto width = juce::jmin ((double) within.getWidth(), within.getHeight() * ratio);
            within.setSize ((int) width, juce::roundToInt (width / ratio));
        }
        editor->setBoundsConstrained (within);
    }

    void showSize (tessary_utils::PluginWindow::Size size) { editor->setSize (size.width, size.height); }

    // A port's value shown on its knob; not written back, nor a gesture.
    void showControl (int index, float plainValue)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        if (parameter == nullptr || ! std::isfinite (plainValue))
            return;
        const juce::ScopedValueSetter<bool> fromHost (showingHostValue, true);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalisedValue) override
    {
        if (showingHostValue || ! juce::isPositiveAndBelow (index, (int) numControlPorts()))
            return;
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        const auto plainValue = parameter->convertFrom0to1 (normalisedValue);
        host.write (host.controller, (uint32_t) index, sizeof (float), 0, &plainValue);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { touch (index, true); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { touch (index, false); }

    void touch (int index, bool grabbed)
    {
        if (host.touch != nullptr && juce::isPositiveAndBelow (index, (int) numControlPorts()))
            host.touch->touch (host.touch->handle, (uint32_t) index, grabbed);
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! wasResized)
            return;
        if (! resizingForHost)
        {
            // The user's own resize (the editor's corner): the window and the host follow it.
            fitWindowToEditor();
        }
        tellPluginTheSize();
    }

    // The window's scale and the editor's are one: the editor draws at it, the window sizes by it.
    void takeScale (float scale)
    {
        scaleFactor = scale;
        editor->setScaleFactor (scale);
    }

    void fitWindowToEditor()
    {
        const juce::ScopedValueSetter<bool> fitting (fittingToEditor, true);
        setSize (shownSize().width, shownSize().height);
        tellHostTheSize();
    }

    // A size in the editor's units as pixels of the window: what the host's window holds.
    tessary_utils::PluginWindow::Size shown (tessary_utils::PluginWindow::Size size) const
    {
        return { juce::roundToInt (size.width * scaleFactor), juce::roundToInt (size.height * scaleFactor) };
    }
    tessary_utils::PluginWindow::Size shownSize() const { return shown ({ editor->getWidth(), editor->getHeight() }); }

    // The host's window is told pixels; the plug-in keeps the size in units, so a project
    // opens at the same size on screens of any density.
    void tellHostTheSize()
    {
        if (host.resize != nullptr)
            host.resize->ui_resize (host.resize->handle, shownSize().width, shownSize().height);
    }

    void tellPluginTheSize()
    {
        if (! urids.has_value())
            return;
        sendMessage ([this] { return forgeWindowSize (forge, *urids, { editor->getWidth(), editor->getHeight() }); });
    }

    void askForSavedSize()
    {
        if (! urids.has_value())
            return;
        sendMessage ([this] {
            LV2_Atom_Forge_Frame frame;
            return lv2_atom_forge_object (&forge, &frame, 0, urids->patchGet) != 0 && (lv2_atom_forge_pop (&forge, &frame), true);
        });
    }

    // Forges one message into the buffer and hands it to the host for the plug-in's input.
    template <typename Forge>
    void sendMessage (Forge&& forgeMessage)
    {
        lv2_atom_forge_set_buffer (&forge, message.data(), message.size());
        if (! forgeMessage())
            return;
        const auto& atom = *reinterpret_cast<const LV2_Atom*> (message.data());
        host.write (host.controller, messagesInPort(), lv2_atom_total_size (&atom), urids->atomEventTransfer, &atom);
    }

    HostWindow host;
    TessaryFerroxAudioProcessor processor;
    std::unique_ptr<TessaryFerroxAudioProcessorEditor> editor;
    std::optional<Urids> urids;
    LV2_Atom_Forge forge {};
    std::array<uint8_t, 256> message {};
    float scaleFactor = 1.0f; // the host's pixels a unit of the editor
    bool showingHostValue = false, resizingForHost = false, fittingToEditor = false;
};

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    HostWindow host;
    host.write = write;
    host.controller = controller;
    host.parent = const_cast<void*> (featureData (features, LV2_UI__parent));
    host.resize = static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize));
    host.touch = static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch));
    host.map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    host.options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    if (host.parent == nullptr || write == nullptr)
    {
        std::fprintf (stderr, "Ferrox: the host gives the window no parent (ui:parent); not shown\n");
        return nullptr;
    }

    return TessaryPorts::JuceLifetime::createForHost ("the window could not open", [&] {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        auto* window = new Lv2Window (host);
        *widget = window->windowHandle();
        return window;
    });
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle window) {
        static_cast<Lv2Window*> (window)->idle();
        return 0;
    } };
    // The host hands its resize to the window through this; the handle is the window itself.
    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle window, int width, int height) {
                                          return static_cast<Lv2Window*> (window)->hostResized (width, height);
                                      } };
    static const LV2_Options_Interface options {
        [] (LV2_Handle window, LV2_Options_Option* o) { return static_cast<Lv2Window*> (window)->getOptions (o); },
        [] (LV2_Handle window, const LV2_Options_Option* o) { return static_cast<Lv2Window*> (window)->setOptions (o); },
    };
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    return nullptr;
}
} // namespace
} // namespace TessaryLv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace TessaryLv2;
    static const std::string uri = uiUri();
    static const LV2UI_Descriptor descriptor {
        uri.c_str(),
        instantiate,
        [] (LV2UI_Handle window) {
            TessaryPorts::JuceLifetime::destroy ([window] {
                juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
                delete static_cast<Lv2Window*> (window);
            });
        },
        [] (LV2UI_Handle window, uint32_t port, uint32_t bytes, uint32_t format, const void* buffer) {
            static_cast<Lv2Window*> (window)->portEvent (port, bytes, format, buffer);
        },
        extensionData,
    };
    return index == 0 ? &descriptor : nullptr;
}
