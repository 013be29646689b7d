/*
 * An image slider that paints one frame of a vertical film strip chosen by its value, with every
 * JUCE slider colour made transparent and the text box styled through a CustomDialLabel
 * look-and-feel. setFilmStrip caches the frame size that paint uses to cut out the source
 * rectangle; without a valid strip and at least one frame, paint shows a message instead.
 */
namespace tessary_gui
{
ImageFader::ImageFader()
{
    // Nothing of JUCE's own slider drawing may show through the picture.
    setColour (textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setColour (rotarySliderOutlineColourId, juce::Colours::transparentBlack);
    setColour (textBoxTextColourId, juce::Colours::whitesmoke.withAlpha (0.5f));
    setColour (trackColourId, juce::Colours::transparentBlack);
    setColour (rotarySliderFillColourId, juce::Colours::transparentBlack);
    setColour (thumbColourId, juce::Colours::transparentBlack);

    setLookAndFeel (&_customDialLabel);
}

ImageFader::~ImageFader()
{
    // The look-and-feel is a member destroyed after this body, so the slider must stop pointing at
    // it first.
    setLookAndFeel (nullptr);
}

void ImageFader::setFilmStrip (juce::Image filmStrip, int numFrames)
{
    _filmStrip = filmStrip;
    _numFrames = numFrames;
    const auto frames = FilmStrip::slice (_filmStrip, _numFrames);
    _frameWidth = frames.frameWidth;
    _frameHeight = frames.frameHeight;
    repaint();
}

void ImageFader::setValueType (CustomDialLabel::ValueType type)
{
    _customDialLabel.setValueType (type);
    repaint();
}

int ImageFader::frameForProportion (int numFrames, float proportion) noexcept
{
    return FilmStrip::frameForProportion (numFrames, proportion);
}

int ImageFader::getFrameIndex()
{
    // Truncation makes only the very top of the range reach the last frame: with 10 frames,
    // proportion 0.95 gives (int) 8.55 = 8.
    return frameForProportion (_numFrames, (float) valueToProportionOfLength (getValue()));
}

void ImageFader::paint (juce::Graphics& g)
{
    if (_filmStrip.isValid() && _numFrames >= 1)
    {
        // The chosen frame starts at index times frame height and is stretched over the whole
        // component.
        g.drawImage (_filmStrip, 0, 0, getWidth(), getHeight(),
                     0, getFrameIndex() * _frameHeight, _frameWidth, _frameHeight);
        return;
    }

    g.setColour (juce::Colours::whitesmoke);
    g.setFont (12.0f);
    g.drawText ("No image or num frames.", getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void ImageFader::resized()
{
    // The text box spans the full width, at 5% of the height for a vertical fader and 15% for any
    // other style.
    const auto share = getSliderStyle() == LinearVertical ? 0.05 : 0.15;
    setTextBoxStyle (TextBoxBelow, true, getWidth(), (int) (getHeight() * share));
    juce::Slider::resized();
}
} // namespace tessary_gui
