// A knob in a real window whose pixels are twice its size (run under Xvfb): what the editor gets
// ready before a part uncovers is what the knob's paint then draws.
#include "MessagePump.h"
#include "ui/controls/KnobComponent.h"

#include <gtest/gtest.h>

namespace velkon
{

namespace
{
// Notes what the knob had drawn when each paint of the window reached its end.
struct PaintWatch : juce::Component
{
    void paintOverChildren (juce::Graphics&) override
    {
        if (knob == nullptr)
            return;
        frameIndex = knob->cachedFrameIndex();
        framePixels = knob->cachedFramePixelSize();
        ++paints;
    }

    KnobComponent* knob = nullptr;
    int paints = 0, frameIndex = -1;
    juce::Point<int> framePixels;
};
} // namespace

TEST (KnobWindow, FrameMadeReadyIsTheOneThePaintDraws)
{
    // The desktop scaled by 2, as a display scaled by 2 or a host's content scale gives: the scale
    // the knob measures itself at must be the one its window paints at.
    juce::Desktop::getInstance().setGlobalScaleFactor (2.0f);
    {
        PaintWatch content;
        content.setSize (300, 200);
        KnobComponent knob (KnobComponent::bigYellow);
        content.addAndMakeVisible (knob);
        // A size no other test shows, so that no frame of it is made before.
        knob.setBounds (10, 10, 93, 77);

        juce::DocumentWindow window ("knob", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (&content, true);
        window.setVisible (true);
        ASSERT_NE (knob.getPeer(), nullptr);

        ASSERT_TRUE (pumpUntil ([&] { return knob.prepareFrame(); }));
        // The window's next paint after the knob said it was ready.
        content.knob = &knob;
        const int paintsBefore = content.paints;
        knob.repaint();
        ASSERT_TRUE (pumpUntil ([&] { return content.paints > paintsBefore; }));

        const auto rect = knob.knobFrameRect();
        EXPECT_GE (content.frameIndex, 0) << "the knob said it was ready, then painted without its frame";
        EXPECT_EQ (content.framePixels,
                   juce::Point<int> (2 * juce::roundToInt (rect.getWidth()), 2 * juce::roundToInt (rect.getHeight())));
        content.knob = nullptr;
        window.clearContentComponent();
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    EXPECT_TRUE (drainPostedCalls());
}

} // namespace velkon
