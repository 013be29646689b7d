namespace tessary_gui
{
VUMeter::VUMeter()
{
    setInterceptsMouseClicks (false, false);

    _valueSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    _valueSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 1, 1);
    _valueSlider.setRange (-20.0, 3.0, 0.1);
    _valueSlider.setSkewFactor (1.85, false);
    for (const auto id : { juce::Slider::textBoxOutlineColourId, juce::Slider::backgroundColourId,
                           juce::Slider::rotarySliderOutlineColourId, juce::Slider::textBoxTextColourId,
                           juce::Slider::trackColourId, juce::Slider::rotarySliderFillColourId,
                           juce::Slider::thumbColourId })
        _valueSlider.setColour (id, juce::Colours::transparentBlack);

    // The slider only holds the level. Left visible, every 0.1 dB step would repaint the whole
    // meter through it; hidden, the meter repaints just where the needle moved.
    addChildComponent (_valueSlider);
}

void VUMeter::setImages (juce::Image filmStrip, juce::Image scale, juce::Image face)
{
    _filmStrip = filmStrip;
    _scaleImage = scale;
    _faceImage = face;
    _stillLayers = {};

    if (_filmStrip.isValid())
    {
        _frameHeight = _filmStrip.getHeight() / _numFrames;
        _frameWidth = _filmStrip.getWidth();
    }
    else
    {
        _frameHeight = _frameWidth = 0;
    }

    repaint();
}

void VUMeter::setLevel (double decibels)
{
    const auto before = getFrameIndex();
    _valueSlider.setValue (decibels, juce::sendNotificationAsync);
    const auto after = getFrameIndex();

    if (after != before)
        repaint (needleMoveArea (before, after));
}

namespace
{
bool sameBytes (const juce::uint8* a, const juce::uint8* b, size_t count) { return std::memcmp (a, b, count) == 0; }
} // namespace

juce::Rectangle<int> VUMeter::needleMoveArea (int fromFrame, int toFrame) const
{
    if (! _filmStrip.isValid() || _frameHeight <= 0 || _frameWidth <= 0)
        return getLocalBounds();

    // Where the two frames' own pixels differ: the needle then and now. Everything else in
    // them is the same housing, so the meter's picture there does not change.
    const juce::Image::BitmapData pixels (_filmStrip, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) (_frameWidth * pixels.pixelStride);
    int left = _frameWidth, right = -1, top = _frameHeight, bottom = -1;

    for (int y = 0; y < _frameHeight; ++y)
    {
        const auto* a = pixels.getLinePointer (fromFrame * _frameHeight + y);
        const auto* b = pixels.getLinePointer (toFrame * _frameHeight + y);
        if (std::memcmp (a, b, rowBytes) == 0)
            continue;

        top = juce::jmin (top, y);
        bottom = y;
        size_t first = 0, last = rowBytes;
        while (first + 8 <= rowBytes && sameBytes (a + first, b + first, 8))
            first += 8;
        while (a[first] == b[first])
            ++first;
        while (last >= 8 && sameBytes (a + last - 8, b + last - 8, 8))
            last -= 8;
        do
            --last;
        while (a[last] == b[last]);
        left = juce::jmin (left, (int) first / pixels.pixelStride);
        right = juce::jmax (right, (int) last / pixels.pixelStride);
    }

    if (bottom < 0)
        return {};

    // A drawn pixel blends up to two source pixels each way, so the area grows by two source
    // pixels and one drawn pixel on every side before it goes on screen.
    const auto scaleX = (double) getWidth() / _frameWidth, scaleY = (double) getHeight() / _frameHeight;
    const auto x0 = std::floor ((left - 2) * scaleX) - 1.0, x1 = std::ceil ((right + 3) * scaleX) + 1.0;
    const auto y0 = std::floor ((top - 2) * scaleY) - 1.0 + needleTop, y1 = std::ceil ((bottom + 3) * scaleY) + 1.0 + needleTop;
    return juce::Rectangle<double> (x0, y0, x1 - x0, y1 - y0).toNearestIntEdges().getIntersection (getLocalBounds());
}

int VUMeter::getFrameIndex()
{
    const auto proportion = (float) _valueSlider.valueToProportionOfLength (_valueSlider.getValue());
    return (int) ((float) (_numFrames - 1) * proportion);
}

juce::Rectangle<float> VUMeter::faceArea (int width, int height)
{
    const auto w = (float) (width * 0.68), h = (float) (height * 0.68);
    return { ((float) width - w) * 0.5f, (float) (0.093 * height + 10.0), w, h };
}

juce::Rectangle<float> VUMeter::scaleArea (int width, int height)
{
    const auto w = (float) (width * 0.6), h = (float) (height * 0.36);
    return { ((float) width - w) * 0.5f, (float) (0.2 * height + 10.0), w, h };
}

void VUMeter::paint (juce::Graphics& g)
{
    if (! _filmStrip.isValid() || ! _scaleImage.isValid() || ! _faceImage.isValid())
    {
        g.setColour (juce::Colours::whitesmoke);
        g.setFont (12.0f);
        g.drawText ("You didn't set the images.", getLocalBounds().toFloat(), juce::Justification::centred, true);
    }

    if (_faceImage.isValid() || _scaleImage.isValid())
        g.drawImageAt (stillLayers(), 0, 0);

    if (_filmStrip.isValid() && _frameHeight > 0)
        g.drawImage (_filmStrip, 0, needleTop, getWidth(), getHeight(),
                     0, getFrameIndex() * _frameHeight, _frameWidth, _frameHeight);
}

const juce::Image& VUMeter::stillLayers()
{
    // The face and the scale never move: scaled once per size, every later paint copies them.
    if (_stillLayers.getWidth() != getWidth() || _stillLayers.getHeight() != getHeight())
    {
        _stillLayers = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        juce::Graphics g (_stillLayers);

        if (_faceImage.isValid())
            g.drawImage (_faceImage, faceArea (getWidth(), getHeight()), juce::RectanglePlacement::stretchToFit);

        if (_scaleImage.isValid())
            g.drawImage (_scaleImage, scaleArea (getWidth(), getHeight()), juce::RectanglePlacement::stretchToFit);
    }

    return _stillLayers;
}

void VUMeter::resized()
{
    _valueSlider.setBounds (0, 0, getWidth(), getHeight());
}
} // namespace tessary_gui
