#pragma once

#include "HelpTargets.h"

#include <functional>

namespace velkon
{
class LumoraProcessor;

// The EQ knob panel. It keeps the edited EQ channel, the mono state and its layout (full, or
// the compact row of buttons); its knobs and buttons come with the panel's own work.
class EQPanel : public juce::Component
{
public:
    explicit EQPanel (LumoraProcessor&);
    ~EQPanel() override;

    std::function<void (int channel)> onActiveChannelChanged;
    std::function<void()> onBypassChanged;

    // The EQ channel being edited: 0 (A: left or mid) or 1 (B: right or side); 0 while linked.
    int activeChannel = 0;

    // "stereoLink" above 0.5; a missing parameter counts as linked.
    bool isStereoLinked() const;
    // Selects channel B for channel > 0, else A; only while the channels are not linked.
    void setActiveEqChannel (int channel);
    void setMonoMode (bool mono);
    void setCompactControlsOnly (bool compact);
    void refreshEqGainBypassUI();
    void registerHelpTargets (HelpTargetMap& targets);

    bool isMonoMode() const noexcept { return monoMode; }
    bool isCompactControlsOnly() const noexcept { return compactControlsOnly; }

private:
    LumoraProcessor& processor;
    bool monoMode = false, compactControlsOnly = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanel)
};

} // namespace velkon
