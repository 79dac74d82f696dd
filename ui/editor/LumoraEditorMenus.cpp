/*
 * Fills and opens the editor's settings and preset menus and shows the about box. Each opening
 * clears the menu and builds its items again, so the ticks are computed at that moment and a later
 * change shows only after another build. Scale, typeface and items are set before the preferred
 * width is measured, and that width is needed to place the menu under its button. The choices for
 * language, window size and the switches are written to the processor, from which the next build
 * reads them back.
 */
#include "LumoraEditor.h"

#include "../../processor/PluginProcessor.h"

#include <cmath>

namespace velkon
{

namespace
{
constexpr int buildNumber = 1083;

// An item made without an id keeps 0, which markPresetSelection treats as no preset, so such an
// action item is never ticked there.
OptionsMenu::Item makeItem (const juce::String& text, int kind, bool checked, std::function<void()> action,
                            int id = 0)
{
    OptionsMenu::Item item;
    item.text = text;
    item.kind = kind;
    item.checked = checked;
    item.id = id;
    item.action = std::move (action);
    return item;
}

// Inverts a switch parameter as one host gesture; a missing parameter is left alone.
void invertSwitch (juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    auto* param = apvts.getParameter (id);
    if (param == nullptr)
        return;
    const float next = param->getValue() > 0.5f ? 0.0f : 1.0f;
    param->beginChangeGesture();
    param->setValueNotifyingHost (next);
    param->endChangeGesture();
}

// A missing parameter reads as off, which matches invertSwitch leaving it alone: the menu row then
// shows unticked and a click on it does nothing.
bool switchOn (juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    auto* param = apvts.getParameter (id);
    return param != nullptr && param->getValue() > 0.5f;
}
} // namespace

// Ticks the action item whose id equals presetId and unticks the other action items, going down
// into sections by recursion. Id 0 never matches, so a presetId of 0 leaves no action item ticked.
// Items of other kinds keep the state they had.
void markPresetSelection (std::vector<OptionsMenu::Item>& items, int presetId)
{
    for (auto& item : items)
    {
        if (item.kind == OptionsMenu::actionItem)
            item.checked = item.id != 0 && item.id == presetId;
        else if (item.kind == OptionsMenu::sectionItem)
            markPresetSelection (item.children, presetId);
    }
}

void LumoraEditor::showSettingsMenu()
{
    const float scale = (float) getWidth() / 1100.0f;
    settingsMenu.items.clear();
    settingsMenu.scale = scale;
    settingsMenu.typeface = lookAndFeel->playTypeface;

    auto& items = settingsMenu.items;
    if (processor.updateAvailable)
    {
        // The action holds its own copy of the address, so a click opens the one that was known
        // when the menu was built.
        const auto url = processor.updateUrl;
        items.push_back (makeItem ("Update Available: v" + processor.latestVersion, OptionsMenu::actionItem, false,
                                   [this, url] {
                                       if (url.isNotEmpty())
                                           openUrl (juce::URL (url));
                                   }));
        settingsMenu.addSeparator();
    }
    items.push_back (makeItem ("About", OptionsMenu::actionItem, false, [this] { showAboutDialog(); }));
    settingsMenu.addSeparator();

    // Copied into both language items, so it outlives this call. The help is repainted only while
    // some of it is visible, since it is the part drawn here that depends on languageJa.
    const auto setLanguage = [this] (bool ja) {
        languageJa = ja;
        processor.uiLanguageJa.store (ja);
        processor.captureSessionUi();
        if (helpAlpha > 0.0f)
            repaint();
    };
    settingsMenu.addSection ("Language",
                             { makeItem ("English", OptionsMenu::radioItem, ! processor.uiLanguageJa.load(),
                                         [setLanguage] { setLanguage (false); }, 1),
                               makeItem (juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"),
                                         OptionsMenu::radioItem, processor.uiLanguageJa.load(),
                                         [setLanguage] { setLanguage (true); }, 1) });
    settingsMenu.addSeparator();

    items.push_back (makeItem ("x3 Buttons: Range Only", OptionsMenu::toggleItem,
                               switchOn (processor.apvts, "x3RangeOnly"),
                               [this] { invertSwitch (processor.apvts, "x3RangeOnly"); }));
    items.push_back (makeItem ("Edit While Bypassed", OptionsMenu::toggleItem, processor.editWhileBypassed.load(),
                               [this] {
                                   // The flag is flipped first because the refresh calls below
                                   // read it to decide whether a muted control stays usable.
                                   processor.editWhileBypassed.exchange (! processor.editWhileBypassed.load());
                                   eqPanel->refreshEqGainBypassUI();
                                   micLinePanel->refreshCutMuteUI();
                                   micLinePanel->refreshNlMuteUI();
                                   bottomBar->refreshLecfMuteUI();
                               }));
    items.push_back (makeItem ("v1.0 Mode", OptionsMenu::toggleItem, switchOn (processor.apvts, "v10Mode"),
                               [this] { invertSwitch (processor.apvts, "v10Mode"); }));
    settingsMenu.addSeparator();

    std::vector<OptionsMenu::Item> sizes;
    for (int pct : { 75, 90, 100, 110, 125, 150 })
    {
        const juce::String text = juce::String (pct) + (pct == 100 ? "% (Default)" : "%");
        sizes.push_back (makeItem (text, OptionsMenu::radioItem, processor.uiScalePercent.load() == pct,
                                   [this, pct] {
                                       processor.uiScalePercent.store (pct);
                                       processor.captureSessionUi();
                                       askHostForPercent (pct);
                                       // The menu is built again so that its ticks and scale
                                       // follow the new size. That waits for the message loop,
                                       // after this action has returned, because building clears
                                       // the items that hold the running action. The editor may be
                                       // gone by then, hence the SafePointer.
                                       juce::Component::SafePointer<LumoraEditor> safe (this);
                                       juce::MessageManager::callAsync ([safe] {
                                           if (safe != nullptr)
                                               safe->showSettingsMenu();
                                       });
                                   },
                                   2));
    }
    settingsMenu.addSection ("Window Size", std::move (sizes));

    // The button's bounds are converted from the top bar to the editor. The menu's right edge
    // meets the button's right edge, with a gap below it that follows the window: 2 pixels at a
    // width of 1100, 3 at 1650.
    const auto r = getLocalArea (topBar.get(), topBar->settingsButton.getBounds());
    const int width = settingsMenu.computePreferredWidth();
    settingsMenu.showAt (r.getRight() - width, r.getBottom() + (int) std::nearbyint (2.0 * getWidth() / 1100.0),
                         getWidth(), getHeight());
}

void LumoraEditor::showPresetMenu()
{
    const float scale = (float) getWidth() / 1100.0f;
    presetMenu.items.clear();
    presetMenu.scale = scale;
    presetMenu.typeface = lookAndFeel->playTypeface;

    const auto r = getLocalArea (topBar.get(), topBar->presetBox.getBounds());
    // The menu multiplies its sizes by scale, so the box width is divided by it first: a box 330
    // pixels wide at scale 1.5 gives a minimum of 220.
    presetMenu.minWidth = (float) r.getWidth() / scale;
    presetMenu.items = topBar->presetMenuItems;
    // The tick is set on the menu's own copy; the top bar's list stays as it was.
    markPresetSelection (presetMenu.items, processor.currentPresetId.load());

    const int width = presetMenu.computePreferredWidth();
    // A menu that would pass the right edge is moved left until it ends there.
    const int x = r.getX() + width > getWidth() ? getWidth() - width : r.getX();
    presetMenu.showAt (x, r.getBottom() + (int) std::nearbyint (2.0 * getWidth() / 1100.0), getWidth(), getHeight());
}

juce::String LumoraEditor::aboutText()
{
    juce::String text = "Version " JucePlugin_VersionString;
    if (buildNumber != 0)
        text << "  (build " << buildNumber << ")";
    text << "\n\n"
         << "Analog EQ Modeling Plugin\n"
         << "Powered by Original Hybrid Analog Modeling System\n\n"
         << "Independently developed. Not affiliated with or endorsed by any hardware manufacturer.\n\n"
         << "Quillfen";
    return text;
}

void LumoraEditor::showAboutDialog()
{
    auto* box = new juce::AlertWindow ("VELKON Lumora", aboutText(), juce::MessageBoxIconType::NoIcon, nullptr);
    box->setLookAndFeel (lookAndFeel.get());
    box->setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff3b4790).withAlpha (0.95f));
    box->setColour (juce::AlertWindow::textColourId, juce::Colour (0xfff0f0f0));
    box->setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xff5c5f6d));
    box->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The colours are set after addButton because the button becomes a child of the box only then.
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5565ce));
            button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff6d516));
        }
    box->centreAroundComponent (this, box->getWidth(), box->getHeight());

    // The box can outlive the editor, so the callback shares ownership of the look and feel. It
    // detaches the box from it and then deletes the box, which is why enterModalState is told not
    // to delete it as well.
    std::shared_ptr<CustomLookAndFeel> sharedLook = lookAndFeel;
    box->enterModalState (true, juce::ModalCallbackFunction::create ([box, sharedLook] (int) {
                              box->setLookAndFeel (nullptr);
                              delete box;
                          }),
                          false);
}

} // namespace velkon
