// Snapshot entries of the small controls: LED buttons, cycle and flash buttons, the click combo
// box and slide toggles, each in the states a user meets.
#include "SnapshotEntries.h"

#include "ui/controls/ClickComboBox.h"
#include "ui/controls/CycleButton.h"
#include "ui/controls/FlashButton.h"
#include "ui/controls/LedTextButton.h"
#include "ui/controls/SlideToggle.h"

#include <BinaryData.h>

namespace velkon::snapshot
{
namespace
{
const juce::Colour kWindowBackground (0xff4e5dbd);
const juce::Colour kBarBackground (0xff161c38);

juce::Image resourceImage (const char* name)
{
    // A name that is not among the embedded resources gives a null image, not an error.
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

// One control filling a flat backdrop.
template <typename Control>
class Holder : public juce::Component
{
public:
    // The arguments after the background go straight to the control's constructor, so one template
    // serves controls that are built differently.
    template <typename... Args>
    explicit Holder (juce::Colour background, Args&&... args)
        : colour (background), control (std::forward<Args> (args)...)
    {
        addAndMakeVisible (control);
    }

    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    // The control takes the whole area, so the size given to the holder by render() is the size
    // the control is drawn at.
    void resized() override { control.setBounds (getLocalBounds()); }

    juce::Colour colour;
    Control control;
};

// Pins a button's hover or pressed look, which a snapshot cannot get from a real pointer.
void pinState (juce::Button& button, const juce::String& state)
{
    // Any state other than these three names leaves the button enabled and its hover or pressed
    // look untouched, so callers can pass "on", "flash" and the like without sorting them first.
    button.setEnabled (state != "disabled");
    if (state == "hover")
        button.setState (juce::Button::buttonOver);
    else if (state == "down")
        button.setState (juce::Button::buttonDown);
}

void addLedButtons (Registry& registry)
{
    struct Variant
    {
        const char* name;
        const char* label;
        const char* offImage;
        const char* onImage;
        float ratio;
        juce::Point<int> size;
    };
    // The raised LED at its full size, and the two flat ones of the EQ and mic/line panels.
    static const Variant variants[] = {
        { "raised", "Mic In", "red_button_led_off_png", "red_button_led_on_png", 1.0f, { 120, 36 } },
        { "eqIn", "Eq In", "red_button_led_off_png", "red_button_led_on_png", 0.743f, { 96, 30 } },
        { "stereoLink", "Stereo Link", "green_led_off_png", "green_led_on_png", 0.761f, { 120, 30 } },
    };
    static const char* const states[] = { "off", "on", "hover", "down", "disabled" };

    // Each variant is paired with each state, giving names such as "ledButton.eqIn.hover". The
    // factories run after this function has returned: v may be captured by reference because the
    // table is static, while state is a loop variable and has to be copied.
    for (const auto& v : variants)
        for (const juce::String state : states)
            registry.add (juce::String ("ledButton.") + v.name + "." + state, v.size, [&v, state] (Stage& stage)
            {
                auto holder = std::make_unique<Holder<LedTextButton>> (kWindowBackground, v.label);
                auto& button = holder->control;
                button.setImages (resourceImage (v.offImage), resourceImage (v.onImage));
                // The ratio also decides the label size below: the two flat variants get 12 x
                // scale within 9..24, so 18 at 1.5, and at 1.0 labelFontSize is left as the button
                // has it.
                button.ledSizeRatio = v.ratio;
                // The EQ panel sizes the flat LEDs' labels itself; the raised one sizes its own.
                if (v.ratio < 0.999f)
                    button.labelFontSize = juce::jlimit (9.0f, 24.0f, 12.0f * stage.scale());
                // The "down" entry is pressed and toggled on at the same time; hover and disabled
                // are shown on the off side.
                button.setToggleState (state == "on" || state == "down", juce::dontSendNotification);
                pinState (button, state);
                return holder;
            });
}

void addTextButtons (Registry& registry)
{
    static const char* const states[] = { "off", "hover", "disabled" };
    for (const juce::String state : states)
    {
        // The top bar's oversampling button and the bottom bar's analyser option button.
        registry.add ("cycleButton." + state, { 56, 28 }, [state] (Stage&)
        {
            auto holder = std::make_unique<Holder<CycleButton>> (kBarBackground, "2x");
            // CustomLookAndFeel::scaledFontHeight reads this as the unscaled height, so 14 becomes
            // 21 at scale 1.5.
            holder->control.getProperties().set ("fontHeightOverride", 14);
            pinState (holder->control, state);
            return holder;
        });
        registry.add ("cycleButton.analyser." + state, { 60, 24 }, [state] (Stage&)
        {
            auto holder = std::make_unique<Holder<CycleButton>> (kBarBackground, "4096");
            auto& button = holder->control;
            button.getProperties().set ("fontHeightOverride", 14);
            // Selects the slide-toggle style in CustomLookAndFeel::drawButtonBackground. That
            // style tints its ground and outline with textColourOffId, so the text colour set
            // below colours more than the text.
            button.getProperties().set ("slideToggleButton", true);
            button.setColour (juce::TextButton::buttonColourId, kBarBackground);
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff4fc3f7));
            button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff4fc3f7));
            pinState (button, state);
            return holder;
        });
    }

    static const char* const flashStates[] = { "off", "flash", "midDecay", "hover", "disabled" };
    for (const juce::String state : flashStates)
        registry.add ("flashButton." + state, { 44, 28 }, [state] (Stage&)
        {
            auto holder = std::make_unique<Holder<FlashButton>> (kBarBackground, "A > B");
            auto& button = holder->control;
            button.getProperties().set ("fontHeightOverride", 14);
            if (state == "flash" || state == "midDecay")
            {
                button.flash();
                // The decay is stepped by hand, ten ticks for midDecay and none for flash, so the
                // picture does not depend on elapsed time. The call goes through juce::Timer,
                // where timerCallback is public whatever access the button gives its override.
                juce::Timer& timer = button;
                for (int tick = 0; tick < (state == "midDecay" ? 10 : 0); ++tick)
                    timer.timerCallback();
            }
            pinState (button, state);
            return holder;
        });
}

void addClickComboBoxes (Registry& registry)
{
    // The enabled box is the entry without a suffix.
    for (const bool enabled : { true, false })
        registry.add (enabled ? "clickComboBox" : "clickComboBox.disabled", { 196, 28 }, [enabled] (Stage&)
        {
            // Dressed as the top bar's preset box.
            auto holder = std::make_unique<Holder<ClickComboBox>> (kBarBackground);
            auto& box = holder->control;
            // The items are numbered from 1, because ComboBox keeps id 0 for "nothing selected";
            // id 2 below is therefore "Warm Vocal Chain".
            box.addItemList ({ "Factory Default", "Warm Vocal Chain" }, 1);
            box.setSelectedId (2, juce::dontSendNotification);
            box.setColour (juce::ComboBox::backgroundColourId, kBarBackground);
            box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x664fc3f7));
            box.getProperties().set ("fontHeightOverride", 14);
            box.setEnabled (enabled);
            return holder;
        });
}

void addSlideToggles (Registry& registry)
{
    // position counts segments from 0 and may lie between two of them: with three segments 2.0 is
    // the last one and 1.5 is halfway from the second to the third.
    struct State
    {
        const char* name;
        int segments;
        float position;
        bool enabled, visuallyDisabled;
    };
    static const State states[] = {
        { "ab.a", 2, 0.0f, true, false },           { "ab.b", 2, 1.0f, true, false },
        { "ab.sliding", 2, 0.4816f, true, false },  { "ab.disabled", 2, 0.0f, false, false },
        { "dbScale.12dB", 3, 2.0f, true, false },   { "dbScale.sliding", 3, 1.5f, true, false },
        { "dbScale.muted", 3, 1.0f, true, true },   { "four.3", 4, 3.0f, true, false },
    };

    // The top bar's two-segment toggles, the analyser's dB scale, and four segments.
    static const int widths[] = { 56, 126, 160 };
    // widths starts at two segments: 2 picks 56, 3 picks 126 and 4 picks 160, so a state with
    // another segment count needs another width. The factory keeps a reference to st, which stays
    // valid because states is static.
    for (const auto& st : states)
        registry.add (juce::String ("slideToggle.") + st.name, { widths[st.segments - 2], 28 }, [&st] (Stage& stage)
        {
            auto holder = std::make_unique<Holder<SlideToggle>> (kBarBackground);
            auto& toggle = holder->control;
            toggle.numSegments = st.segments;
            // Two-segment toggles skip both branches and keep the labels and colours the control
            // starts with.
            if (st.segments == 3)
            {
                // Both label lists fill four places; with three segments the last is left blank.
                toggle.labels = { "3dB", "6dB", "12dB", "" };
                toggle.segmentColours[0] = juce::Colour (0xff4caf50);
                toggle.segmentColours[1] = juce::Colour (0xff4fc3f7);
                toggle.segmentColours[2] = juce::Colour (0xfffdd835);
                toggle.textColour = juce::Colour (0xfff0f0f0);
            }
            else if (st.segments == 4)
            {
                toggle.labels = { "Std", "Mic", "Line", "v1.0" };
            }
            toggle.position = st.position;
            // Rounding up gives a sliding state the next segment as its target: 0.4816 heads for 1
            // and 1.5 for 2, while a resting 2.0 stays at 2.
            toggle.targetPosition = juce::roundToInt (std::ceil (st.position));
            toggle.typeface = stage.lookAndFeel().playTypeface;
            // The toggle is handed its final height instead of a base to be scaled: 14 x scale
            // within 9..28, so 21 at 1.5 and 28 from 2.0 upwards.
            toggle.fontHeight = juce::jlimit (9.0f, 28.0f, 14.0f * stage.scale());
            toggle.setEnabled (st.enabled);
            // Kept apart from setEnabled(): "dbScale.muted" sets this on a control that is still
            // enabled, and "ab.disabled" does the reverse.
            toggle.getProperties().set ("visuallyDisabled", st.visuallyDisabled);
            return holder;
        });
}

} // namespace

// Entries are appended in this order, and entries() lists them in the same order.
void addToggleControlSnapshots (Registry& registry)
{
    addLedButtons (registry);
    addTextButtons (registry);
    addClickComboBoxes (registry);
    addSlideToggles (registry);
}

} // namespace velkon::snapshot
