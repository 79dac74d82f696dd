// Snapshot entries of the drag value box: off, at several values, muted, disabled and with its
// value editor open.
#include "SnapshotEntries.h"

#include "ui/controls/DragValue.h"

namespace velkon::snapshot
{
namespace
{
// Shows one drag box bound to a live parameter of the stage's processor. The constructor writes
// the value into the parameter before it creates the box, then applies the look that belongs to
// the state. Opening the editor is only noted there and happens in the layout step, once the box
// has a size.
const juce::Colour kBarBackground (0xff161c38);

// The bottom bar's low-end clean filter box, bound to its real parameter.
class DragValueScene : public juce::Component
{
public:
    DragValueScene (Stage& stage, float realValue, const juce::String& state)
    {
        auto& parameter = *stage.processor().apvts.getParameter ("lecfFreq");
        // The host call takes a value from 0 to 1, so the real value is converted first.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
        box = std::make_unique<DragValue> (parameter, "LECF", juce::Colour (0xff4caf50), 1);
        box->typeface = stage.lookAndFeel().playTypeface;
        // Kept between 9 and 28: a scale of 0.5 gives 7, which is raised to 9, and 2.5 gives 35,
        // which is cut to 28.
        box->fontSize = juce::jlimit (9.0f, 28.0f, 14.0f * stage.scale());
        box->setEnabled (state != "disabled");
        box->getProperties().set ("visuallyDisabled", state == "muted");
        addAndMakeVisible (*box);
        editing = state == "editing";
    }

    void paint (juce::Graphics& g) override { g.fillAll (kBarBackground); }

    void resized() override
    {
        box->setBounds (getLocalBounds());
        if (editing)
            box->openValueEditor();
    }

private:
    std::unique_ptr<DragValue> box;
    bool editing = false;
};

} // namespace

void addDragValueSnapshots (Registry& registry)
{
    struct State
    {
        const char* name;
        float value;
    };
    // Only "muted", "disabled" and "editing" are tested by name; the rest differ by value alone.
    static const State states[] = { { "off", 0.0f },       { "low", 1.5f },   { "half", 5.0f },
                                    { "full", 10.0f },     { "muted", 5.0f }, { "disabled", 5.0f },
                                    { "editing", 3.2f } };

    for (const auto& st : states)
        registry.add (juce::String ("dragValue.") + st.name, { 84, 28 }, [&st] (Stage& stage)
                      { return std::make_unique<DragValueScene> (stage, st.value, st.name); });
}

} // namespace velkon::snapshot
