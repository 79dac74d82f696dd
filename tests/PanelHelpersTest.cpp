/*
 * Checks the small helpers behind the panels' knobs: the low-pass readout, snapping to stepped
 * frequencies, the choice and drawing of the lit tick, and reading a parameter by its id. The
 * helpers that need parameters get them from a minimal processor that holds the plug-in's real
 * layout, so ids and ranges are the real ones while no audio code runs. Tests write real-world
 * values through `set()` and the helpers read them back from the tree. The tick test also paints
 * into an image and inspects its pixels.
 */
#include "processor/PluginProcessor.h"
#include "ui/controls/PanelHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The plug-in's parameter layout in a bare processor.
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() : tree (*this, nullptr, "Parameters", velkon::LumoraProcessor::createParameterLayout (&step, &step)) {}

    // The overrides from here to `setStateInformation` exist because the base class demands them.
    // The tests use only the parameter tree.
    const juce::String getName() const override { return "host"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void set (const char* id, float value)
    {
        // `getParameter` returns null for an unknown id and the result is used unchecked, so `id`
        // must be in the layout.
        auto* parameter = tree.getParameter (id);
        // The parameter takes a normalised value, so the real one is first mapped to 0..1 through
        // its own range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Declared before `tree`, whose initialiser is given its address, so the flag is built first
    // and destroyed last.
    std::atomic<bool> step { false };
    juce::AudioProcessorValueTreeState tree;
};
} // namespace

TEST (PanelHelpers, FormatLpfKnob)
{
    struct Case
    {
        double hz;
        bool stepped;
        const char* text;
    };
    // 24000 reads "Off" in both modes, and 23000 is shown as the 20 kHz ceiling. Unstepped values
    // carry three decimals; stepped ones carry at most one, so 12340 gives 12.3 and 12000 gives
    // 12. Below 1 kHz the fraction is cut, not rounded: 999.9 gives 999.
    const Case cases[] = {
        { 24000.0, false, "Off" },        { 24000.0, true, "Off" },        { 23000.0, false, "20.000 kHz" },
        { 16500.0, false, "16.500 kHz" }, { 12000.0, true, "12 kHz" },     { 12340.0, true, "12.3 kHz" },
        { 3900.0, true, "3.9 kHz" },      { 999.9, false, "999 Hz" },      { 850.7, true, "850 Hz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (velkon::formatLpfKnob (c.hz, c.stepped), c.text) << c.hz << (c.stepped ? " stepped" : "");
}

TEST (PanelHelpers, SnapStepModeTakesTheLogNearestEntryWhileStepFreqIsOn)
{
    ParameterHost host;
    const float pair[] = { 3900.0f, 5600.0f };

    host.set ("stepFreq", 0.0f);
    // With stepping off the value comes back untouched, although it is not in the table.
    EXPECT_EQ (velkon::snapStepMode (host.tree, 4700.0f, pair, 2), 4700.0f);

    // The distances from 4700 are 800 Hz down and 900 Hz up, but about 0.269 octave down and 0.253
    // up, so the two measures pick different entries.
    host.set ("stepFreq", 1.0f);
    // 4700 is nearer 3900 in hertz but nearer 5600 in octaves.
    EXPECT_EQ (velkon::snapStepMode (host.tree, 4700.0f, pair, 2), 5600.0f);

    // 1 lies exactly one octave from 0.5 and from 2: the earlier entry wins.
    const float tieUp[] = { 0.5f, 2.0f }, tieDown[] = { 2.0f, 0.5f };
    EXPECT_EQ (velkon::snapStepMode (host.tree, 1.0f, tieUp, 2), 0.5f);
    // The same pair in reverse order shows that position in the table, not size, settles a tie.
    EXPECT_EQ (velkon::snapStepMode (host.tree, 1.0f, tieDown, 2), 2.0f);
}

TEST (PanelHelpers, TickHighlightRoundsHalvesToEven)
{
    struct Case
    {
        double proportion;
        int ticks, active;
    };
    // The index is proportion x (ticks - 1): 0.5625 x 8 = 4.5 goes to 4 and 0.6875 x 8 = 5.5 goes
    // to 6. Always rounding halves up would fail the first, always down the second. A single tick
    // gives index 0.
    const Case cases[] = { { 0.5, 9, 4 }, { 0.5625, 9, 4 }, { 0.6875, 9, 6 }, { 1.0, 9, 8 }, { 0.7, 1, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (velkon::activeTickIndex (c.proportion, c.ticks), c.active) << c.proportion << " of " << c.ticks;

    // Drawn: at 0.5625 the straight-up tick (index 4 of 9) is amber, its right neighbour grey-white.
    juce::Component panel;
    juce::Slider knob;
    panel.setSize (1100, 200);
    panel.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 100, 100);
    // With a range of 0 to 1 the knob's value is also its proportion.
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5625);

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        // An opaque black ground makes any tick the brightest thing near its place.
        g.fillAll (juce::Colours::black);
        velkon::drawTickArcForKnob (g, knob, 9, 1.0f);
    }

    // Knob geometry: margin 2, content 96 square, centre raised by 0.097 x 96, radius 0.44 x 96.
    const juce::Point<float> centre (50.0f, 50.0f - 0.097f * 96.0f);
    const float radius = 0.44f * 96.0f;
    // Looks 0.6 of the radius out from the centre and takes the brightest pixel of a 5 x 5 square,
    // so rounding and soft edges do not decide the result. At 270 degrees that is around (50, 15).
    auto brightestNear = [&] (float degrees)
    {
        const auto a = juce::degreesToRadians (degrees);
        const auto p = centre + juce::Point<float> (std::cos (a), std::sin (a)) * (0.6f * radius);
        juce::Colour best;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
            {
                const auto c = image.getPixelAt ((int) p.x + dx, (int) p.y + dy);
                if (c.getBrightness() > best.getBrightness())
                    best = c;
            }
        return best;
    };

    // Angles run clockwise because y grows downwards, so 270 is straight up and 305 is the next
    // tick to the right.
    const auto lit = brightestNear (270.0f), plain = brightestNear (305.0f);
    EXPECT_GT (lit.getRed(), 200);
    // Amber has far less blue than red, while in grey-white the two are nearly equal, so the ratio
    // tells them apart at any brightness.
    EXPECT_LT (lit.getBlue(), 0.6f * lit.getRed());
    EXPECT_GT (plain.getRed(), 100);
    EXPECT_GT (plain.getBlue(), 0.9f * plain.getRed());
}

TEST (PanelHelpers, UiParamValueReadsRealValuesAndZeroForUnknownIds)
{
    ParameterHost host;
    host.set ("outputTrim", -7.5f);
    // The value went through a normalised float and back, hence the tolerance. A negative result
    // also shows that the real value is returned and not the 0..1 one.
    EXPECT_NEAR (velkon::uiParamValue (host.tree, "outputTrim"), -7.5f, 1.0e-3f);
    EXPECT_EQ (velkon::uiParamValue (host.tree, "noSuchParameter"), 0.0f);
}
