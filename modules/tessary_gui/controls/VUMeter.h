#pragma once

namespace tessary_gui
{
/** A passive analogue-style meter: a face, a printed scale and a filmstrip of the housing with
    the needle. A hidden slider holds the level in dB and maps it to the needle's frame. */
class VUMeter : public juce::Component
{
public:
    VUMeter();
    ~VUMeter() override = default;

    void setImages (juce::Image filmStrip, juce::Image scale, juce::Image face);
    /** Shows a level in dB (snapped to 0.1 dB, held within -20 to +3). Repaints only the part
        of the meter where the needle moved, and nothing when the needle stays on its frame. */
    void setLevel (double decibels);

    // Kept in the meter's interface; clicks already pass through
    // (setInterceptsMouseClicks), and these say that nothing here would answer one.
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    int getFrameIndex();
    double getLevel() const { return _valueSlider.getValue(); }
    int getFrameWidth() const noexcept { return _frameWidth; }
    int getFrameHeight() const noexcept { return _frameHeight; }

    /** Frames in the needle filmstrip the meter is drawn for; the strip is made with this many. */
    static constexpr int frameCount = 129;

    /** Where the face and the scale land in a meter of the given size. */
    static juce::Rectangle<float> faceArea (int width, int height);
    static juce::Rectangle<float> scaleArea (int width, int height);

    /** The parts of the meter, in its own pixels, whose picture differs between two needle
        frames; empty when the frames are the same. */
    juce::RectangleList<int> needleMoveArea (int fromFrame, int toFrame) const;

private:
    static constexpr int needleTop = 10;

    const juce::Image& stillLayers();

    juce::Image _filmStrip;
    juce::Image _scaleImage;
    juce::Image _faceImage;
    int _numFrames = frameCount;
    int _frameWidth = 0;
    int _frameHeight = 0;
    juce::Slider _valueSlider;
    juce::Image _stillLayers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};
} // namespace tessary_gui
