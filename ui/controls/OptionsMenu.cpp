/*
 * Runs a pop-up menu whose rows are laid out by adding up fixed unit heights times the scale, a
 * sum that painting, hit-testing and the placing of sub-panels share. showAt() opens the root and
 * starts its outside-click listener and timer; hovering over a section fills one reusable
 * sub-panel with a copy of that section's children, and that panel can do the same in turn.
 * Because the children are copies, a changed check mark is passed back through the owners. close()
 * undoes what showAt() set up before it calls onDismiss.
 */
#include "OptionsMenu.h"

#include <cmath>

namespace velkon
{

namespace
{
constexpr float rowUnits = 26.0f;
constexpr float separatorUnits = 9.0f;
constexpr float edgeUnits = 4.0f;

// Height in unscaled units: an action, a separator and another action give 8 + 26 + 9 + 26 = 69.
// The callers multiply by the scale and round once, at the end.
float designContentHeight (const std::vector<OptionsMenu::Item>& items)
{
    float h = 2.0f * edgeUnits;
    for (const auto& item : items)
        h += item.kind == OptionsMenu::separatorItem ? separatorUnits : rowUnits;
    return h;
}

// Lists of different length no longer describe the same items, so nothing is copied between them;
// the same test guards each nested level.
void copyCheckedFlags (const std::vector<OptionsMenu::Item>& from, std::vector<OptionsMenu::Item>& to)
{
    if (from.size() != to.size())
        return;
    for (size_t i = 0; i < from.size(); ++i)
    {
        to[i].checked = from[i].checked;
        copyCheckedFlags (from[i].children, to[i].children);
    }
}

// The section marker, a right-pointing triangle about as big as a glyph of the menu font,
// right-aligned and vertically centred in `box`.
void drawSectionArrow (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    // The box is taken to be 14 units wide, as paint() passes it, so its width yields the scale
    // and the triangle comes out 7 by 8 units.
    const float u = box.getWidth() / 14.0f;
    const float w = 7.0f * u, h = 8.0f * u;
    const float x = box.getRight() - w, y = box.getCentreY() - 0.5f * h;
    juce::Path p;
    p.addTriangle (x, y, x + w, y + 0.5f * h, x, y + h);
    g.setColour (colour);
    g.fillPath (p);
}

// Accepts a null component and answers false, which is what focusLost() relies on when no
// component holds the focus.
bool isSameOrInside (const juce::Component* c, const juce::Component& container)
{
    return c != nullptr && (c == &container || container.isParentOf (c));
}
} // namespace

class OptionsMenu::OutsideClickListener : public juce::MouseListener
{
public:
    explicit OutsideClickListener (OptionsMenu& m) : menu (m) {}

    void mouseDown (const juce::MouseEvent& e) override
    {
        // The click that opened the menu reaches every global listener too.
        if (e.eventTime == menu.openTime || menu.isInChain (e.eventComponent))
            return;

        // Closing takes this listener off the desktop's list, so it waits until the current mouse
        // event has been delivered. By then the menu may have been deleted or closed by another
        // route, hence the safe pointer and the visibility test.
        juce::Component::SafePointer<OptionsMenu> safe (&menu);
        juce::MessageManager::callAsync ([safe]
                                         {
                                             if (safe != nullptr && safe->isVisible())
                                                 safe->closeRoot();
                                         });
    }

private:
    OptionsMenu& menu;
};

OptionsMenu::OptionsMenu()
{
    setInterceptsMouseClicks (true, true);
    // Holding the focus is what brings Escape to keyPressed() and makes focusLost() fire.
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
}

OptionsMenu::~OptionsMenu()
{
    // The desktop holds a plain pointer to the listener, so it must be unregistered before it is
    // destroyed. The sub-panel, which points back here through root and owner, goes while this
    // object still exists.
    removeOutsideClickListener();
    stopTimer();
    outsideClickListener.reset();
    subPanel.reset();
}

void OptionsMenu::addSeparator()
{
    Item item;
    item.kind = separatorItem;
    items.push_back (std::move (item));
}

void OptionsMenu::addSection (const juce::String& title, std::vector<Item> children)
{
    Item item;
    item.text = title;
    item.kind = sectionItem;
    item.children = std::move (children);
    items.push_back (std::move (item));
}

float OptionsMenu::rowHeight (const Item& item) const noexcept
{
    return (item.kind == separatorItem ? separatorUnits : rowUnits) * scale;
}

int OptionsMenu::computePreferredWidth() const
{
    // A positive minWidth is used as the width itself, without measuring the texts.
    if (minWidth > 0.0f)
        return juce::roundToInt (minWidth * scale);

    const auto font = typeface != nullptr ? juce::Font (typeface).withHeight (14.0f * scale)
                                          : juce::Font (14.0f * scale);
    float textW = 0.0f;
    for (const auto& item : items)
        if (item.kind != separatorItem)
            textW = juce::jmax (textW, std::ceil (font.getStringWidthFloat (item.text)));
    // At scale 1 a widest text of 100 pixels gives 172, so the floor of 180 applies; one of 150
    // gives 222. The 72 units exceed the 54 that paint() takes from a section row, so the widest
    // text fits.
    return juce::roundToInt (juce::jmax (180.0f * scale, textW + 72.0f * scale));
}

float OptionsMenu::rowTop (int index) const
{
    float top = edgeUnits * scale - scrollOffset;
    for (int i = 0; i < index && i < (int) items.size(); ++i)
        top += rowHeight (items[(size_t) i]);
    return top;
}

// Each row owns its top edge but not its bottom one, so neighbours never both match. With an
// action, a separator and an action at scale 1, unscrolled, the rows start at 4, 30 and 39: y 35
// gives -1 and y 40 gives 2. Disabled rows are returned too; callers test enabled themselves.
int OptionsMenu::rowAt (float y) const
{
    float top = edgeUnits * scale - scrollOffset;
    const float rowH = rowUnits * scale;
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = items[(size_t) i];
        if (item.kind != separatorItem && top <= y && y < top + rowH)
            return i;
        top += rowHeight (item);
    }
    return -1;
}

// Sub-panels are siblings of this menu, not its children, so containment alone would not find them
// and the chain is walked panel by panel. A hidden panel ends the walk, because it is merely kept
// for reuse.
bool OptionsMenu::isInChain (const juce::Component* c) const
{
    for (auto* m = this; m != nullptr; m = m->subPanel.get())
    {
        if (isSameOrInside (c, *m))
            return true;
        if (m->subPanel == nullptr || ! m->subPanel->isVisible())
            break;
    }
    return false;
}

// x, y and the limits are in the parent's coordinates. A menu that would cross the right or bottom
// edge is moved back: x 900 with width 180 and maxW 1000 becomes 820. Height is cut to maxH, and
// the rest is reached by scrolling; contentHeight keeps the full height for that.
void OptionsMenu::showAt (int x, int y, int maxW, int maxH)
{
    const int width = computePreferredWidth();
    const int fullHeight = juce::roundToInt (designContentHeight (items) * scale);

    hideSubPanelChain();
    openSectionIndex = -1;
    scrollOffset = 0.0f;
    contentHeight = (float) fullHeight;

    const int h = juce::jmin (fullHeight, maxH);
    if (x + width > maxW)
        x = maxW - width;
    if (y + h > maxH)
        y = maxH - h;
    x = juce::jmax (0, x);
    y = juce::jmax (0, y);

    setBounds (x, y, width, h);
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();

    if (isRootMenu())
    {
        addOutsideClickListener();
        startTimer (100);
    }
    repaint();
}

void OptionsMenu::addOutsideClickListener()
{
    // Updated even when the listener is already installed, so that showing an open menu again also
    // ignores the click that did it.
    openTime = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    if (listenerInstalled)
        return;
    if (outsideClickListener == nullptr)
        outsideClickListener = std::make_unique<OutsideClickListener> (*this);
    juce::Desktop::getInstance().addGlobalMouseListener (outsideClickListener.get());
    listenerInstalled = true;
}

void OptionsMenu::removeOutsideClickListener()
{
    if (! listenerInstalled)
        return;
    juce::Desktop::getInstance().removeGlobalMouseListener (outsideClickListener.get());
    listenerInstalled = false;
}

// Hides the panels from the deepest one up but does not delete them; showSubPanelForSection()
// fills them again.
void OptionsMenu::hideSubPanelChain()
{
    if (subPanel != nullptr)
    {
        subPanel->hideSubPanelChain();
        subPanel->setVisible (false);
    }
    openSectionIndex = -1;
}

void OptionsMenu::close()
{
    // Several triggers can ask for the same closing, and this test lets onDismiss run once for
    // each time the menu was visible. It is called last, when the listener and timer are off and
    // all panels are hidden.
    if (! isVisible())
        return;
    removeOutsideClickListener();
    stopTimer();
    hideSubPanelChain();
    setVisible (false);
    if (onDismiss != nullptr)
        onDismiss();
}

void OptionsMenu::closeRoot()
{
    (root != nullptr ? root : this)->close();
}

void OptionsMenu::showSubPanelForSection (int index)
{
    if (index < 0 || index >= (int) items.size() || items[(size_t) index].kind != sectionItem)
        return;
    // Returning to the row of the open section keeps its panel as it is, including its scroll
    // position.
    if (subPanel != nullptr && subPanel->isVisible() && openSectionIndex == index)
        return;

    // The sub-panel is added to this menu's parent, since a child would be clipped to this menu's
    // own bounds.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    if (subPanel == nullptr)
    {
        subPanel = std::make_unique<OptionsMenu>();
        // A sub-panel never takes the focus: the root keeps it, so a click in the chain does not
        // read as the root losing focus.
        subPanel->setWantsKeyboardFocus (false);
        subPanel->setMouseClickGrabsKeyboardFocus (false);
        parent->addAndMakeVisible (*subPanel);
    }

    auto& sub = *subPanel;
    sub.items.clear();
    sub.scrollOffset = 0.0f;
    // A deeper panel still open from the previous section would not belong to the new items.
    sub.hideSubPanelChain();
    sub.hoverIndex = -1;
    sub.scale = scale;
    sub.typeface = typeface;
    sub.minWidth = minWidth;
    // Every panel in the chain points to the same root, while owner is just the panel one level
    // up.
    sub.root = root != nullptr ? root : this;
    sub.items = items[(size_t) index].children;
    sub.owner = this;
    sub.ownerIndex = index;
    openSectionIndex = index;

    const int width = sub.computePreferredWidth();
    const float top = rowTop (index) + scrollOffset;
    const int fullHeight = juce::roundToInt (designContentHeight (sub.items) * scale);
    sub.contentHeight = (float) fullHeight;

    const int parentH = parent->getHeight();
    // Puts the sub-panel's first row level with the section row. With this menu at y 100, scale 1
    // and no scroll, a section below three normal rows has top 82; the panel goes to 178, and its
    // own edge of 4 brings its first row to 182.
    int y = getY() + juce::roundToInt (top - edgeUnits * scale - scrollOffset);
    const int h = juce::jmin (fullHeight, parentH);
    if (y + h > parentH)
        y = parentH - h;
    y = juce::jmax (0, y);

    // The right side is preferred and the left is the fallback: in a parent 1000 wide, a menu from
    // 700 to 880 with a panel of 180 would reach 1060, so the panel goes to 520.
    int x = getRight();
    if (parent->getWidth() < x + width)
        x = getX() - width;
    x = juce::jmax (0, x);

    sub.setBounds (x, y, width, h);
    sub.setVisible (true);
    // The order puts the sub-panel above this menu; passing false leaves the keyboard focus where
    // it is.
    toFront (false);
    sub.toFront (false);
    repaint();
}

// Without this, reopening the section would copy the old check marks again. The index and size
// tests cover an owner whose items were rebuilt in the meantime, and the call on the owner carries
// the change up to the root.
void OptionsMenu::writeBackCheckedToOwner()
{
    if (owner == nullptr || ownerIndex < 0 || ownerIndex >= (int) owner->items.size())
        return;
    auto& target = owner->items[(size_t) ownerIndex].children;
    if (target.size() != items.size())
        return;
    copyCheckedFlags (items, target);
    owner->writeBackCheckedToOwner();
    owner->repaint();
}

void OptionsMenu::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    if (row == hoverIndex)
        return;

    hoverIndex = row;
    if (row >= 0 && items[(size_t) row].kind == sectionItem)
        showSubPanelForSection (row);
    else if (subPanel != nullptr && subPanel->isVisible())
        hideSubPanelChain();
    repaint();
}

// The sub-panel is left open here, because the pointer leaves this menu on its way into it.
void OptionsMenu::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex == -1)
        return;
    hoverIndex = -1;
    repaint();
}

void OptionsMenu::mouseDown (const juce::MouseEvent& e)
{
    if (! getLocalBounds().contains (e.getPosition()))
    {
        close();
        return;
    }

    const int row = rowAt (e.position.y);
    if (row < 0)
        return;
    auto& item = items[(size_t) row];
    // Sections open by hovering, so a click on one does nothing.
    if (! item.enabled || item.kind == separatorItem || item.kind == sectionItem)
        return;

    // The action may rebuild the items, so it runs from a copy.
    const auto action = item.action;
    switch (item.kind)
    {
        case radioItem:
            // Radio items with equal id in this panel form one group; the whole group is cleared
            // first, then the clicked item is set.
            for (auto& other : items)
                if (other.kind == radioItem && other.id == item.id)
                    other.checked = false;
            item.checked = true;
            // Runs before the action, which may rebuild the lists and leave item dangling.
            // Afterwards only repaint() is called, so the action of a radio or toggle item must
            // leave the menu itself alive.
            writeBackCheckedToOwner();
            if (action != nullptr)
                action();
            repaint();
            break;

        case toggleItem:
            item.checked = ! item.checked;
            writeBackCheckedToOwner();
            if (action != nullptr)
                action();
            repaint();
            break;

        default:
            closeRoot();
            if (action != nullptr)
                action();
            break;
    }
}

void OptionsMenu::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const float maxScroll = juce::jmax (contentHeight - (float) getHeight(), 0.0f);
    if (maxScroll <= 0.0f)
        return;
    // 78 units equal three normal rows, so at scale 1 a deltaY of -0.5 scrolls down by 39 pixels,
    // one and a half rows, within 0 and maxScroll.
    const float next = juce::jlimit (0.0f, maxScroll, scrollOffset - wheel.deltaY * 78.0f * scale);
    if (next != scrollOffset)
    {
        scrollOffset = next;
        repaint();
    }
}

bool OptionsMenu::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    closeRoot();
    return true;
}

void OptionsMenu::focusLost (FocusChangeType)
{
    // Who receives the focus is checked later, once the change has finished. If the new holder is
    // in the chain the menu stays open; if there is none it closes.
    juce::Component::SafePointer<OptionsMenu> safe (this);
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (safe == nullptr || ! safe->isVisible())
                                             return;
                                         if (safe->isInChain (juce::Component::getCurrentlyFocusedComponent()))
                                             return;
                                         safe->close();
                                     });
}

// Clicks in other programs' windows do not reach the global mouse listener, so the button state is
// polled every 100 ms instead.
void OptionsMenu::timerCallback()
{
    if (! isVisible() || ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    const auto* top = getTopLevelComponent();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (! top->getScreenBounds().contains (mouse))
        closeRoot();
}

void OptionsMenu::paint (juce::Graphics& g)
{
    const float u = scale;
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float radius = 5.0f * u;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (0xff161c38).withAlpha (0.94f));
    g.fillRoundedRectangle (bounds, radius);
    g.setColour (juce::Colour (0xff5565ce).withAlpha (0.18f));
    g.fillRoundedRectangle (bounds, radius);
    g.setColour (juce::Colour (0xff5565ce).withAlpha (0.7f));
    // Insetting by half the line thickness keeps the whole border inside the component.
    g.drawRoundedRectangle (bounds.reduced (0.5f * u), radius, u);

    g.setFont (typeface != nullptr ? juce::Font (typeface).withHeight (14.0f * u) : juce::Font (14.0f * u));
    // Set after the background and border are drawn, so that partly scrolled rows cannot paint
    // over the border.
    g.reduceClipRegion (getLocalBounds().reduced (juce::roundToInt (u)));

    const auto tick = getLookAndFeel().getTickShape (1.0f);
    const juce::Colour amber (0xfff6d516), ink (0xff0f0f0f), text (0xfff0f0f0);

    float top = edgeUnits * u - scrollOffset;
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = items[(size_t) i];
        const float h = rowHeight (item);
        // Rows only go downwards, so the first one below the bottom edge ends the loop. Rows above
        // the top are skipped but must still add their height.
        if (top >= H)
            break;
        if (top + h < 0.0f)
        {
            top += h;
            continue;
        }

        if (item.kind == separatorItem)
        {
            g.setColour (juce::Colour (0xff5c5f6d));
            g.fillRect (12.0f * u, top + 4.0f * u, W - 24.0f * u, u);
            top += h;
            continue;
        }

        const bool hovered = i == hoverIndex && item.enabled;
        const float opacity = item.enabled ? 1.0f : 0.4f;
        if (hovered)
        {
            g.setColour (amber);
            g.fillRect (u, top, W - 2.0f * u, h);
        }
        const auto accent = (hovered ? ink : amber).withMultipliedAlpha (opacity);

        if (item.checked && item.kind != sectionItem)
        {
            const juce::Rectangle<float> tickBox (12.0f * u, top + 7.5f * u, 12.0f * u, 11.0f * u);
            g.setColour (accent);
            g.fillPath (tick, tick.getTransformToScaleToFit (tickBox, true));
        }

        // The text starts at 26 units and ends 12 before the right edge. In a section row the
        // arrow's box takes the last 14 of those, and the 16 removed leave a gap of 2.
        float textW = W - 38.0f * u;
        if (item.kind == sectionItem)
        {
            drawSectionArrow (g, { W - 26.0f * u, top, 14.0f * u, h }, accent);
            textW -= 16.0f * u;
        }

        g.setColour ((hovered ? ink : text).withMultipliedAlpha (opacity));
        g.drawText (item.text, juce::Rectangle<float> (26.0f * u, top, textW, h), juce::Justification::centredLeft,
                    true);
        top += h;
    }
}

} // namespace velkon
