#include "MicLinePanel.h"

#include "../../processor/PluginProcessor.h"

namespace velkon
{

MicLinePanel::MicLinePanel (LumoraProcessor& p) : processor (p)
{
}

MicLinePanel::~MicLinePanel() = default;

void MicLinePanel::setMonoMode (bool mono)
{
    monoMode = mono;
    refreshNlMuteUI();
}

void MicLinePanel::refreshCutMuteUI()
{
    const bool linked = getStereoLinked == nullptr || getStereoLinked();
    cutChannel = (! linked && getActiveEqChannel != nullptr && getActiveEqChannel() > 0) ? 1 : 0;
}

void MicLinePanel::refreshNlMuteUI()
{
    repaint();
}

void MicLinePanel::updateMeasurementButtons()
{
    const int target = processor.measTarget;
    measurementProgress = target <= 0 ? 0.0f
                                      : juce::jlimit (0.0f, 1.0f, (float) processor.measCount.load() / (float) target);
}

void MicLinePanel::registerHelpTargets (HelpTargetMap&)
{
}

} // namespace velkon
