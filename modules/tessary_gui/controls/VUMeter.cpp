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

    const auto frames = FilmStrip::slice (_filmStrip, _numFrames);
    _frameWidth = frames.frameWidth;
    _frameHeight = frames.frameHeight;
    repaint();
}

void VUMeter::setLevel (double decibels)
{
    const auto before = getFrameIndex();
    _valueSlider.setValue (decibels, juce::sendNotificationAsync);
    const auto after = getFrameIndex();

    if (after != before)
        for (const auto& part : needleMoveArea (before, after))
            repaint (part);
}

namespace
{
bool sameBytes (const juce::uint8* a, const juce::uint8* b, size_t count) { return std::memcmp (a, b, count) == 0; }

/** The first and last pixel at which two rows differ; the rows must differ somewhere. */
juce::Range<int> differingPixels (const juce::uint8* a, const juce::uint8* b, size_t rowBytes, int pixelStride)
{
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
    return { (int) first / pixelStride, (int) last / pixelStride + 1 };
}
} // namespace

juce::RectangleList<int> VUMeter::needleMoveArea (int fromFrame, int toFrame) const
{
    if (! _filmStrip.isValid() || _frameHeight <= 0 || _frameWidth <= 0)
        return getLocalBounds();

    // A drawn pixel blends up to two source pixels each way, so every changed part grows by
    // two source pixels and one drawn pixel on each side before it goes on screen.
    const auto scaleX = (double) getWidth() / _frameWidth, scaleY = (double) getHeight() / _frameHeight;
    juce::RectangleList<int> area;
    const auto addSourcePart = [&] (juce::Rectangle<int> part) {
        const auto x0 = std::floor ((part.getX() - 2) * scaleX) - 1.0, x1 = std::ceil ((part.getRight() + 2) * scaleX) + 1.0;
        const auto y0 = std::floor ((part.getY() - 2) * scaleY) - 1.0, y1 = std::ceil ((part.getBottom() + 2) * scaleY) + 1.0;
        area.add (juce::Rectangle<double> (x0, y0 + needleTop, x1 - x0, y1 - y0).toNearestIntEdges().getIntersection (getLocalBounds()));
    };

    // Where the two frames' own pixels differ: the needle then and now, as one part of rows
    // that touch, and the odd pixel of the housing apart from it, as parts of their own. The
    // rest is the same housing, so the meter's picture there does not change.
    const juce::Image::BitmapData pixels (_filmStrip, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) (_frameWidth * pixels.pixelStride);
    juce::Rectangle<int> part;

    for (int y = 0; y < _frameHeight; ++y)
    {
        const auto* a = pixels.getLinePointer (fromFrame * _frameHeight + y);
        const auto* b = pixels.getLinePointer (toFrame * _frameHeight + y);
        if (std::memcmp (a, b, rowBytes) == 0)
            continue;

        const auto span = differingPixels (a, b, rowBytes, pixels.pixelStride);
        const juce::Rectangle<int> row (span.getStart(), y, span.getLength(), 1);
        const auto touches = ! part.isEmpty() && y <= part.getBottom() + 2
            && span.getStart() <= part.getRight() + 4 && span.getEnd() + 4 >= part.getX();

        if (touches)
        {
            part = part.getUnion (row);
        }
        else
        {
            if (! part.isEmpty())
                addSourcePart (part);
            part = row;
        }
    }

    if (! part.isEmpty())
        addSourcePart (part);

    return area;
}

int VUMeter::getFrameIndex()
{
    const auto proportion = (float) _valueSlider.valueToProportionOfLength (_valueSlider.getValue());
    return FilmStrip::frameForProportion (_numFrames, proportion);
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
