/*
 * Draws a toggle button as an LED picture with a soft shadow and a label beside it. Painting
 * starts from ledBounds(), which gives the LED square; a press shifts that square, the shadow
 * follows it, and the picture for the current toggle state is fitted into its rounded form.
 * labelBounds() works from the unshifted square, so the text stays still during a press. Scaled
 * copies of the pictures are kept between paints and made anew when their size on screen changes
 * or setImages() supplies other pictures.
 */
#include "LedTextButton.h"

#include "CustomLookAndFeel.h"
#include "GraphicsUtils.h"

namespace velkon
{

namespace
{
// The first stop gives the colour at the centre and its position is not read, so the list must
// hold at least one stop. The gradient reaches full transparency at the ellipse's lowest point,
// which makes its radius half the ellipse's height plus centreLift.
void fillRadialShadow (juce::Graphics& g, juce::Rectangle<float> ellipse, float centreLift,
                       std::initializer_list<std::pair<float, float>> stops)
{
    const juce::Point<float> centre (ellipse.getCentreX(), ellipse.getCentreY() - centreLift);
    juce::ColourGradient grad (juce::Colours::black.withAlpha (stops.begin()->second), centre,
                               juce::Colours::transparentBlack, { centre.x, ellipse.getBottom() }, true);
    for (auto it = stops.begin() + 1; it != stops.end(); ++it)
        grad.addColour (it->first, juce::Colours::black.withAlpha (it->second));
    g.setGradientFill (grad);
    g.fillEllipse (ellipse);
}
} // namespace

LedTextButton::LedTextButton (const juce::String& label) : juce::Button (label), labelText (label)
{
    setWantsKeyboardFocus (false);
}

LedTextButton::~LedTextButton() = default;

void LedTextButton::setImages (const juce::Image& off, const juce::Image& on)
{
    offImage = off;
    onImage = on;
    // scaledImage() compares sizes only and would keep showing the old pictures if the new ones
    // had the same size, so the copies are dropped here.
    scaledOff = {};
    scaledOn = {};
    repaint();
}

void LedTextButton::setLabelText (const juce::String& newText)
{
    labelText = newText;
    setName (newText);
    repaint();
}

// For a 100 x 36 button with ledSizeRatio 0.5 the side is min (42, 18) = 18, and the square starts
// at x 1.8, y 9.
juce::Rectangle<float> LedTextButton::ledBounds() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const float e = juce::jmin (0.42f * w, ledSizeRatio * h);
    const float centreY = raisedStyle() ? 0.5556f * h : 0.5f * h;
    return { 0.1f * e, centreY - 0.5f * e, e, e };
}

// In that same example the LED ends at 19.8 and the gap is 5, so the box starts at 24.8 rounded to
// 25 and is 75 wide. A button too narrow for both gets an empty box instead of a negative width.
juce::Rectangle<int> LedTextButton::labelBounds() const
{
    const auto led = ledBounds();
    const float left = led.getRight() + juce::jmax (0.13889f * (float) getHeight(), 5.0f);
    const int x = juce::roundToInt (left);
    return { x, 0, juce::jmax (0, getWidth() - x), getHeight() };
}

const juce::Image& LedTextButton::scaledImage (bool on, int width, int height)
{
    auto& source = on ? onImage : offImage;
    auto& cached = on ? scaledOn : scaledOff;
    if (! cached.isValid() || cached.getWidth() != width || cached.getHeight() != height)
        cached = downscaleImageShared (source, width, height);
    return cached;
}

void LedTextButton::paintShadow (juce::Graphics& g, juce::Rectangle<float> led, bool down) const
{
    const float e = led.getWidth();
    const float h = (float) getHeight();
    // A press shrinks and fades the raised shadow through t. The terms with t widen an ellipse
    // equally on opposite sides, so its centre keeps its place relative to the LED.
    const float t = down ? 0.55f : 1.0f;
    const auto tl = led.getTopLeft();

    if (! raisedStyle())
    {
        fillRadialShadow (g, { tl.x - 0.1538f * e, tl.y + 0.0769f * e, 1.3076f * e, 1.1538f * e }, 0.0f,
                          { { 0.0f, 0.32f }, { 0.64f, 0.15f } });
        return;
    }

    const juce::Rectangle<float> outer (tl.x + 0.004167f * h - 0.18889f * h * t, tl.y + 0.08333f * h - 0.15278f * h * t,
                                        e + 0.37778f * h * t, e + 0.30556f * h * t);
    fillRadialShadow (g, outer, 0.02222f * h, { { 0.0f, 0.11f * t }, { 0.42f, 0.055f * t }, { 0.82f, 0.012f * t } });

    const float e2 = juce::jmax (e - 0.07778f * h, 0.0f);
    const juce::Rectangle<float> inner (tl.x + 0.04111f * h - 0.07778f * h * t, tl.y + 0.08472f * h - 0.05f * h * t,
                                        e2 + 0.15556f * h * t, e2 + 0.1f * h * t);
    fillRadialShadow (g, inner, 0.006944f * h, { { 0.0f, 0.18f * t }, { 0.5f, 0.075f * t }, { 0.88f, 0.01f * t } });
}

void LedTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float h = (float) getHeight();
    auto led = ledBounds();
    if (down)
        led = led.translated (0.0f, juce::jmax (h / 36.0f, 1.0f));

    paintShadow (g, led, down);

    const bool on = getToggleState();
    const auto& image = on ? onImage : offImage;
    const juce::Rectangle<float> square ((float) juce::roundToInt (led.getX()), (float) juce::roundToInt (led.getY()),
                                         (float) juce::roundToInt (led.getWidth()),
                                         (float) juce::roundToInt (led.getWidth()));
    const float opacity = ! isEnabled() ? 0.35f : (highlighted ? 1.0f : 0.96f);

    if (image.isValid() && ! square.isEmpty())
    {
        // Reduced to fit the square, never enlarged, centred; downscaled at the device's pixel size
        // because the renderer's own sampling aliases art drawn this many times smaller.
        const float fit = juce::jmin (1.0f, square.getWidth() / (float) image.getWidth(),
                                      square.getHeight() / (float) image.getHeight());
        // A 200 x 100 picture in a square of 36 gets fit 0.18 and is drawn at 36 x 18; at a pixel
        // scale of 2 the cached copy is then 72 x 36.
        const auto dest = square.withSizeKeepingCentre ((float) image.getWidth() * fit,
                                                        (float) image.getHeight() * fit);
        const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto& scaled = scaledImage (on, juce::jmax (1, juce::roundToInt (dest.getWidth() * pixelScale)),
                                          juce::jmax (1, juce::roundToInt (dest.getHeight() * pixelScale)));
        g.setOpacity (opacity);
        g.drawImage (scaled, dest);
    }
    else
    {
        g.setColour (juce::Colour (on ? 0xffda2c35 : 0xff3b4790).withMultipliedAlpha (opacity));
        g.fillEllipse (square);
    }

    const float fontHeight = labelFontSize > 0.0f ? labelFontSize : juce::jlimit (9.0f, 24.0f, h / 3.0f);
    const auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    g.setFont (CustomLookAndFeel::makeFont (laf != nullptr ? laf->playTypeface : nullptr, fontHeight));
    g.setColour (juce::Colour (0xfff0f0f0).withAlpha (isEnabled() ? 1.0f : 0.45f));
    g.drawFittedText (labelText, labelBounds(), juce::Justification::centredLeft, 1);
}

} // namespace velkon
