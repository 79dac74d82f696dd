/*
 * These tests drive a DragValue box by calling its mouse handlers and value editor directly, with
 * no window or real host. The fixture ties one box and one event log to the same parameter, so a
 * test acts on the box and then compares either the parameter's value or the exact list of
 * notifications. The parameter counts in two scales: its normalised 0..1 value is what the log and
 * most checks use, while the box shows and reads 0..10. The fixture starts from 0.2, which the box
 * shows as 2.0, and most expected numbers below are offsets from it.
 */
#include "UiTestSupport.h"

#include "ui/controls/DragValue.h"

#include <gtest/gtest.h>

#include <vector>

using velkon::DragValue;

namespace
{
// A processor holding one 0..10 parameter with an Off value at 0, like the low-end clean filter.
class OneParameterProcessor : public juce::AudioProcessor
{
public:
    OneParameterProcessor()
    {
        auto p = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "freq", 1 }, "Freq",
                                                              juce::NormalisableRange<float> (0.0f, 10.0f), 0.0f);
        // The raw pointer is taken before release() empties the unique_ptr. addParameter then owns
        // the object, so param stays valid for as long as the processor lives.
        param = p.get();
        addParameter (p.release());
    }

    const juce::String getName() const override { return "one"; }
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

    juce::AudioParameterFloat* param = nullptr;
};

// Records what a host would see of the parameter: gesture starts, values and gesture ends.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    // JUCE passes the normalised value here, so 3.0 in the box is logged as "value 0.300". Fixing
    // three decimals lets the tests compare whole strings without rounding noise.
    void parameterValueChanged (int, float v) override { events.push_back ("value " + juce::String (v, 3)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    std::vector<juce::String> events;
};

struct DragValueFixture : ::testing::Test
{
    DragValueFixture()
    {
        box.setBounds (0, 0, 150, 24);
        box.setVisible (true);
        // Set before the listener is added, so the log is still empty when a test body begins.
        param().setValueNotifyingHost (0.2f);
        param().addListener (&log);
    }
    // A destructor body runs before the members are destroyed, so both the parameter and the log
    // still exist when they are disconnected.
    ~DragValueFixture() override { param().removeListener (&log); }

    juce::RangedAudioParameter& param() { return *processor.param; }

    // Replays the whole sequence of a double-click: a plain click, a second press and release
    // carrying click count 2, then the double-click callback. Calling mouseDoubleClick alone would
    // skip the gestures that the two presses may open and close.
    void doubleClickAt (juce::Point<float> p)
    {
        uitest::click (box, p);
        box.mouseDown (uitest::mouseAt (box, p, uitest::leftButton, p, 2));
        box.mouseUp (uitest::mouseAt (box, p, uitest::leftButton, p, 2));
        box.mouseDoubleClick (uitest::mouseAt (box, p, uitest::leftButton, p, 2));
    }

    // Declaration order matters: box and log are destroyed before the processor, whose parameter
    // the box refers to.
    OneParameterProcessor processor;
    DragValue box { *processor.param, "LECF", juce::Colour (0xff4caf50), 1 };
    HostLog log;
};
} // namespace

// A travel of 200 px covers the full range, so 100 px up adds 0.5 to the starting 0.2. Right and
// up raise the value, left and down lower it, and only the longer axis counts: 150 right with 40
// down gives 0.2 + 0.75 = 0.95. Results are clamped, as 300 up would reach 1.7 and 100 left would
// reach -0.3.
TEST_F (DragValueFixture, DragUsesTheDominantDirectionFromTheStart)
{
    struct Case
    {
        const char* name;
        juce::Point<float> offset;
        float expected;
    };
    const Case cases[] = {
        { "100 up", { 0.0f, -100.0f }, 0.7f },
        { "150 right and 40 down", { 150.0f, 40.0f }, 0.95f },
        { "300 up", { 0.0f, -300.0f }, 1.0f },
        { "100 left", { -100.0f, 0.0f }, 0.0f },
    };

    for (const auto& c : cases)
    {
        // The parameter outlives the loop pass, so without this reset a case would start from the
        // previous case's result.
        param().setValueNotifyingHost (0.2f);
        const juce::Point<float> start (40.0f, 12.0f);
        box.mouseDown (uitest::mouseAt (box, start, uitest::leftButton, start));
        // An intermediate event must not accumulate: the value follows the distance from the start.
        box.mouseDrag (uitest::mouseAt (box, start + c.offset * 0.5f, uitest::leftButton, start));
        // If the two drag events added up, the "100 up" case would end at 0.2 + 0.25 + 0.5 = 0.95
        // instead of 0.7.
        box.mouseDrag (uitest::mouseAt (box, start + c.offset, uitest::leftButton, start));
        box.mouseUp (uitest::mouseAt (box, start + c.offset, uitest::leftButton, start));
        EXPECT_NEAR (param().getValue(), c.expected, 1.0e-6f) << c.name;
    }
}

TEST_F (DragValueFixture, EveryEditIsOneHostGesture)
{
    // 20 px up is a tenth of the 200 px range: 0.2 becomes 0.3.
    uitest::drag (box, { 40.0f, 12.0f }, { 40.0f, -8.0f });
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 0.300", "end" }));

    log.events.clear();
    box.openValueEditor();
    ASSERT_NE (box.getValueEditor(), nullptr);
    EXPECT_EQ (box.getValueEditor()->getText(), "3.0");
    box.getValueEditor()->setText ("7.5");
    // Passing true applies the text. 7.5 is read on the 0..10 scale and reaches the host as 0.750,
    // inside a gesture of its own.
    box.commitValueEditor (true);
    EXPECT_EQ (box.getValueEditor(), nullptr);
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 0.750", "end" }));
}

// No mouseUp arrives when the box is destroyed while the button is held, so its destructor has to
// send the gesture end; otherwise the host would see the parameter as still being touched.
TEST_F (DragValueFixture, BoxDeletedMidDragClosesItsGesture)
{
    // A second box on the fixture's parameter, so the same log records it. 10 px up adds 0.05 and
    // gives 0.250.
    auto doomed = std::make_unique<DragValue> (param(), "LECF", juce::Colours::green, 1);
    doomed->setBounds (0, 0, 150, 24);
    doomed->mouseDown (uitest::mouseAt (*doomed, { 40.0f, 12.0f }));
    doomed->mouseDrag (uitest::mouseAt (*doomed, { 40.0f, 2.0f }, uitest::leftButton, { 40.0f, 12.0f }));
    doomed.reset();
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 0.250", "end" }));
}

TEST_F (DragValueFixture, RightOrCtrlClickGoesToCallbackOnly)
{
    int calls = 0;
    for (auto mods : { uitest::rightButton, uitest::ctrlLeftButton })
    {
        log.events.clear();
        // The previous pass installed a callback, so it is removed to test the bare case again.
        box.onRightClick = nullptr;
        box.mouseDown (uitest::mouseAt (box, { 40.0f, 12.0f }, mods));
        // Had the press started an edit, these 92 px upwards would have added 0.46 and shown up in
        // the log.
        box.mouseDrag (uitest::mouseAt (box, { 40.0f, -80.0f }, mods));
        box.mouseUp (uitest::mouseAt (box, { 40.0f, -80.0f }, mods));
        EXPECT_TRUE (log.events.empty()) << "no gesture and no value without a callback";

        box.onRightClick = [&] { ++calls; };
        box.mouseDown (uitest::mouseAt (box, { 40.0f, 12.0f }, mods));
        box.mouseUp (uitest::mouseAt (box, { 40.0f, 12.0f }, mods));
        EXPECT_TRUE (log.events.empty());
    }
    // One call for each of the two modifiers; the presses made without a callback add nothing.
    EXPECT_EQ (calls, 2);
}

TEST_F (DragValueFixture, DoubleClickResetIsItsOwnGestureUnlessTheTailOfADrag)
{
    // The point lies left of the value area, which starts at x 78. The place matters: a
    // double-click here resets, while one on the value opens the editor.
    const juce::Point<float> onLabel (20.0f, 12.0f);
    struct Case
    {
        const char* name;
        float wobble;
        bool resets;
    };
    const Case cases[] = { { "2 px is a click", 2.0f, true }, { "5 px is a drag", 5.0f, false } };

    for (const auto& c : cases)
    {
        param().setValueNotifyingHost (0.2f);
        // JUCE counts the press of the drag and the next press as a double-click.
        uitest::drag (box, onLabel, onLabel + juce::Point<float> (0.0f, -c.wobble));
        // Read after the drag, which may itself have moved the value, so the check compares with
        // the drag's result and not with 0.2.
        const float before = param().getValue();
        box.mouseDown (uitest::mouseAt (box, onLabel, uitest::leftButton, onLabel, 2));
        box.mouseUp (uitest::mouseAt (box, onLabel, uitest::leftButton, onLabel, 2));
        // Cleared after the second press and release, so that the log holds only what the
        // double-click callback does.
        log.events.clear();
        box.mouseDoubleClick (uitest::mouseAt (box, onLabel, uitest::leftButton, onLabel, 2));

        if (c.resets)
        {
            EXPECT_EQ (param().getValue(), 0.0f) << c.name;
            // The click's own gesture has ended when JUCE reports the double-click.
            EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 0.000", "end" })) << c.name;
        }
        else
        {
            EXPECT_EQ (param().getValue(), before) << c.name;
            EXPECT_TRUE (log.events.empty()) << c.name;
        }
    }
}

TEST_F (DragValueFixture, DoubleClickOnValueOpensEditorInsideTheBox)
{
    doubleClickAt ({ 120.0f, 12.0f });
    auto* ed = box.getValueEditor();
    ASSERT_NE (ed, nullptr);
    EXPECT_EQ (ed->getBounds(), box.valueEditorRect());
    EXPECT_TRUE (box.getLocalBounds().contains (ed->getBounds()));
    EXPECT_EQ (ed->getText(), "2.0");
    EXPECT_NEAR (param().getValue(), 0.2f, 1.0e-6f) << "opening the editor changes nothing";

    // fs 12, w 150, h 24: pad 11, inner width 128, label 67; the editor is 18 high at y 3 and ends
    // 5 px past the inner area (11 + 128 + 10 = 149), whatever the value text's width.
    EXPECT_EQ (box.valueArea().getX(), 78);
    const auto r = box.valueEditorRect();
    EXPECT_EQ (r.getY(), 3);
    EXPECT_EQ (r.getHeight(), 18);
    EXPECT_EQ (r.getRight(), 149);

    // Another opening replaces it without applying; an empty text applies nothing.
    ed->setText ("9");
    // ed must not be used after this call, since the editor it points to is replaced. The steps
    // below ask the box for the current one each time.
    box.openValueEditor();
    EXPECT_NEAR (param().getValue(), 0.2f, 1.0e-6f);
    box.getValueEditor()->setText ("   ");
    box.commitValueEditor (true);
    EXPECT_NEAR (param().getValue(), 0.2f, 1.0e-6f);
    // Text that is no number would read as 0: it applies nothing either.
    box.openValueEditor();
    box.getValueEditor()->setText ("abc");
    box.commitValueEditor (true);
    EXPECT_NEAR (param().getValue(), 0.2f, 1.0e-6f);

    // Escape closes without applying; Return applies.
    box.openValueEditor();
    box.getValueEditor()->setText ("9");
    // The TextEditor callbacks are invoked directly, so the test needs neither keyboard focus nor
    // real key events.
    box.getValueEditor()->onEscapeKey();
    EXPECT_EQ (box.getValueEditor(), nullptr);
    EXPECT_NEAR (param().getValue(), 0.2f, 1.0e-6f);
    box.openValueEditor();
    box.getValueEditor()->setText ("9");
    box.getValueEditor()->onReturnKey();
    EXPECT_EQ (box.getValueEditor(), nullptr);
    EXPECT_NEAR (param().getValue(), 0.9f, 1.0e-6f);
}

TEST_F (DragValueFixture, ZeroReadsOffWithGreyBorderAndNoBar)
{
    // Sets the value first and then paints into an image of the box's own size, so pixel positions
    // below equal box coordinates.
    auto render = [&] (float normalised)
    {
        param().setValueNotifyingHost (normalised);
        return box.createComponentSnapshot (box.getLocalBounds());
    };

    param().setValueNotifyingHost (0.0f);
    EXPECT_EQ (box.valueText(), "OFF");
    param().setValueNotifyingHost (0.55f);
    EXPECT_EQ (box.valueText(), "5.5");

    const auto off = render (0.0f);
    const auto full = render (1.0f);
    const auto half = render (0.5f);
    // Border on the top edge, midway: grey when off, green when on.
    const auto borderOff = off.getPixelAt (75, 1), borderOn = full.getPixelAt (75, 1);
    // The margin of 40 out of 255 asks for a clear change of colour, not a small blending
    // difference.
    EXPECT_GT (borderOn.getGreen(), borderOff.getGreen() + 40);
    // The bar fills up to the value's fraction of the width.
    EXPECT_EQ (off.getPixelAt (140, 20), half.getPixelAt (140, 20));
    EXPECT_NE (full.getPixelAt (140, 20), off.getPixelAt (140, 20));
    EXPECT_NE (half.getPixelAt (60, 20), off.getPixelAt (60, 20));

    // The value is still 0.5 from the last render, and x 60 is inside both the half and the full
    // bar, so the darker pixel comes from the disabled state.
    box.setEnabled (false);
    const auto disabled = box.createComponentSnapshot (box.getLocalBounds());
    EXPECT_LT (disabled.getPixelAt (60, 20).getBrightness(), full.getPixelAt (60, 20).getBrightness());
    // Disabled: no drag, no reset.
    log.events.clear();
    // An enabled box would rise from 0.5 to 0.96 over these 92 px and log a gesture.
    uitest::drag (box, { 40.0f, 12.0f }, { 40.0f, -80.0f });
    box.mouseDoubleClick (uitest::mouseAt (box, { 20.0f, 12.0f }, uitest::leftButton, { 20.0f, 12.0f }, 2));
    EXPECT_TRUE (log.events.empty());
}
