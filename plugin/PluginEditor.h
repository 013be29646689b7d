#pragma once

#include "Header.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <tessary_gui/tessary_gui.h>
#include <tessary_utils/tessary_utils.h>

class TessaryFerroxAudioProcessor;

class TessaryFerroxAudioProcessorEditor : public juce::AudioProcessorEditor,
                                          private juce::Timer
{
public:
    explicit TessaryFerroxAudioProcessorEditor (TessaryFerroxAudioProcessor&);
    ~TessaryFerroxAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** In the app, gives its window the app's icon once the editor is in it. */
    void parentHierarchyChanged() override;

    /** The meter reading for a linear peak level: dB with JUCE's -100 dB floor. */
    static float levelToDecibels (double level);

    /** Width of the screen a new window sizes itself from: the primary display's user area,
        or a common laptop width when the desktop reports no display at all. */
    static float primaryScreenWidth();
    static constexpr float fallbackScreenWidth = 1440.0f;

    /** The size the window takes when a project or a host asks for `width` by `height`
        pixels: within the window's limits at its 2:1 shape, or its default size for a request
        no window can have had (not finite, not positive, absurdly large). */
    tessary_utils::PluginWindow::Size boundedSize (float width, float height) const noexcept;

    /** The host's scale for the window (LV2's ui:scaleFactor, a VST3 host's content scale):
        the editor draws `newScale` pixels a unit, its sizes stay in units, and its limits come
        from the screen's width in units, so that a scaled window still fits the screen. A
        window still at its default size takes the default for the new scale. */
    void setScaleFactor (float newScale) override;

    /** A scale a host can mean: finite, from a quarter to eight pixels a unit. */
    static bool isPlausibleScale (float scale) noexcept { return std::isfinite (scale) && scale >= 0.25f && scale <= 8.0f; }

    // Children, public for tests and the screenshot tool; the window owns them.
    TessaryFerroxAudioProcessor& audioProcessor;
    Header header;
    tessary_gui::VUMeter vuMeter;
    juce::OwnedArray<tessary_gui::ImageFader> passFaders;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> passAttachments;
    juce::OwnedArray<tessary_gui::ImageFader> filterFaders;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> filterAttachments;
    tessary_gui::ImageFader volumeFader;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    juce::GroupComponent filterGroup;
    tessary_gui::CustomBorder groupBorder;

private:
    void timerCallback() override;
    void setDefaultSizeAndLimits();
    void setLimitsForScreenWidth (float screenWidth);
    tessary_utils::PluginWindow::Size defaultSize, smallestSize, largestSize;
    float hostScale = 1.0f;
    void paintBackground (juce::Graphics&) const;

    juce::Image cachedBackground; // the background at the window's size, drawn once per size

    // Image cache keys of the drawn backgrounds: the size added to a base far above any
    // address, which is what the cache uses as the key of an embedded picture.
    static constexpr juce::int64 backgroundCacheKey = (juce::int64) 0x4645524200000000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaryFerroxAudioProcessorEditor)
};
