// The film-strip knob: which frame it shows and where, its frame cache, and how it takes the
// user's edits (wheel steps, snapping, typed values, double-click reset, host automation while
// held, one host gesture per edit).
#include "ProcessorTestUtils.h"
#include "ui/controls/GraphicsUtils.h"
#include "ui/controls/KnobComponent.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velkon
{
namespace
{
// A knob inside a top-level parent of the editor's design width, so its scale is 1.
struct KnobStage
{
    explicit KnobStage (KnobComponent::Style style, int width = 146, int height = 118, int parentWidth = 1100)
        : knob (style)
    {
        parent.setSize (parentWidth, 400);
        parent.addAndMakeVisible (knob);
        knob.setBounds (0, 0, width, height);
    }

    // Paints the parent (and so the knob) at `scale` physical pixels per pixel.
    juce::Image snapshot (float scale = 1.0f)
    {
        return parent.createComponentSnapshot (knob.getBounds(), true, scale);
    }

    juce::Component parent;
    KnobComponent knob;
};

juce::Time eventTime()
{
    // The slider drops wheel events that repeat the previous event's time.
    static juce::int64 ms = 1'000'000;
    return juce::Time (ms += 100);
}

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                             juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             int clicks = 1)
{
    const auto time = eventTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time,
                             downPosition, time, clicks, position != downPosition);
}

// Press, move by `moves` one after another, release.
void drag (KnobComponent& knob, juce::Point<float> start, std::vector<juce::Point<float>> moves)
{
    knob.mouseDown (mouseEvent (knob, start, start));
    auto position = start;
    for (const auto move : moves)
    {
        position += move;
        knob.mouseDrag (mouseEvent (knob, position, start));
    }
    knob.mouseUp (mouseEvent (knob, position, start, juce::ModifierKeys()));
}

void wheel (KnobComponent& knob, float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseWheelMove (mouseEvent (knob, centre, centre, juce::ModifierKeys()), details);
}

// A double-click as JUCE delivers it: two presses, then the double-click after the second release.
void doubleClick (KnobComponent& knob, juce::Point<float> at)
{
    drag (knob, at, {});
    drag (knob, at, {});
    knob.mouseDoubleClick (mouseEvent (knob, at, at, juce::ModifierKeys(), 2));
}

void typeIntoValueEditor (KnobComponent& knob, const juce::String& text)
{
    knob.openValueEditor();
    auto* editor = knob.getValueEditor();
    ASSERT_NE (editor, nullptr);
    // The text editor tells its listeners of typing and of Return through posted messages.
    if (text.isNotEmpty())
        editor->insertTextAtCaret (text);
    ASSERT_TRUE (drainPostedCalls());
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&knob] { return knob.getValueEditor() == nullptr; })) << "Return closes the editor";
}
} // namespace

//==============================================================================
TEST (KnobArt, FrameIndexFollowsStripOffsetAndDirection)
{
    struct Case
    {
        KnobComponent::Style style;
        bool pointer;
        double proportion;
        int frame;
    };
    // The big pointer strip starts at frame 91 and wraps; the lit strips run backwards.
    const auto lit = static_cast<KnobComponent::Style> (2);
    const Case cases[] = {
        { KnobComponent::bigYellow, true, 0.0, 91 },  { KnobComponent::bigYellow, true, 1.0, 90 },
        { KnobComponent::bigYellow, false, 0.5, 70 }, { KnobComponent::smallGrey, false, 0.5, 60 },
        { KnobComponent::smallGrey, true, 1.0, 120 }, { lit, false, 0.0, 63 },
        { lit, true, 1.0, 0 },
    };

    for (const auto& c : cases)
    {
        KnobStage stage (c.style);
        stage.knob.usePointerArt = c.pointer;
        stage.knob.setRange (0.0, 1.0);
        stage.knob.setValue (c.proportion, juce::dontSendNotification);
        stage.snapshot();
        EXPECT_EQ (stage.knob.cachedFrameIndex(), c.frame)
            << "style " << (int) c.style << " pointer " << c.pointer << " p " << c.proportion;
    }
}

TEST (KnobArt, BigPlainKnobDrawsItsFrameWhereTheArtPutsIt)
{
    KnobStage stage (KnobComponent::bigYellow, 146, 118, 1100);
    const auto image = stage.snapshot();
    const juce::Rectangle<int> frame { 38, 14, 70, 73 };

    EXPECT_EQ (stage.knob.knobFrameRect().toNearestInt(), frame);
    EXPECT_EQ (stage.knob.cachedFramePixelSize(), juce::Point<int> (70, 73));

    // Every painted pixel lies inside the frame rectangle, and the knob's body fills its middle.
    int outside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! frame.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                ++outside;
    EXPECT_EQ (outside, 0);
    EXPECT_EQ (image.getPixelAt (frame.getCentreX(), frame.getCentreY()).getAlpha(), 255);
}

TEST (KnobArt, FrameCacheIsRebuiltOnlyWhenFrameOrPixelSizeChanges)
{
    KnobStage stage (KnobComponent::bigYellow);
    stage.knob.setRange (0.0, 1.0);

    stage.snapshot();
    const auto* first = stage.knob.cachedFrame().getPixelData();
    stage.snapshot();
    EXPECT_EQ (stage.knob.cachedFrame().getPixelData(), first) << "a repeated paint resampled the frame again";

    // At a new size the last frame is drawn stretched until the strip has been read for it on a
    // worker thread; each paint until then looks again.
    ASSERT_TRUE (pumpUntil ([&stage] {
        stage.snapshot (2.0f);
        return stage.knob.cachedFramePixelSize() == juce::Point<int> (140, 146);
    }));
    const auto* doubled = stage.knob.cachedFrame().getPixelData();
    EXPECT_NE (doubled, first);
    EXPECT_EQ (stage.knob.cachedFramePixelSize(), juce::Point<int> (140, 146));
    stage.snapshot (2.0f);
    EXPECT_EQ (stage.knob.cachedFrame().getPixelData(), doubled);

    stage.knob.setValue (0.5, juce::dontSendNotification);
    stage.snapshot (2.0f);
    EXPECT_NE (stage.knob.cachedFrame().getPixelData(), doubled);
    EXPECT_EQ (stage.knob.cachedFrameIndex(), 70);
}

// The frames the knobs share, read row by row into halved masters and resampled from them, against
// the whole strip decoded and each frame downscaled from full resolution: identical, since a frame
// one level off comes out two or three levels off in the window once blended over the panel or
// darkened. For every strip, at the sizes the editor shows them (75 to 200 percent, the lit
// strips' odd frame height included), at smaller sizes asked for after larger ones (a master made
// for a larger size, halved further, would round twice), and at sizes prepared together (the
// pointer strip at 75 and 150 percent shows at two sizes that halve it a different number of times).
TEST (KnobArt, SharedFramesMatchFramesDownscaledFromTheWholeStrip)
{
    struct Case
    {
        const char* data;
        int size, frameWidth, frameHeight;
        std::vector<juce::Point<int>> sizes;
        bool preparedTogether;
    };
    const Case cases[] = {
        { BinaryData::knob_big_yellow_plain_300x316_141f_png, BinaryData::knob_big_yellow_plain_300x316_141f_pngSize, 300,
          316, { { 140, 146 }, { 70, 73 }, { 53, 55 }, { 23, 24 } }, false },
        { BinaryData::knob_big_yellow_pointer_358x342_141f_png, BinaryData::knob_big_yellow_pointer_358x342_141f_pngSize,
          358, 342, { { 167, 160 }, { 84, 80 } }, false },
        { BinaryData::knob_big_yellow_pointer_358x342_141f_png, BinaryData::knob_big_yellow_pointer_358x342_141f_pngSize,
          358, 342, { { 62, 59 }, { 35, 33 }, { 125, 119 }, { 70, 67 } }, true },
        { BinaryData::knob_small_grey_plain_174x182_121f_png, BinaryData::knob_small_grey_plain_174x182_121f_pngSize, 174,
          182, { { 99, 104 }, { 49, 51 }, { 37, 39 } }, false },
        { BinaryData::knob_small_grey_pointer_206x198_121f_png, BinaryData::knob_small_grey_pointer_206x198_121f_pngSize,
          206, 198, { { 117, 113 }, { 59, 57 } }, false },
        { BinaryData::knob_grey_lit_128x384_png, BinaryData::knob_grey_lit_128x384_pngSize, 384, 384, { { 91, 91 } }, false },
    };

    for (const auto& c : cases)
    {
        const auto whole = juce::ImageFileFormat::loadFrom (c.data, (size_t) c.size);
        ASSERT_TRUE (whole.isValid());
        const KnobFrames::Strip strip { c.data, c.size, c.frameWidth, c.frameHeight };
        const int frames = whole.getWidth() / c.frameWidth;
        EXPECT_EQ (KnobFrames::stripSize (strip), juce::Point<int> (whole.getWidth(), whole.getHeight()));
        if (c.preparedTogether)
            KnobFrames::prepare (strip, c.sizes);

        for (const auto size : c.sizes)
        {
            auto sized = KnobFrames::framesFor (strip, size.x, size.y);
            ASSERT_NE (sized, nullptr);
            ASSERT_EQ (sized->numFrames(), frames);
            for (const int index : { 0, frames / 2, frames - 1 })
            {
                const auto expected = downscaleImage (whole, { index * c.frameWidth, 0, c.frameWidth, c.frameHeight },
                                                      size.x, size.y);
                const auto& actual = sized->frame (index);
                ASSERT_EQ (actual.getBounds(), expected.getBounds());
                // Premultiplied, as they are drawn.
                const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
                int worst = 0, differing = 0;
                for (int y = 0; y < size.y; ++y)
                    for (int x = 0; x < size.x; ++x)
                    {
                        int difference = 0;
                        for (int k = 0; k < 4; ++k)
                            difference = std::max (difference, std::abs ((int) a.getPixelPointer (x, y)[k]
                                                                         - (int) e.getPixelPointer (x, y)[k]));
                        worst = std::max (worst, difference);
                        differing += difference > 0 ? 1 : 0;
                    }
                EXPECT_EQ (worst, 0) << c.frameWidth << "x" << c.frameHeight << " strip at " << size.x << "x" << size.y
                                     << ", frame " << index << ": " << differing << " pixels differ";
            }
        }
    }
}

// A strip that is not a PNG gives no frames (the knob falls back to its drawn face).
TEST (KnobArt, UnreadableStripGivesNoFrames)
{
    const char notPng[] = "this is not a picture, only some text long enough for a header";
    const KnobFrames::Strip strip { notPng, (int) sizeof (notPng), 10, 10 };
    EXPECT_EQ (KnobFrames::stripSize (strip), juce::Point<int>());
    EXPECT_EQ (KnobFrames::framesFor (strip, 5, 5), nullptr);
}

//==============================================================================
TEST (KnobSteps, OneWheelNotchMovesOneStep)
{
    struct Case
    {
        double start;
        float deltaY;
        double expected;
    };
    const Case cases[] = {
        { 60.0, 0.1f, 105.0 },  { 60.0, -0.1f, 36.0 }, { 330.0, 0.1f, 330.0 }, { 0.0, -0.1f, 0.0 },
        { 60.0, 0.001f, 105.0 }, // any movement is a whole step
        { 50.0, 0.1f, 60.0 },   // from between two steps to the next one
        { 36.0, 1.0f, 60.0 },   // a big notch is still one step
    };

    for (const auto& c : cases)
    {
        KnobStage stage (KnobComponent::bigYellow);
        stage.knob.setRange (0.0, 330.0);
        stage.knob.stepValues = { 0, 36, 60, 105, 185, 330 };
        stage.knob.setValue (c.start, juce::dontSendNotification);
        wheel (stage.knob, c.deltaY);
        EXPECT_DOUBLE_EQ (stage.knob.getValue(), c.expected) << "from " << c.start << " by " << c.deltaY;
    }
}

TEST (KnobSteps, DragLandsOnNearestStepAndTiesGoToTheEarlierOne)
{
    // 250 pixels cover the whole travel: 125 pixels left of 5600 attempt exactly 4750.
    struct Case
    {
        float pixelsLeft;
        double expected;
    };
    const Case cases[] = { { 125.0f, 3900.0 }, { 100.0f, 5600.0 }, { 150.0f, 3900.0 } };

    for (const auto& c : cases)
    {
        KnobStage stage (KnobComponent::bigYellow);
        stage.knob.setRange (3900.0, 5600.0);
        stage.knob.stepValues = { 3900, 5600 };
        stage.knob.setValue (5600.0, juce::dontSendNotification);
        drag (stage.knob, { 70, 50 }, { { -c.pixelsLeft, 0 } });
        EXPECT_DOUBLE_EQ (stage.knob.getValue(), c.expected) << c.pixelsLeft << " px left";
    }
}

TEST (KnobSteps, TypedValueLandsOnNearestStepAndReturnAloneChangesNothing)
{
    struct Case
    {
        const char* typed;
        double expected;
    };
    const Case cases[] = { { "50", 60.0 }, { "40", 36.0 }, { "", 0.0 } };

    for (const auto& c : cases)
    {
        KnobStage stage (KnobComponent::bigYellow);
        stage.knob.setRange (0.0, 100.0);
        stage.knob.stepValues = { 0, 36, 60 };
        typeIntoValueEditor (stage.knob, c.typed);
        EXPECT_EQ (stage.knob.getValueEditor(), nullptr) << "Return closes the editor";
        EXPECT_DOUBLE_EQ (stage.knob.getValue(), c.expected) << "typed '" << c.typed << "'";
    }
}

TEST (KnobValueEditor, DismisserCommitsLaterOnAClickOutsideOnly)
{
    struct Case
    {
        const char* name;
        bool clickOnEditor;
        bool sameTimeAsOpening;
        bool editorGoneFirst;
        int commits;
    };
    const Case cases[] = {
        { "outside", false, false, false, 1 },
        { "on the editor", true, false, false, 0 },
        { "the opening click", false, true, false, 0 },
        { "editor closed before the call", false, false, true, 0 },
    };

    for (const auto& c : cases)
    {
        juce::Component parent;
        auto editor = std::make_unique<juce::TextEditor>();
        parent.addAndMakeVisible (*editor);
        int commits = 0;
        auto dismisser = std::make_unique<ValueEditorDismisser> (*editor, [&] { ++commits; });

        juce::Component& target = c.clickOnEditor ? static_cast<juce::Component&> (*editor) : parent;
        const auto time = c.sameTimeAsOpening ? juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime()
                                              : eventTime();
        dismisser->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &target,
                                                &target, time, {}, time, 1, false));
        EXPECT_EQ (commits, 0) << c.name << ": the callback ran inside the mouse event";
        if (c.editorGoneFirst)
        {
            dismisser.reset();
            editor.reset();
        }
        ASSERT_TRUE (drainPostedCalls());
        EXPECT_EQ (commits, c.commits) << c.name;
    }
}

// The value editor replaces the value text: it takes the text's size at the editor's scale, and
// a disabled knob (a muted band) opens none.
TEST (KnobValueEditor, OpensOverTheValueTextAtItsSizeAndOnlyOnAnEnabledKnob)
{
    struct Case
    {
        int parentWidth;
        bool enabled;
        float fontHeight;   // 0: no editor
    };
    for (const auto& c : { Case { 1100, true, 12.0f }, Case { 2200, true, 24.0f }, Case { 825, true, 9.0f },
                           Case { 1100, false, 0.0f } })
    {
        KnobStage stage (KnobComponent::bigYellow, 146, 118, c.parentWidth);
        auto& knob = stage.knob;
        knob.setRange (0.0, 10.0);
        knob.setEnabled (c.enabled);
        const auto at = knob.valueTextRectLocal().getCentre();
        knob.mouseDoubleClick (mouseEvent (knob, at, at, juce::ModifierKeys(), 2));

        auto* editor = knob.getValueEditor();
        ASSERT_EQ (editor != nullptr, c.fontHeight > 0.0f) << c.parentWidth << (c.enabled ? "" : ", disabled");
        if (editor != nullptr)
            EXPECT_FLOAT_EQ (editor->getFont().getHeight(), c.fontHeight) << c.parentWidth;
    }
}

TEST (KnobMouse, DoubleClickResetsUnlessItsClicksDragged)
{
    struct Case
    {
        float moved;
        bool resets;
    };
    const Case cases[] = { { 3.0f, true }, { 4.0f, false } };

    for (const auto& c : cases)
    {
        KnobStage stage (KnobComponent::bigYellow);
        auto& knob = stage.knob;
        knob.setRange (0.0, 10.0);
        knob.setDoubleClickReturnValue (true, 5.0);
        knob.setValue (2.0, juce::dontSendNotification);

        // First click moves a little (3 px up counts nothing, 4 px do); the second one stays.
        const juce::Point<float> at { 73, 40 };
        ASSERT_FALSE (knob.valueTextRectLocal().contains (at));
        drag (knob, at, { { 0, -c.moved } });
        const double afterFirstClick = knob.getValue();
        drag (knob, at, {});
        knob.mouseDoubleClick (mouseEvent (knob, at, at, juce::ModifierKeys(), 2));

        EXPECT_DOUBLE_EQ (knob.getValue(), c.resets ? 5.0 : afterFirstClick) << c.moved << " px";
    }
}

TEST (KnobMouse, RightClickCallsTheHookAndNeverReachesTheSlider)
{
    for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        KnobStage stage (KnobComponent::bigYellow);
        auto& knob = stage.knob;
        knob.setRange (0.0, 10.0);
        knob.setValue (2.0, juce::dontSendNotification);
        int hooks = 0;
        knob.onRightClick = [&] { ++hooks; };

        const juce::Point<float> at { 73, 40 };
        knob.mouseDown (mouseEvent (knob, at, at, mods));
        EXPECT_FALSE (knob.isUserGestureActive());
        knob.mouseDrag (mouseEvent (knob, at.translated (0, -50), at, mods));
        knob.mouseUp (mouseEvent (knob, at.translated (0, -50), at, juce::ModifierKeys()));

        EXPECT_EQ (hooks, 1);
        EXPECT_DOUBLE_EQ (knob.getValue(), 2.0);
    }
}

//==============================================================================
// A knob bound to a real parameter of the processor, as the panels bind them.
struct BoundKnob
{
    struct Event
    {
        enum Kind
        {
            begin,
            value,
            end
        } kind;
    };

    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { events.push_back ({ Event::value }); }
        void parameterGestureChanged (int, bool starting) override
        {
            events.push_back ({ starting ? Event::begin : Event::end });
        }
        std::vector<Event> events;
    };

    explicit BoundKnob (const char* id) : stage (KnobComponent::bigYellow), parameter (processor.apvts.getParameter (id))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, id,
                                                                                              stage.knob);
        parameter->addListener (&recorder);
    }

    ~BoundKnob() { parameter->removeListener (&recorder); }

    LumoraProcessor processor;
    KnobStage stage;
    juce::RangedAudioParameter* parameter;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    Recorder recorder;
};

TEST (KnobHost, AutomationWaitsWhileTheUserHoldsTheKnob)
{
    BoundKnob bound ("inputTrim");
    auto& knob = bound.stage.knob;
    const juce::Point<float> at { 73, 40 };

    knob.mouseDown (mouseEvent (knob, at, at));
    knob.mouseDrag (mouseEvent (knob, at.translated (0, -25), at));
    const double held = knob.getValue();
    ASSERT_GT (held, 0.0);

    bound.parameter->setValueNotifyingHost (bound.parameter->convertTo0to1 (-20.0f));
    EXPECT_DOUBLE_EQ (knob.getValue(), held) << "automation moved a knob the user holds";

    knob.mouseUp (mouseEvent (knob, at.translated (0, -25), at, juce::ModifierKeys()));
    bound.parameter->setValueNotifyingHost (bound.parameter->convertTo0to1 (-10.0f));
    EXPECT_NEAR (knob.getValue(), -10.0, 1e-3);
}

TEST (KnobHost, EveryUserEditIsOneHostGesture)
{
    struct Edit
    {
        const char* name;
        std::function<void (BoundKnob&)> run;
        float startValue = 0.0f;
    };
    const juce::Point<float> at { 73, 40 };
    const Edit edits[] = {
        { "drag", [at] (BoundKnob& b) { drag (b.stage.knob, at, { { 0, -10 }, { 0, -10 }, { 5, -5 } }); } },
        { "wheel", [] (BoundKnob& b) { wheel (b.stage.knob, 0.2f); } },
        { "stepped wheel",
          [] (BoundKnob& b)
          {
              b.stage.knob.stepValues = { -12, 0, 12 };
              wheel (b.stage.knob, 0.2f);
          } },
        { "double-click reset", [at] (BoundKnob& b) { doubleClick (b.stage.knob, at); }, 6.0f },
        { "typed value", [] (BoundKnob& b) { typeIntoValueEditor (b.stage.knob, "7.5"); } },
        { "typed value with its parameter",
          [] (BoundKnob& b)
          {
              b.stage.knob.parameter = b.parameter;
              typeIntoValueEditor (b.stage.knob, "-7.5");
          } },
    };

    for (const auto& edit : edits)
    {
        BoundKnob bound ("inputTrim");
        bound.parameter->setValueNotifyingHost (bound.parameter->convertTo0to1 (edit.startValue));
        bound.recorder.events.clear();
        const float before = bound.parameter->getValue();
        edit.run (bound);
        EXPECT_NE (bound.parameter->getValue(), before) << edit.name << " changed nothing";

        // Gestures never nest, every change lies inside one, and exactly one carries changes.
        int depth = 0, gesturesWithChanges = 0;
        bool changedInThisGesture = false;
        for (const auto& event : bound.recorder.events)
        {
            if (event.kind == BoundKnob::Event::begin)
            {
                EXPECT_EQ (depth, 0) << edit.name << ": nested gesture";
                ++depth;
                changedInThisGesture = false;
            }
            else if (event.kind == BoundKnob::Event::end)
            {
                EXPECT_EQ (depth, 1) << edit.name << ": gesture ended twice";
                --depth;
                gesturesWithChanges += changedInThisGesture ? 1 : 0;
            }
            else
            {
                EXPECT_EQ (depth, 1) << edit.name << ": value written outside a gesture";
                changedInThisGesture = true;
            }
        }
        EXPECT_EQ (depth, 0) << edit.name << ": gesture left open";
        EXPECT_EQ (gesturesWithChanges, 1) << edit.name;
    }
}

} // namespace velkon
