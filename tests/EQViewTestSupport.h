#pragma once

#include "ProcessorTestUtils.h"
#include "UiTestSupport.h"

#include "ui/controls/PanelHelpers.h"
#include "ui/editor/EQFreqView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace eqviewtest
{
using velkon::EQFreqView;
using velkon::LumoraProcessor;

// A processor and its EQ response view inside a top-level parent of the given width (the window
// width the hit radius follows). The view's clock and pointer are the fixture's `time` and
// `pointer`; the view is as big as its parent unless given its own size.
struct ViewStage
{
    explicit ViewStage (int width = 1100, int height = 400)
    {
        top.setSize (width, height);
        view = std::make_unique<EQFreqView> (processor);
        view->clock = [this] { return time; };
        view->pointerPosition = [this] { return pointer; };
        top.addAndMakeVisible (*view);
        view->setBounds (0, 0, width, height);
        processor.onAsyncRefresh = [this] { view->triggerAsyncUpdate(); };
        // The processor learns its message thread from its first poll; from then on parameter
        // changes design the equaliser at once.
        settle();
        set ("stepFreq", 0.0f);
        set ("stepGain", 0.0f);
        settle();
    }

    ~ViewStage()
    {
        processor.onAsyncRefresh = nullptr;
        view.reset();
    }

    void set (const char* id, float value) { lumora_test::setParam (processor, id, value); }
    float get (const char* id) const { return velkon::uiParamValue (processor.apvts, id); }

    // Runs the message thread until the processor's deferred work is done (its work poller designs
    // the equaliser; an engine load ends in work of its own) and the view has drawn its curves
    // from it. The load is read first: a finished load has handed its work on by then.
    void settle()
    {
        ASSERT_TRUE (drainPostedCalls());
        ASSERT_TRUE (pumpUntil ([this] {
            return ! processor.engineLoadOutstanding() && processor.pendingWork.load() == 0 && ! view->isUpdatePending();
        }));
    }

    juce::Image render() { return view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f); }

    juce::Point<float> node (int target) const
    {
        const auto l = view->makeLayout();
        return { l.x (view->bandFreqHz (target)), l.y (view->bandNodeDb (target)) };
    }

    // Ticks the view's 60 Hz timer by hand, `ms` apart, until `until` (the clock included).
    void tickUntil (double until, double ms = 10.0)
    {
        while (time + ms <= until + 1e-9)
        {
            time += ms;
            view->timerCallback();
        }
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = uitest::leftButton, int clicks = 1)
    {
        view->mouseDown (uitest::mouseAt (*view, at, mods, at, clicks));
    }

    void dragTo (juce::Point<float> from, juce::Point<float> to)
    {
        view->mouseDrag (uitest::mouseAt (*view, to, uitest::leftButton, from));
    }

    void release (juce::Point<float> from, juce::Point<float> to)
    {
        view->mouseUp (uitest::mouseAt (*view, to, juce::ModifierKeys(), from));
    }

    LumoraProcessor processor;
    juce::Component top;
    std::unique_ptr<EQFreqView> view;
    double time = 10000.0;
    juce::Point<float> pointer { -100.0f, -100.0f };
};

} // namespace eqviewtest
