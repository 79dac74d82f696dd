#pragma once

#include "ProcessorTestUtils.h"
#include "UiTestSupport.h"

#include "ui/controls/CustomLookAndFeel.h"
#include "ui/controls/KnobComponent.h"

#include <memory>

namespace paneltest
{
using velkon::LumoraProcessor;

// One panel of the editor on its own, at (0, 0) of a top-level parent as wide as the panel, so
// the panel and its controls take their scale from that width as they do in the editor.
template <typename Panel>
struct PanelStage
{
    explicit PanelStage (int width, int height)
    {
        top.setLookAndFeel (&lookAndFeel);
        top.setSize (width, height);
        panel = std::make_unique<Panel> (processor);
        top.addAndMakeVisible (*panel);
        panel->setBounds (0, 0, width, height);
    }

    ~PanelStage()
    {
        panel.reset();
        top.setLookAndFeel (nullptr);
    }

    void resize (int width, int height)
    {
        top.setSize (width, height);
        panel->setBounds (0, 0, width, height);
    }

    // The panel's own painting, without its children.
    juce::Image paintPanelOnly()
    {
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (image);
        panel->paint (g);
        return image;
    }

    LumoraProcessor processor;
    velkon::CustomLookAndFeel lookAndFeel;
    juce::Component top;
    std::unique_ptr<Panel> panel;
};

inline juce::Time nextEventTime()
{
    // The slider drops wheel events that repeat the previous event's time.
    static juce::int64 ms = 2'000'000;
    return juce::Time (ms += 100);
}

inline juce::MouseEvent knobEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> down,
                                   juce::ModifierKeys mods = uitest::leftButton)
{
    const auto time = nextEventTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, down,
                             time, 1, position != down);
}

inline void wheelNotches (velkon::KnobComponent& knob, int notches)
{
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    for (int i = 0; i < std::abs (notches); ++i)
        knob.mouseWheelMove (knobEvent (knob, centre, centre, juce::ModifierKeys()),
                             uitest::wheelStep (notches > 0 ? 0.2f : -0.2f));
}

inline void typeValue (velkon::KnobComponent& knob, const juce::String& text)
{
    knob.openValueEditor();
    auto* editor = knob.getValueEditor();
    if (editor == nullptr)
        return;
    editor->insertTextAtCaret (text);
    drainPostedCalls();
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    drainPostedCalls();
}

// Records the host gestures of one parameter.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    explicit GestureRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureRecorder() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

} // namespace paneltest
