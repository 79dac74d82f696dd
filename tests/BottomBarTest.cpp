/*
 * Drives the editor's bottom bar with simulated clicks and direct setter calls, then compares
 * bounds, texts, colours and reported changes with expected values. The fixture places the bar in
 * a plain window and turns its callbacks into short strings, so a test can compare both the order
 * and the number of reports. Clicks and cycling have to report, while restoring stored state must
 * stay silent. The home button is tested through a full editor instead, because the editor's
 * openUrl hook receives the address.
 */
#include "EditorTestSupport.h"

#include "ui/editor/BottomBar.h"

#include <gtest/gtest.h>

using velkon::BottomBar;
using velkon::LumoraProcessor;

namespace
{
using R = juce::Rectangle<int>;

// A bottom bar in a stand-in window of the editor's width; counts every callback it makes.
struct BarFixture
{
    explicit BarFixture (int width = 1100)
    {
        bar = std::make_unique<BottomBar> (processor);
        bar->onFftToggled = [this] (bool on) { calls.add ("fft " + juce::String ((int) on)); };
        bar->onDbScaleChanged = [this] (int dB) { calls.add ("dB " + juce::String (dB)); };
        bar->onFftOrderChanged = [this] (int order) { calls.add ("order " + juce::String (order)); };
        bar->onOctCorrChanged = [this] (float slope) { calls.add ("slope " + juce::String (slope, 1)); };
        window.addAndMakeVisible (*bar);
        window.setSize (width, 100);
        // The height keeps the proportion of 1100 by 40: a width of 825 gives 30 and 2200 gives
        // 80.
        bar->setBounds (0, 0, width, juce::roundToInt (40.0 * width / 1100.0));
    }

    ~BarFixture()
    {
        // The callbacks append to calls, which by member order would be destroyed before the bar,
        // so the bar is taken out of the window and destroyed here first.
        window.removeAllChildren();
        bar.reset();
    }

    LumoraProcessor processor;
    juce::Component window;
    std::unique_ptr<BottomBar> bar;
    juce::StringArray calls;
};

juce::uint32 textColour (const juce::Component& c, int id)
{
    return c.findColour (id).getARGB();
}
} // namespace

TEST (BottomBar, LayoutCountsFromTheTwoBarsWithoutTheGpuButton)
{
    BarFixture f;
    auto& b = *f.bar;
    const struct
    {
        juce::Component* control;
        R expected;
    } cases[] = {
        { &b.homeButton, { 10, 6, 26, 28 } },    { &b.dbScaleToggle, { 390, 6, 126, 28 } },
        { &b.fftButton, { 526, 6, 40, 28 } },    { &b.fftSizeButton, { 570, 6, 52, 28 } },
        { &b.octCorrButton, { 626, 6, 54, 28 } }, { b.lecfValue.get(), { 688, 6, 84, 28 } },
        { &b.grTitleLabel, { 780, 6, 24, 28 } }, { &b.grValueLabel, { 804, 6, 50, 28 } },
        { &b.cpuTitleLabel, { 884, 6, 36, 28 } }, { &b.cpuValueLabel, { 920, 6, 52, 28 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.control->getBounds(), c.expected) << c.control->getName();

    EXPECT_EQ (b.barRect (b.getGrBarX()), R (858, 8, 6, 24));
    EXPECT_EQ (b.barRect (b.getCpuBarX()), R (976, 8, 6, 24));
    // The meter's outer box is one pixel larger on every side than its bar: 858, 8, 6, 24 grows to
    // 857, 7, 8, 26.
    EXPECT_EQ (b.meterBarRect (b.getGrBarX()), R (857, 7, 8, 26));
    EXPECT_FALSE (b.gpuButton.isVisible()) << "no GPU backend on this platform";
    EXPECT_FALSE (b.gpuButton.isEnabled());

    // Every whole width from 0.75 to 2 times 1100 is laid out, since rounding can make neighbours
    // collide at one width and not at the next.
    for (int width = 825; width <= 2200; ++width)
    {
        b.setBounds (0, 0, width, juce::roundToInt (40.0 * width / 1100.0));
        std::vector<R> boxes;
        for (const auto& c : cases)
            boxes.push_back (c.control->getBounds());
        boxes.push_back (b.meterBarRect (b.getGrBarX()));
        boxes.push_back (b.meterBarRect (b.getCpuBarX()));
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            ASSERT_LE (boxes[i].getRight(), width) << "width " << width;
            // Boxes may touch: the GR title ends at 780 + 24 = 804, where its value starts, and
            // rectangles that share only an edge do not intersect.
            for (size_t j = i + 1; j < boxes.size(); ++j)
                ASSERT_FALSE (boxes[i].intersects (boxes[j])) << "width " << width << ": " << i << " and " << j;
        }
    }
}

TEST (BottomBar, AnalyserButtonsCycleAndReport)
{
    BarFixture f;
    auto& b = *f.bar;
    const struct
    {
        velkon::CycleButton* button;
        juce::ModifierKeys mods;
        const char* text;
        juce::uint32 colour;
        const char* call;
    } steps[] = {
        { &b.fftSizeButton, uitest::leftButton, "8192", 0xffe53935, "order 13" },
        { &b.fftSizeButton, uitest::leftButton, "2048", 0xff4fc3f7, "order 11" },
        { &b.fftSizeButton, uitest::rightButton, "8192", 0xffe53935, "order 13" },
        { &b.octCorrButton, uitest::ctrlLeftButton, "Off", 0xff4fc3f7, "slope 0.0" },
        { &b.octCorrButton, uitest::rightButton, "+4.5dB", 0xffe53935, "slope 4.5" },
        { &b.octCorrButton, uitest::leftButton, "Off", 0xff4fc3f7, "slope 0.0" },
    };
    // The rows build on one another: the size goes forward from 8192 to 2048, then back to 8192,
    // and going back from Off lands on +4.5dB, so both buttons wrap. The reported order is the
    // power of two, 2^13 = 8192.
    for (const auto& s : steps)
    {
        f.calls.clear();
        uitest::click (*s.button, { 10.0f, 10.0f }, s.mods);
        EXPECT_EQ (s.button->getButtonText(), s.text);
        EXPECT_EQ (textColour (*s.button, juce::TextButton::textColourOffId), s.colour) << s.text;
        EXPECT_EQ (f.calls, juce::StringArray (s.call));
    }

    f.calls.clear();
    // The table left the size at 8192, so three steps back pass 4096 and 2048 and return to it.
    b.cycleFftSize (-1);
    EXPECT_EQ (b.fftSizeButton.getButtonText(), "4096");
    b.cycleFftSize (-1);
    EXPECT_EQ (b.fftSizeButton.getButtonText(), "2048");
    b.cycleFftSize (-1);
    EXPECT_EQ (b.fftSizeButton.getButtonText(), "8192") << "stepping back from 2048 wraps";
    EXPECT_EQ (f.calls, juce::StringArray ({ "order 12", "order 11", "order 13" }));

    f.calls.clear();
    uitest::click (b.fftButton, { 10.0f, 10.0f });
    EXPECT_FALSE (b.fftButton.getToggleState());
    // x 5 of the toggle's 126 pixels lies in the first segment, which stands for 3 dB;
    // targetPosition is read because the highlight itself slides there over time.
    b.dbScaleToggle.mouseDown (uitest::mouseAt (b.dbScaleToggle, { 5.0f, 5.0f }));
    EXPECT_EQ (b.dbScaleToggle.targetPosition, 0);
    EXPECT_EQ (f.calls, juce::StringArray ({ "fft 0", "dB 3" }));
}

TEST (BottomBar, StoredDisplayStateIsShownWithoutCallbacks)
{
    BarFixture f;
    auto& b = *f.bar;
    // Out-of-range stored values are brought to a valid choice: size index 5 becomes the last,
    // slope index -1 the first, and 9 dB the 12 dB segment.
    b.applyStoredDisplayState (true, 5, -1, 9);
    EXPECT_TRUE (b.fftButton.getToggleState());
    EXPECT_EQ (b.fftSizeButton.getButtonText(), "8192");
    EXPECT_EQ (textColour (b.fftSizeButton, juce::TextButton::textColourOffId), 0xffe53935u);
    EXPECT_EQ (b.octCorrButton.getButtonText(), "Off");
    EXPECT_EQ (b.dbScaleToggle.targetPosition, 2);
    EXPECT_EQ (b.getDbScale(), 12);

    // The dB value goes up to the next of 3, 6 and 12, not to the nearest: 4 selects 6 and 7
    // selects 12. A value below the range, -20, selects the first segment.
    const struct
    {
        int dB, segment;
    } scales[] = { { 3, 0 }, { 4, 1 }, { 6, 1 }, { 7, 2 }, { -20, 0 } };
    for (const auto& s : scales)
    {
        b.applyStoredDisplayState (false, 0, 2, s.dB);
        EXPECT_EQ (b.dbScaleToggle.targetPosition, s.segment) << s.dB;
        EXPECT_EQ (b.dbScaleToggle.position, (float) s.segment) << s.dB << ": jumps, no slide";
    }
    EXPECT_FALSE (b.fftButton.getToggleState());
    EXPECT_TRUE (f.calls.isEmpty()) << f.calls.joinIntoString (", ");
}

TEST (BottomBar, ReadoutsShowValuesInTheRampColours)
{
    BarFixture f;
    auto& b = *f.bar;
    // The text comes from the dB value, rounded to one decimal, and the colour from n. No
    // reduction gets a half-transparent pale grey instead of the ramp's own colour at 0.
    const struct
    {
        float n, dB;
        const char* text;
        juce::uint32 colour;
    } gr[] = {
        { 1.0f, 6.0f, "6.0 dB", 0xffff4444 },
        { 0.0f, 0.04f, "0.0 dB", 0x80f0f0f0 },
        { 0.5f, 3.0f, "3.0 dB", velkon::arcGradColour (0.5f).getARGB() },
    };
    for (const auto& c : gr)
    {
        b.setClipperGR (c.n, c.dB);
        EXPECT_EQ (b.grValueLabel.getText(), c.text);
        EXPECT_EQ (textColour (b.grValueLabel, juce::Label::textColourId), c.colour) << c.text;
    }

    // An overload keeps its true figure in the text, but its colour stops at the top of the ramp.
    b.setCpuUsage (150.0f);
    EXPECT_EQ (b.cpuValueLabel.getText(), "150.0%");
    EXPECT_EQ (textColour (b.cpuValueLabel, juce::Label::textColourId), velkon::arcGradColour (1.0f).getARGB());

    const struct
    {
        float level;
        juce::uint32 colour;
    } ramp[] = {
        { 0.0f, 0xff4fc3f7 }, { 2.0f / 3.0f, 0xfffdd835 }, { 5.0f / 6.0f, 0xffe53935 },
        { 1.0f, 0xffff4444 }, { -1.0f, 0xff4fc3f7 },       { 7.0f, 0xffff4444 },
    };
    for (const auto& c : ramp)
        EXPECT_EQ (velkon::arcGradColour (c.level).getARGB(), c.colour) << c.level;
}

TEST (BottomBar, UnchangedReadoutsNeitherRelabelNorRepaint)
{
    BarFixture f;
    auto& b = *f.bar;
    // The labels are marked black after the first update: a second update would recolour them.
    b.setCpuUsage (12.3f);
    b.setClipperGR (0.25f, 1.5f);
    // Kept before the labels are blackened, to check at the end that the colour level is the
    // percentage over 100: 12.3 is coloured as 0.123.
    const auto cpuText = b.cpuValueLabel.getText();
    const auto cpuColour = textColour (b.cpuValueLabel, juce::Label::textColourId);
    b.cpuValueLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    b.grValueLabel.setColour (juce::Label::textColourId, juce::Colours::black);

    b.setCpuUsage (12.3f);
    b.setClipperGR (0.25f, 1.5f);
    EXPECT_EQ (textColour (b.cpuValueLabel, juce::Label::textColourId), 0xff000000u) << "no second update";
    EXPECT_EQ (textColour (b.grValueLabel, juce::Label::textColourId), 0xff000000u);

    b.setCpuUsage (12.4f);
    EXPECT_EQ (b.cpuValueLabel.getText(), "12.4%");
    EXPECT_NE (textColour (b.cpuValueLabel, juce::Label::textColourId), 0xff000000u);
    EXPECT_EQ (cpuText, "12.3%");
    EXPECT_EQ (cpuColour, velkon::arcGradColour (0.123f).getARGB());
}

TEST (BottomBar, LecfMuteDisablesOrDimsTheBoxAndRightClickUnmutes)
{
    BarFixture f;
    auto& lecf = *f.bar->lecfValue;
    auto& muted = f.processor.muteFlags[LumoraProcessor::muteLecf];

    uitest::click (lecf, { 10.0f, 10.0f }, uitest::ctrlLeftButton);
    EXPECT_TRUE (muted.load());
    EXPECT_FALSE (lecf.isEnabled());

    // The flag is stored directly, so the box follows only after refreshLecfMuteUI. While it is
    // set, a muted box stays enabled and is only marked to look disabled.
    f.processor.editWhileBypassed.store (true);
    f.bar->refreshLecfMuteUI();
    EXPECT_TRUE (lecf.isEnabled());
    EXPECT_TRUE ((bool) lecf.getProperties()["visuallyDisabled"]);

    f.processor.editWhileBypassed.store (false);
    f.bar->refreshLecfMuteUI();
    uitest::click (lecf, { 10.0f, 10.0f }, uitest::rightButton);
    EXPECT_FALSE (muted.load());
    EXPECT_TRUE (lecf.isEnabled());
    EXPECT_FALSE ((bool) lecf.getProperties()["visuallyDisabled"]);
}

TEST (BottomBar, HomeButtonOpensTheConfiguredPageThroughTheEditor)
{
    editortest::EditorFixture f;
    juce::StringArray opened;
    f.editor->openUrl = [&opened] (const juce::URL& url) { opened.add (url.toString (false)); };
    auto& bar = *f.editor->bottomBar;
    // Compared with the macro before the address is replaced, so the rest of the test does not
    // depend on the build setting.
    ASSERT_EQ (bar.homePageAddress, juce::String (LUMORA_HOMEPAGE_URL)) << "the build setting";

    bar.homePageAddress = "https://example.invalid/product";
    uitest::click (bar.homeButton, { 5.0f, 5.0f });
    EXPECT_EQ (opened, juce::StringArray ("https://example.invalid/product"));

    const auto placed = bar.homeButton.getBounds();
    bar.homePageAddress = {};
    // Runs the layout again with the empty address; without this the bounds checked below would
    // just be the old ones.
    bar.resized();
    uitest::click (bar.homeButton, { 5.0f, 5.0f });
    EXPECT_EQ (opened.size(), 1) << "an empty address opens nothing";
    EXPECT_TRUE (bar.homeButton.isVisible());
    EXPECT_EQ (bar.homeButton.getBounds(), placed) << "the button keeps its place";
}
