#include "EQPanel.h"

#include "../../processor/PluginProcessor.h"

namespace velkon
{

EQPanel::EQPanel (LumoraProcessor& p) : processor (p)
{
}

EQPanel::~EQPanel() = default;

bool EQPanel::isStereoLinked() const
{
    const auto* link = processor.apvts.getRawParameterValue ("stereoLink");
    return link == nullptr || link->load() > 0.5f;
}

void EQPanel::setActiveEqChannel (int channel)
{
    if (processor.apvts.getParameter ("stereoLink") == nullptr || isStereoLinked())
        return;
    const int next = channel > 0 ? 1 : 0;
    if (next == activeChannel)
        return;
    activeChannel = next;
    if (onActiveChannelChanged != nullptr)
        onActiveChannelChanged (activeChannel);
}

void EQPanel::setMonoMode (bool mono)
{
    monoMode = mono;
}

void EQPanel::setCompactControlsOnly (bool compact)
{
    if (compact == compactControlsOnly)
        return;
    compactControlsOnly = compact;
    resized();
    repaint();
}

void EQPanel::refreshEqGainBypassUI()
{
}

void EQPanel::registerHelpTargets (HelpTargetMap&)
{
}

} // namespace velkon
