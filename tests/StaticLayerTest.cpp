#include "ui/controls/StaticLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// What a panel's layer typically holds: a plate with a diagonal gradient and rounded corners at
// fractional positions, a translucent sheen and outline, and soft shadows.
void paintPlate (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto plate = area.reduced (3.3f, 2.6f);
    juce::ColourGradient base (juce::Colour (0xffc0c3cd), plate.getX(), plate.getY(), juce::Colour (0xff8f93a1),
                               plate.getRight(), plate.getBottom(), false);
    base.addColour (0.48, juce::Colour (0xffa9acb8));
    g.setGradientFill (base);
    g.fillRoundedRectangle (plate, 5.0f);

    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.14f), plate.getX(), plate.getCentreY(),
                                juce::Colours::black.withAlpha (0.18f), plate.getRight(), plate.getCentreY(), false);
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (plate, 5.0f);

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    for (float x = plate.getX() + 20.3f; x + 40.0f < plate.getRight(); x += 71.7f)
        g.fillEllipse (x, plate.getY() + 9.4f, 37.5f, 37.5f);

    g.setColour (juce::Colour (0xff5565ce).withAlpha (0.7f));
    g.drawRoundedRectangle (plate.reduced (1.5f), 4.0f, 1.3f);
}

// A window painting a gradient ground with a translucent stripe, with one panel in it.
struct Window : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4e5dbd), 0.0f, 0.0f, juce::Colour (0xff3b4790),
                                                 area.getRight(), area.getBottom(), false));
        g.fillRect (area);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRect (area.withTrimmedTop (area.getHeight() * 0.37f));
    }
};

struct Panel : juce::Component
{
    explicit Panel (bool layeredIn) : layered (layeredIn) { setOpaque (layered); }

    void paint (juce::Graphics& g) override
    {
        const auto draw = [this] (juce::Graphics& target) { paintPlate (target, getLocalBounds().toFloat()); };
        if (layered)
            layer.draw (g, *this, 0, draw);
        else
            draw (g);
    }

    const bool layered;
    velkon::StaticLayer layer;
};

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = da.getPixelColour (x, y), pb = db.getPixelColour (x, y);
            largest = std::max ({ largest, std::abs (pa.getRed() - pb.getRed()), std::abs (pa.getGreen() - pb.getGreen()),
                                  std::abs (pa.getBlue() - pb.getBlue()), std::abs (pa.getAlpha() - pb.getAlpha()) });
        }
    return largest;
}
} // namespace

// A panel's static layer replaces painting the panel in place: the window painted through it must
// show what the window painted directly shows, within 1 level, wherever the panel sits and at
// twice the pixel density (a translucent layer blended over the window, or one painted at its own
// origin, differed by up to 3 and 7 levels on antialiased edges, shadows and gradients).
TEST (StaticLayer, WindowPaintedThroughTheLayerMatchesPaintingInPlace)
{
    struct Case
    {
        juce::Rectangle<int> panel;
        float scale;
    };
    const Case cases[] = {
        { { 0, 0, 400, 120 }, 1.0f },   { { 10, 169, 420, 101 }, 1.0f }, { { 117, 37, 283, 90 }, 1.0f },
        { { 10, 169, 420, 101 }, 2.0f }, { { 7, 3, 391, 77 }, 2.0f },
    };

    for (const auto& c : cases)
    {
        juce::Image shots[2];
        for (const bool layered : { false, true })
        {
            Window window;
            window.setBounds (0, 0, 480, 300);
            Panel panel (layered);
            window.addAndMakeVisible (panel);
            panel.setBounds (c.panel);

            shots[layered ? 1 : 0] = window.createComponentSnapshot (window.getLocalBounds(), true, c.scale);
            if (layered)
            {
                // The second paint only copies the layer.
                const auto again = window.createComponentSnapshot (window.getLocalBounds(), true, c.scale);
                EXPECT_EQ (panel.layer.renders(), 1);
                EXPECT_EQ (largestDifference (again, shots[1]), 0);
            }
        }
        EXPECT_LE (largestDifference (shots[0], shots[1]), 1)
            << "panel at " << c.panel.toString() << ", scale " << c.scale;
    }
}
