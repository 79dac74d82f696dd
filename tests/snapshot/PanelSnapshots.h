#pragma once

#include "processor/PluginProcessor.h"
#include "ui/editor/ChromeImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velkon::snapshot
{

// A panel of the editor over the faceplate it sits on in the window, filling the entry.
template <typename Panel>
class PanelScene : public juce::Component
{
public:
    // `prepare` runs once the panel has its size, as the editor's first layout would.
    PanelScene (std::unique_ptr<Panel> p, std::function<void (Panel&)> prepareAfterLayout)
        : panel (std::move (p)), prepare (std::move (prepareAfterLayout))
    {
        addAndMakeVisible (*panel);
    }

    void resized() override
    {
        panel->setBounds (getLocalBounds());
        if (prepare != nullptr)
            std::exchange (prepare, nullptr) (*panel);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff3d4a9e));
        overlayBlueVintageTextureSpanning (g, *this, getLocalBounds().toFloat(), 1.0f);
    }

    Panel& get() { return *panel; }

private:
    std::unique_ptr<Panel> panel;
    std::function<void (Panel&)> prepare;
};

inline void setParameter (LumoraProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

} // namespace velkon::snapshot
