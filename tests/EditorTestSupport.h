#pragma once

#include "UiTestSupport.h"

#include "processor/PluginProcessor.h"
#include "ui/editor/LumoraEditor.h"

#include <memory>

namespace editortest
{
using velkon::LumoraEditor;
using velkon::LumoraProcessor;

struct Layout
{
    int percent = 100;
    bool curve = false;
    bool knobs = true;
};

// A processor with its editor, opened with the given stored layout. The editor's own timer is
// stopped: tests step the poll with tick() so every count is exact.
struct EditorFixture
{
    explicit EditorFixture (Layout layout = {})
    {
        processor.uiScalePercent.store (layout.percent);
        processor.uiEqCurveExpanded.store (layout.curve);
        processor.uiEqKnobVisible.store (layout.knobs);
        processor.uiHelpMode.store (false);
        processor.uiLanguageJa.store (false);
        processor.uiFftEnabled.store (true);
        processor.uiPeakMode.store (false);
        editor = std::make_unique<LumoraEditor> (processor);
        editor->stopTimer();
    }

    ~EditorFixture()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    LumoraProcessor processor;
    std::unique_ptr<LumoraEditor> editor;
};

inline juce::Rectangle<int> boundsIn (const juce::Component& parent, const juce::Component& c)
{
    return parent.getLocalArea (c.getParentComponent(), c.getBounds());
}

} // namespace editortest
