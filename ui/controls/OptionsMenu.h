#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velkon
{

// The editor's own pop-up menu: actions, toggles, radio items, separators and sections that open
// as chained sub-panels beside their row. Toggles and radio items change in place and keep the
// menu open; an action closes the whole chain before it runs. It lives as a hidden child of the
// editor, scales with it, scrolls when taller than the window and closes on Escape, focus loss,
// a click outside the chain or a button pressed outside the plug-in window.
class OptionsMenu : public juce::Component,
                    public juce::Timer
{
public:
    enum Kind
    {
        actionItem = 0,
        toggleItem = 1,
        radioItem = 2,
        separatorItem = 3,
        sectionItem = 4
    };

    struct Item
    {
        juce::String text;
        int kind = actionItem;
        bool checked = false;
        bool enabled = true;
        int id = 0;
        std::function<void()> action;
        std::vector<Item> children;
    };

    OptionsMenu();
    ~OptionsMenu() override;

    float scale = 1.0f;
    float minWidth = 0.0f;
    juce::Typeface::Ptr typeface;
    std::vector<Item> items;
    std::function<void()> onDismiss;

    void addSeparator();
    void addSection (const juce::String& title, std::vector<Item> children);

    int computePreferredWidth() const;
    void showAt (int x, int y, int maxW, int maxH);
    void closeRoot();

    float getScrollOffset() const noexcept { return scrollOffset; }
    float getContentHeight() const noexcept { return contentHeight; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    int getOpenSectionIndex() const noexcept { return openSectionIndex; }
    OptionsMenu* getSubPanel() const noexcept { return subPanel.get(); }
    bool isRootMenu() const noexcept { return root == nullptr; }

    // Top of row `index` in this menu's own pixels, as painted and hit-tested.
    float rowTop (int index) const;
    int rowAt (float y) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;
    void timerCallback() override;

private:
    class OutsideClickListener;

    float rowHeight (const Item& item) const noexcept;
    bool isInChain (const juce::Component* c) const;
    void hideSubPanelChain();
    void showSubPanelForSection (int index);
    void writeBackCheckedToOwner();
    void close();
    void addOutsideClickListener();
    void removeOutsideClickListener();

    float scrollOffset = 0.0f;
    float contentHeight = 0.0f;
    int hoverIndex = -1;
    int openSectionIndex = -1;
    std::unique_ptr<OptionsMenu> subPanel;
    OptionsMenu* root = nullptr;
    OptionsMenu* owner = nullptr;
    int ownerIndex = -1;
    std::unique_ptr<OutsideClickListener> outsideClickListener;
    bool listenerInstalled = false;
    juce::Time openTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsMenu)
};

} // namespace velkon
