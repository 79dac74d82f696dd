/*
 * Draws buttons, combo boxes and their text in one colour scheme, and supplies the fonts and sizes
 * for labels, menus and alert windows. JUCE calls these methods while it lays out and paints; they
 * multiply design lengths by uiScale, which the owner has to set beforehand. Boolean properties on
 * a button choose its style, and a numeric one can replace its base font height. Button outlines
 * go through a small cache of stroked paths, so painting also changes this object.
 */
#include "CustomLookAndFeel.h"

#include "GraphicsUtils.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace velkon
{

namespace
{
constexpr juce::uint32 kAmber = 0xfff6d516, kText = 0xfff0f0f0, kBlueFace = 0xff5565ce, kGreyOutline = 0xff5c5f6d,
                       kMenuGround = 0xff161c38, kTextOnAmber = 0xff0f0f0f;

// Created on first use and shared by every look-and-feel until JUCE shuts down (a host closing
// the module). A function-local static would outlive the leak detector's counters of the glyphs
// the faces cache, which then report the glyphs as leaked.
struct EmbeddedFaces : juce::DeletedAtShutdown
{
    // Clears the singleton's pointer as the object goes, so a later getInstance() cannot return a
    // deleted one.
    ~EmbeddedFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr play = CustomLookAndFeel::sharedTypeface ("PlayRegular_ttf");
    const juce::Typeface::Ptr japanese = CustomLookAndFeel::sharedTypeface ("IBMPlexSansJPRegular_ttf");

    // The false allows the faces to be created again after a shutdown, for a process that starts
    // JUCE a second time.
    JUCE_DECLARE_SINGLETON (EmbeddedFaces, false)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedFaces)

juce::Typeface::Ptr playRegular()
{
    return EmbeddedFaces::getInstance()->play;
}

juce::Typeface::Ptr japaneseRegular()
{
    return EmbeddedFaces::getInstance()->japanese;
}

// A property that was never set counts as false, so a button without flags falls through to the
// plain style.
bool flag (const juce::Component& c, const char* name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// The top 40 % of `r`, shaded from `colour` at its top centre to transparent 0.4 x height lower.
void fillSheen (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float radius)
{
    // The gradient reaches full transparency exactly where the filled area ends, so no lower edge
    // shows: on a face 40 high both stop 16 below the top.
    g.setGradientFill (juce::ColourGradient (colour, r.getCentreX(), r.getY(), juce::Colours::transparentBlack,
                                             r.getCentreX(), r.getY() + 0.4f * r.getHeight(), false));
    g.fillRoundedRectangle (r.withHeight (0.4f * r.getHeight()), radius);
}
} // namespace

// Each look-and-feel holds its own counted references, so its faces stay valid even if the
// singleton is deleted first.
CustomLookAndFeel::CustomLookAndFeel()
    : playTypeface (playRegular()), japaneseTypeface (japaneseRegular())
{
    // These are defaults: a colour set on a component itself takes precedence when findColour is
    // called on it.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff4e5dbd));
    setColour (juce::Slider::thumbColourId, juce::Colour (kAmber));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (kAmber));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xffa4a7b4));
    setColour (juce::Label::textColourId, juce::Colour (kText));
    setColour (juce::TextButton::buttonColourId, juce::Colour (kBlueFace));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (kAmber));
    setColour (juce::TextButton::textColourOffId, juce::Colour (kText));
    setColour (juce::TextButton::textColourOnId, juce::Colour (kTextOnAmber));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (kBlueFace));
    setColour (juce::ComboBox::textColourId, juce::Colour (kText));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (kGreyOutline));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (kAmber));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (kMenuGround));
    setColour (juce::PopupMenu::textColourId, juce::Colour (kText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (kAmber));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (kTextOnAmber));
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

juce::Typeface::Ptr CustomLookAndFeel::sharedTypeface (const char* resourceName)
{
    // This makes a typeface from the embedded data; the sharing comes from EmbeddedFaces, which
    // asks for each face once and keeps it. A missing or empty resource gives null, for which
    // makeFont falls back to JUCE's default font.
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

juce::Font CustomLookAndFeel::makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height);

    return juce::Font (typeface).withHeight (height);
}

float CustomLookAndFeel::scaledFontHeight (const juce::Component* component, float scale, float defaultHeight)
{
    // With a base of 14, scale 0.5 gives 7 and is raised to 9, 1.5 gives 21, and 3.0 is held at
    // 28, twice the base. A null component simply uses the default height.
    float base = defaultHeight;
    if (component != nullptr)
        if (const auto* v = component->getProperties().getVarPointer ("fontHeightOverride"))
            base = (float) (double) *v;

    const float h = scale * base;
    return h < 9.0f ? 9.0f : std::min (h, 2.0f * base);
}

float CustomLookAndFeel::clampedFontHeight (float base, float cap) const
{
    // The cap is an absolute height here, not a multiple of the base as in scaledFontHeight; the
    // callers in this class pass twice their base, 24 for 12 and 28 for 14.
    return std::min (std::max (base * uiScale, 9.0f), cap);
}

//==============================================================================
void CustomLookAndFeel::drawRoundedOutline (juce::Graphics& g, juce::Rectangle<float> r, float radius, float thickness)
{
    // The stroke is computed for this pixel scale, so the scale belongs to the cache key: a window
    // moved to a denser display must not reuse a coarser path. The colour is not part of the key;
    // the caller sets it on g first, and one path serves any colour.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Exact float comparison is enough, since an unchanged button computes the same numbers at
    // each paint and a miss only costs a new stroke.
    for (auto it = outlines.begin(); it != outlines.end(); ++it)
        if (it->area == r && it->radius == radius && it->thickness == thickness && it->pixelScale == pixelScale)
        {
            // Moves the hit to the back and keeps the others in order, so the front is the least
            // recently used. After the rotation the iterator refers to a different slot, which is
            // why the path is read from back().
            std::rotate (it, it + 1, outlines.end());
            g.fillPath (outlines.back().stroke);
            return;
        }

    // What Graphics::drawRoundedRectangle strokes, at the same accuracy.
    juce::Path shape;
    shape.addRoundedRectangle (r, radius);
    juce::Path stroke;
    juce::PathStrokeType (thickness).createStrokedPath (stroke, shape, {}, pixelScale);
    // The limit bounds the memory and the linear search above: once 96 outlines are held, a new
    // one pushes out the front entry. Resizing a window keeps producing new keys, and the old ones
    // leave this way.
    constexpr size_t kept = 96;
    if (outlines.size() >= kept)
        outlines.erase (outlines.begin());
    outlines.push_back ({ r, radius, thickness, pixelScale, std::move (stroke) });
    g.fillPath (outlines.back().stroke);
}

void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    // The flags are tested in order, slideToggleButton, noBorder, vintageButton, and the first one
    // set paints the whole button and returns. Without any of them the plain style at the end is
    // used.
    const float s = uiScale;
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();

    // This shaded colour serves the noBorder and vintage styles; the slide-toggle and plain styles
    // look up their own colours. backgroundColour counts only while the button is off.
    auto c0 = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;
    if (down)
        c0 = c0.darker (0.2f);
    else if (highlighted)
        c0 = c0.brighter (0.15f);
    // Comes after the press and hover shading, so a disabled button is greyed whatever those left.
    if (! enabled)
        c0 = c0.withSaturation (0.12f).darker (0.45f);

    auto bounds = button.getLocalBounds().toFloat();
    // Half the stroke width, so that an outline centred on r ends at the button's edge and is not
    // clipped. At scale 2 a button of 120 x 36 pixels gives r as 118 x 34, starting at (1, 1). The
    // max calls keep a tiny button from producing a negative size.
    const auto inset = 0.5f * s;
    const auto r = juce::Rectangle<float> (bounds.getX() + inset, bounds.getY() + inset,
                                           std::max (0.0f, bounds.getWidth() - 2.0f * inset),
                                           std::max (0.0f, bounds.getHeight() - 2.0f * inset));

    if (flag (button, "slideToggleButton"))
    {
        const float radius = 4.0f * s;
        g.setColour (juce::Colour (0xff1a1c24));
        g.fillRoundedRectangle (r, radius);

        const auto t = button.findColour (juce::TextButton::textColourOffId);
        // withAlpha replaces a colour's alpha, so the original is multiplied back in: a
        // half-transparent text colour gets an outline of 0.2 instead of 0.4.
        const auto a = t.getFloatAlpha();
        g.setColour (t.withAlpha (0.1f * a));
        g.fillRoundedRectangle (r, radius);
        g.setColour (t.withAlpha (0.4f * a));
        drawRoundedOutline (g, r, radius, s);

        // An off button without the pointer over it is finished here; an on or hovered one gets a
        // second tint, outline and sheen over the first. The pressed state has no look of its own
        // in this style.
        if (! on && ! highlighted)
            return;

        const auto k = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::textColourOffId);
        const auto b = k.getFloatAlpha();
        // The on look uses fixed alphas, while the hover look still scales with the colour's own
        // alpha.
        g.setColour (k.withAlpha (on ? 0.18f : 0.16f * b));
        g.fillRoundedRectangle (r, radius);
        g.setColour (k.withAlpha (on ? 0.7f : 0.55f * b));
        drawRoundedOutline (g, r, radius, s);
        fillSheen (g, r, k.withAlpha (on ? 0.1f : 0.1f * b), radius);
        return;
    }

    if (flag (button, "noBorder"))
    {
        // Fills the full bounds, not the inset r, so buttons placed side by side meet without a
        // gap.
        g.setColour (c0);
        g.fillRect (bounds);

        if (! flag (button, "noTopDivider"))
        {
            g.setColour (juce::Colour (kGreyOutline));
            // The line is centred half its thickness below the top edge, so its whole width falls
            // inside the button.
            g.drawLine (bounds.getX(), bounds.getY() + 0.5f * s, bounds.getRight(), bounds.getY() + 0.5f * s, s);
        }
        return;
    }

    if (flag (button, "vintageButton"))
    {
        const float radius = 3.0f * s;
        const auto c = on ? c0 : c0.darker (0.32f);
        const auto shadowOffset = on ? juce::Point<float> (s, 1.7f * s) : juce::Point<float> (s, 1.4f * s);
        const auto top = on ? c.brighter (0.2f) : c.brighter (0.14f);
        const auto bottom = on ? c.darker (0.25f) : c.darker (0.34f);

        // The shadow is r moved right and down, and has to be painted before the face, which then
        // covers all but its lower right rim.
        g.setColour (juce::Colours::black.withAlpha (0.26f));
        g.fillRoundedRectangle (r + shadowOffset, radius);

        g.setGradientFill (juce::ColourGradient (top, r.getTopLeft(), bottom, r.getBottomRight(), false));
        g.fillRoundedRectangle (r, radius);

        g.setColour (on ? c.brighter (0.35f).withAlpha (0.72f) : c.brighter (0.3f).withAlpha (0.48f));
        g.drawLine (r.getX() + 2.0f * s, r.getY() + s, r.getRight() - 2.0f * s, r.getY() + s, s);

        if (on)
        {
            // The glow lies just outside the face and is drawn before the grey outline, which
            // stays on top where the two overlap.
            g.setColour (juce::Colour (0xffffe068).withAlpha (0.2f));
            drawRoundedOutline (g, r.expanded (0.8f * s), radius, s);
        }

        g.setColour (juce::Colour (kGreyOutline).darker (0.35f));
        drawRoundedOutline (g, r, radius, s);
        return;
    }

    auto k = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    // Pressed is tested before hover because a button under a held pointer is usually both. The
    // fill deepens steadily, 0.18, 0.24, 0.3, but the outline is strongest on hover and eases back
    // to 0.85 when pressed.
    float fillAlpha = down ? 0.3f : highlighted ? 0.24f : 0.18f;
    float outlineAlpha = down ? 0.85f : highlighted ? 1.0f : 0.7f;
    // Overrides the values chosen above, so a disabled button does not react to the pointer.
    if (! enabled)
    {
        k = k.withSaturation (0.2f);
        fillAlpha = 0.07f;
        outlineAlpha = 0.3f;
    }

    const float radius = 4.0f * s;
    g.setColour (k.withAlpha (fillAlpha));
    g.fillRoundedRectangle (r, radius);
    fillSheen (g, r, k.withAlpha (0.1f), radius);
    g.setColour (k.withAlpha (outlineAlpha));
    drawRoundedOutline (g, r, radius, s);
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // One triangle character is enough to leave the stock drawing, so the scan stops at the first.
    const auto& text = button.getButtonText();
    bool hasTriangle = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! hasTriangle;)
        hasTriangle = isTriangleCharacter (p.getAndAdvance());

    if (! hasTriangle)
    {
        LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
        return;
    }

    // The same placement and colour as the V4 text, with the triangles as paths.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // On a 56 x 28 button with a font 14 high, yIndent is 4 and cornerSize 14; the side indents
    // are the smaller of 8 and 9, so 8, which leaves a text area of 40 x 20 at (8, 4).
    const int yIndent = std::min (4, button.proportionOfHeight (0.3f));
    const int cornerSize = std::min (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto area = juce::Rectangle<int> (leftIndent, yIndent, button.getWidth() - leftIndent - rightIndent,
                                            button.getHeight() - 2 * yIndent);
    drawTextWithTriangles (g, text, font, area.toFloat(), juce::Justification::centred);
}

juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // The button height JUCE passes is ignored: the text follows the interface scale and the
    // button's own override, not its size.
    return playFont (scaledFontHeight (&button, uiScale));
}

juce::Font CustomLookAndFeel::getAlertWindowTitleFont()
{
    return playFont (clampedFontHeight (12.0f, 24.0f));
}

juce::Font CustomLookAndFeel::getAlertWindowMessageFont()
{
    return playFont (clampedFontHeight (12.0f, 24.0f));
}

juce::Font CustomLookAndFeel::getAlertWindowFont()
{
    return playFont (clampedFontHeight (12.0f, 24.0f));
}

juce::Font CustomLookAndFeel::getPopupMenuFont()
{
    return playFont (clampedFontHeight (14.0f, 28.0f));
}

void CustomLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);

    // Only ever raises JUCE's height. At scale 1.5 the menu font is 21 high, so an item is at
    // least 30 (29.4 rounded up). Separators keep the stock height.
    if (! isSeparator)
        idealHeight = std::max (idealHeight, (int) std::ceil (1.4f * getPopupMenuFont().getHeight()));
}

void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                      int buttonW, int buttonH, juce::ComboBox& box)
{
    const float s = uiScale;
    const float radius = 4.0f * s;
    const auto r = juce::Rectangle<float> (0.5f * s, 0.5f * s, std::max (0.0f, (float) width - s),
                                           std::max (0.0f, (float) height - s));
    // The face and outline both use this fixed blue; of the box's own colours this method reads
    // only the arrow's.
    const auto face = juce::Colour (kBlueFace);

    g.setColour (face.withAlpha (0.18f));
    g.fillRoundedRectangle (r, radius);
    fillSheen (g, r, face.withAlpha (0.1f), radius);
    g.setColour (face.withAlpha (0.7f));
    g.drawRoundedRectangle (r, radius, s);

    // The arrow is centred in the area JUCE reserves for the button and scaled with the interface:
    // at scale 1 it is 8 wide and runs from 2 above the centre to 3.2 below.
    const float cx = (float) buttonX + 0.5f * (float) buttonW;
    const float cy = (float) buttonY + 0.5f * (float) buttonH;
    juce::Path arrow;
    arrow.addTriangle (cx - 4.0f * s, cy - 2.0f * s, cx + 4.0f * s, cy - 2.0f * s, cx, cy + 3.2f * s);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return playFont (scaledFontHeight (&box, uiScale));
}

juce::PopupMenu::Options CustomLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);

    // Inside the plug-in window rather than as a desktop window of its own.
    if (auto* top = box.getTopLevelComponent())
        options = options.withParentComponent (top);

    return options;
}

juce::Font CustomLookAndFeel::getLabelFont (juce::Label& label)
{
    // A combo box shows its text in a child label, but the font override is set on the box.
    // Reading it from there gives the label the same height as getComboBoxFont; any other label
    // uses its own property.
    const juce::Component* source = &label;
    if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
        source = box;

    return playFont (scaledFontHeight (source, uiScale));
}

} // namespace velkon
