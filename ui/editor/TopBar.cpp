#include "TopBar.h"

#include "../../processor/PluginProcessor.h"

namespace velkon
{

namespace
{
constexpr int userDefaultId = 1000, factoryDefaultId = 1;
}

TopBar::TopBar (LumoraProcessor& p) : processor (p)
{
    presetBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff161c38));
    presetBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x664fc3f7));
    presetBox.getProperties().set ("fontHeightOverride", 14);
    presetBox.onClick = [this] {
        if (onPresetBoxClicked != nullptr)
            onPresetBoxClicked();
    };
    addAndMakeVisible (presetBox);

    settingsButton.setButtonText ({});
    settingsButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5565ce));
    settingsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xfff6d516));
    settingsButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
    settingsButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
    settingsButton.onClick = [this] {
        if (onSettingsClicked != nullptr)
            onSettingsClicked();
    };
    addAndMakeVisible (settingsButton);

    rebuildPresetList();
}

TopBar::~TopBar() = default;

void TopBar::rebuildPresetList()
{
    presetBox.clear (juce::dontSendNotification);
    presetMenuItems.clear();
    for (const auto& [name, id] : { std::pair<const char*, int> { "User Default", userDefaultId },
                                    std::pair<const char*, int> { "Factory Default", factoryDefaultId } })
    {
        presetBox.addItem (name, id);
        OptionsMenu::Item item;
        item.text = name;
        item.id = id;
        presetMenuItems.push_back (std::move (item));
    }
    presetBox.setSelectedId (processor.currentPresetId.load(), juce::dontSendNotification);
}

void TopBar::setActiveEqChannel (int channel)
{
    activeEqChannel = channel > 0 ? 1 : 0;
}

void TopBar::setMonoMode (bool mono)
{
    monoMode = mono;
}

void TopBar::syncMeterModeState (bool peak)
{
    peakMode = peak;
}

void TopBar::syncHelpBtnState (bool on)
{
    helpOn = on;
}

void TopBar::registerHelpTargets (HelpTargetMap& targets)
{
    registerHelpText (targets, presetBox, "preset");
    registerHelpText (targets, settingsButton, "settings");
}

void TopBar::resized()
{
    const float k = (float) getWidth() / 1100.0f;
    const auto r = [k] (float q) { return juce::roundToInt (q * k); };
    const int m = r (8), g = r (2), y = r (6), h = r (28), p = r (36), b = r (200), q = r (30);
    presetBox.setBounds (g + 3 * m + 4 * p, y, b - 2 * g, h);
    settingsButton.setBounds (g + getWidth() - m - q, y, q - 2 * g, h);
}

} // namespace velkon
