#pragma once

#include "HelpTargets.h"

#include <functional>

namespace velkon
{
class LumoraProcessor;

// The preamp section between the trim row and the EQ knob panel. It keeps the mono state and the
// measurement progress the editor's timer reads; its controls come with the panel's own work.
class MicLinePanel : public juce::Component
{
public:
    explicit MicLinePanel (LumoraProcessor&);
    ~MicLinePanel() override;

    std::function<void()> onCutMuteChanged;
    std::function<int()> getActiveEqChannel;
    std::function<bool()> getStereoLinked;

    void setMonoMode (bool mono);
    void refreshCutMuteUI();
    void refreshNlMuteUI();
    void updateMeasurementButtons();
    void registerHelpTargets (HelpTargetMap& targets);

    bool isMonoMode() const noexcept { return monoMode; }
    // The edited EQ channel whose cut mutes are shown, as last asked of the editor.
    int getCutChannel() const noexcept { return cutChannel; }
    // Progress of a running level measurement, 0..1.
    float getMeasurementProgress() const noexcept { return measurementProgress; }

private:
    LumoraProcessor& processor;
    bool monoMode = false;
    int cutChannel = 0;
    float measurementProgress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicLinePanel)
};

} // namespace velkon
