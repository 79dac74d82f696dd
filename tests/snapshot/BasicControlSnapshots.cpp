// Snapshot entries of the look-and-feel's own widgets and the drawing helpers: the four text-button
// styles, the combo box, the tick arc around a plain rotary slider, downscaled LED art and a
// help text block.
#include "SnapshotEntries.h"

#include "ui/controls/GraphicsUtils.h"
#include "ui/controls/HelpTexts.h"
#include "ui/controls/PanelHelpers.h"

#include <BinaryData.h>

namespace velkon::snapshot
{
namespace
{
// Registers small scenes that each show one control or drawing helper in a fixed state. An entry
// is a name, a size and a factory, and the factory builds a fresh component, so no entry inherits
// the state of another. The scenes fill their own background before they draw anything else.
// Several factories keep references to rows of a table, which is why those tables are static: they
// must outlive the function that registers them.
const juce::Colour kWindowBackground (0xff4e5dbd);

// Paints a flat background under its children.
class Backdrop : public juce::Component
{
public:
    explicit Backdrop (juce::Colour colourToUse) : colour (colourToUse) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }

private:
    juce::Colour colour;
};

// Holds one control filling the backdrop.
template <typename Control>
class Holder : public Backdrop
{
public:
    // addAndMakeVisible only links the control and takes no ownership. As a member of the derived
    // class it is destroyed before the component base, so it can still unlink itself from a living
    // parent.
    Holder() : Backdrop (kWindowBackground) { addAndMakeVisible (control); }
    void resized() override { control.setBounds (getLocalBounds()); }
    Control control;
};

// A text button drawn as if the mouse were over it or pressing it.
class PinnedButton : public juce::TextButton
{
public:
    bool hover = false, down = false;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool isDown) override
    {
        // The flags are ORed with the real mouse state, so they can add a highlight or a press but
        // never take one away, and the picture needs no mouse events.
        TextButton::paintButton (g, highlighted || hover, isDown || down);
    }
};

// The analyser buttons of the bottom bar: the slide-toggle style with their own colours.
void asAnalyserButton (juce::TextButton& button)
{
    button.getProperties().set ("fontHeightOverride", 14);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff161c38));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff4fc3f7));
    // withAlpha replaces the opaque alpha of the literal, so the off text is drawn half
    // transparent over the button colour.
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0).withAlpha (0.5f));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff4fc3f7));
}

void addButtons (Registry& registry)
{
    // A row of the button table. A null property or a null setup means that the step is skipped,
    // which leaves the button in its plain style.
    struct Style
    {
        const char* name;
        const char* property;
        const char* text;
        juce::Point<int> size;
        void (*setup) (juce::TextButton&);
    };
    static const Style styles[] = {
        { "default", nullptr, "Settings", { 100, 28 }, nullptr },
        { "noBorder", "noBorder", "\xe2\x96\xb2  EQ Curve", { 360, 24 }, nullptr },
        { "vintage", "vintageButton", "Polarity", { 90, 28 }, nullptr },
        { "slideToggle", "slideToggleButton", "FFT", { 64, 24 }, asAnalyserButton },
    };
    static const char* const states[] = { "off", "on", "hover", "disabled" };

    for (const auto& style : styles)
    {
        // The loop variable is a juce::String, not a char pointer, so the comparisons below
        // compare text, and each factory captures its own copy. Four styles times four states give
        // 16 entries, with names such as "button.vintage.hover".
        for (const juce::String state : states)
        {
            registry.add (juce::String ("button.") + style.name + "." + state, style.size, [&style, state] (Stage&)
            {
                auto holder = std::make_unique<Holder<PinnedButton>>();
                auto& button = holder->control;
                // One of the labels holds UTF-8 bytes outside ASCII, which the plain juce::String
                // constructor is not meant for, so the text is decoded explicitly.
                button.setButtonText (juce::String::fromUTF8 (style.text));
                if (style.property != nullptr)
                    button.getProperties().set (style.property, true);
                if (style.setup != nullptr)
                    style.setup (button);
                button.setToggleState (state == "on", juce::dontSendNotification);
                button.hover = state == "hover";
                button.setEnabled (state != "disabled");
                return holder;
            });
        }
    }
}

void addComboBoxes (Registry& registry)
{
    for (const bool override14 : { false, true })
    {
        // The two entries differ only in the font property, so a difference between their pictures
        // comes from that override.
        registry.add (override14 ? "combobox.font14" : "combobox", { 160, 26 }, [override14] (Stage&)
        {
            auto holder = std::make_unique<Holder<juce::ComboBox>>();
            auto& box = holder->control;
            box.addItemList ({ "Mic", "Line" }, 1);
            // Item ids count up from the 1 given to addItemList, so id 1 is "Mic". Id 0 cannot be
            // used for an item, because a ComboBox takes it as nothing selected.
            box.setSelectedId (1, juce::dontSendNotification);
            if (override14)
                box.getProperties().set ("fontHeightOverride", 14);
            return holder;
        });
    }
}

// A plain rotary slider with the tick arc that a panel draws around its knobs.
class TickArcScene : public Backdrop
{
public:
    TickArcScene (double proportion, bool x3Active) : Backdrop (kWindowBackground)
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The angles are radians, clockwise from the top: 220 degrees to 500 degrees, a sweep of
        // 280 that leaves a gap of 80 at the bottom. Half way is 360 degrees, so a centred value
        // points straight up. The final true stops the knob at its ends.
        knob.setRotaryParameters (3.8397243f, 8.7266464f, true);
        knob.setRange (-18.0, 18.0, 0.01);
        knob.setNumDecimalPlacesToDisplay (1);
        knob.setTextValueSuffix (" dB");
        // The range must be set before this line, because the proportion is mapped through it: 0.5
        // gives 0 dB, and 0.5625 gives -18 + 0.5625 * 36 = 2.25 dB.
        knob.setValue (knob.proportionOfLengthToValue (proportion), juce::dontSendNotification);
        knob.getProperties().set ("x3ValueActive", x3Active);
        addAndMakeVisible (knob);
    }

    void resized() override
    {
        // Positions are written for a window 1100 wide and scaled from there. At a width of 1650
        // the scale is 1.5, and the knob becomes 135 pixels wide.
        const float s = scale();
        knob.setBounds (juce::roundToInt (10 * s), juce::roundToInt (6 * s), juce::roundToInt (90 * s),
                        juce::roundToInt (90 * s));
    }

    void paint (juce::Graphics& g) override
    {
        Backdrop::paint (g);
        // The arc belongs to the parent's painting, which JUCE runs before it paints the child
        // knob, so the knob lies on top where the two overlap. It has to follow the background
        // fill, which would otherwise cover it.
        drawTickArcForKnob (g, knob, 9, scale());
    }

private:
    // Measures the outermost component, not this scene. A component without a parent is its own
    // top level, so a scene 110 wide and not yet placed in the window would get 0.1; it must be
    // inside the window before it is laid out.
    float scale() const
    {
        const auto* top = getTopLevelComponent();
        return top != nullptr ? (float) top->getWidth() / 1100.0f : 1.0f;
    }

    juce::Slider knob;
};

void addTickArcs (Registry& registry)
{
    struct State
    {
        const char* name;
        double proportion;
        bool x3;
    };
    static const State states[] = {
        { "p000", 0.0, false }, { "p050", 0.5, false }, { "p100", 1.0, false }, { "x3Active", 0.5625, true }
    };

    for (const auto& state : states)
        registry.add (juce::String ("tickArc.") + state.name, { 110, 118 },
                      [&state] (Stage&) { return std::make_unique<TickArcScene> (state.proportion, state.x3); });
}

// The eight meter LEDs at three sizes, through the high-quality downscale.
class LedArtScene : public Backdrop
{
public:
    LedArtScene() : Backdrop (juce::Colour (0xff1a1f2a))
    {
        for (const char* name : { "led_meter_cyan_off_png", "led_meter_green_off_png", "led_meter_yellow_off_png",
                                  "led_meter_red_off_png", "led_meter_cyan_on_png", "led_meter_green_on_png",
                                  "led_meter_yellow_on_png", "led_meter_red_on_png" })
        {
            int size = 0;
            const char* data = BinaryData::getNamedResource (name, size);
            // A name that is not found still adds an empty image, so the LEDs after it keep their
            // columns.
            images.push_back (data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image());
        }
    }

    void paint (juce::Graphics& g) override
    {
        Backdrop::paint (g);
        // This scene scales from its own width, so its coordinates are in units of the registered
        // 260 by 74.
        const float s = (float) getWidth() / 260.0f;
        float y = 6.0f;
        for (const float d : { 10.0f, 16.0f, 24.0f })
        {
            for (size_t i = 0; i < images.size(); ++i)
                drawImageDownscaled (g, images[i], juce::Rectangle<float> (6.0f + (float) i * 31.0f, y, d, d) * s);
            // The rows start at 6, 22 and 44, and the last step ends at 74, the height of the
            // entry. The last column starts at 6 + 7 * 31 = 223, so even the largest LED ends at
            // 247 and fits into 260.
            y += d + 6.0f;
        }
    }

private:
    std::vector<juce::Image> images;
};

// A help text as the overlay shows it: dark band, warnings in bold orange-red.
class HelpTextScene : public Backdrop
{
public:
    HelpTextScene (juce::String helpKey, bool japaneseText)
        : Backdrop (kWindowBackground), key (std::move (helpKey)), japanese (japaneseText)
    {
    }

    void paint (juce::Graphics& g) override
    {
        Backdrop::paint (g);
        const float s = (float) getTopLevelComponent()->getWidth() / 1100.0f;
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.fillAll();
        g.setColour (juce::Colour (0xff5c5f6d));
        g.drawHorizontalLine (0, 0.0f, (float) getWidth());

        // The typefaces come from the look-and-feel in force, so this scene has to be painted
        // under a CustomLookAndFeel.
        auto* lookAndFeel = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
        const auto font = CustomLookAndFeel::makeFont (japanese ? lookAndFeel->japaneseTypeface
                                                                : lookAndFeel->playTypeface,
                                                       14.0f * s);
        const auto& text = HelpTexts::get().at (key);
        // One text holds both languages, English first, parted by the first blank line. Without a
        // blank line the English side gets the whole text and the Japanese side is empty.
        auto rest = japanese ? text.fromFirstOccurrenceOf ("\n\n", false, false)
                             : text.upToFirstOccurrenceOf ("\n\n", false, false);
        std::vector<StyledRun> runs;
        // Cuts the text into white and warning runs. For "a {warn}b{/warn} c", open is 2 and close
        // is 9, so the runs are "a ", "b" and " c". The 6 and 7 below are the lengths of the two
        // tags. Each opening tag needs its closing tag after it, and tags must not nest.
        while (rest.isNotEmpty())
        {
            const int open = rest.indexOf ("{warn}");
            if (open < 0)
            {
                runs.push_back ({ rest, font, juce::Colours::white });
                break;
            }
            // A text that starts with a warning, or has two in a row, would otherwise add an empty
            // run.
            if (open > 0)
                runs.push_back ({ rest.substring (0, open), font, juce::Colours::white });
            const int close = rest.indexOf ("{/warn}");
            runs.push_back ({ rest.substring (open + 6, close), font, juce::Colours::orangered, true });
            rest = rest.substring (close + 7);
        }

        // Rounded to whole pixels, so the text starts on a pixel edge at any scale. At scale 1 an
        // entry 600 wide leaves 568 for the lines.
        const float padX = (float) juce::roundToInt (16.0f * s), padY = (float) juce::roundToInt (8.0f * s);
        WrappedText layout;
        layout.layout (runs, (float) getWidth() - 2.0f * padX, 6.0f * s);
        layout.draw (g, { padX, padY });
    }

private:
    juce::String key;
    bool japanese;
};
} // namespace

void addBasicControlSnapshots (Registry& registry)
{
    addButtons (registry);
    addComboBoxes (registry);
    addTickArcs (registry);
    registry.add ("ledArt", { 260, 74 }, [] (Stage&) { return std::make_unique<LedArtScene>(); });
    // The keys are string literals, which live as long as the program, so a factory can safely
    // capture the bare pointer.
    for (const char* key : { "lecf", "inputTrim" })
        for (const bool japanese : { false, true })
            registry.add (juce::String ("helpText.") + key + (japanese ? ".ja" : ".en"), { 600, 110 },
                          [key, japanese] (Stage&) { return std::make_unique<HelpTextScene> (key, japanese); });
}

} // namespace velkon::snapshot
