#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkon
{

// The editor's scale as a control sees it: its top-level component's width over the 1100-unit
// design width, clamped to 0.75..2. A control standing alone (no parent) draws at 1.
inline float controlScaleOf (const juce::Component& c)
{
    if (c.getParentComponent() == nullptr)
        return 1.0f;
    const auto* top = c.getTopLevelComponent();
    return juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / 1100.0f);
}

// Physical pixels per pixel where `c` paints in its window: what a paint finds in
// getPhysicalPixelScaleFactor. Component::getApproximateScaleFactorForComponent leaves out the
// window's own scale (a display scaled by 2), so art made ahead at its scale would not be the
// art the paint asks for.
inline float physicalPixelScaleOf (const juce::Component& c)
{
    const auto* peer = c.getPeer();
    return juce::Component::getApproximateScaleFactorForComponent (&c) * juce::Desktop::getInstance().getGlobalScaleFactor()
           * (peer != nullptr ? (float) peer->getPlatformScaleFactor() : 1.0f);
}

} // namespace velkon
