/*
 * Draws a rotary knob from film strips of ready-made frames and turns drags, wheel moves and typed
 * text into slider values. Painting goes from the style's strip to a frame key (strip, physical
 * pixel size, frame index) and on to resampled frames shared between knobs; a strip that cannot be
 * used gives way to a vector drawing. prepareArt and prepareFrame do the same work ahead of the
 * first paint. Shadows are separate: the parent paints them under its knobs through
 * paintPanelShadows. User edits run with internalChange set, which lets snapValue snap to
 * stepValues and keeps valueChanged from undoing them.
 */
#include "KnobComponent.h"

#include "ControlScale.h"
#include "GraphicsUtils.h"
#include "PanelHelpers.h"

#include <BinaryData.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

namespace velkon
{
namespace
{
// Bytes in no known image format give a null image, so users of the result test isValid before
// drawing.
juce::Image decodeResource (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Each shadow is decoded on first use and shared by every knob of the process, editor instances
// included. Not juce::ImageCache: its timer outlives a host's unload of the module.
const juce::Image& smallShadowImage()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together, so painting threads need no lock here.
    static const juce::Image image = decodeResource (BinaryData::knobs_shadow_small_244_360_png,
                                                     BinaryData::knobs_shadow_small_244_360_pngSize);
    return image;
}

const juce::Image& bigShadowImage()
{
    static const juce::Image image = decodeResource (BinaryData::knobs_shadow_big_418_523_png,
                                                     BinaryData::knobs_shadow_big_418_523_pngSize);
    return image;
}

const juce::Image& tarvikShadowImage()
{
    static const juce::Image image = decodeResource (BinaryData::tarvik_knob_panel_shadow_768_png,
                                                     BinaryData::tarvik_knob_panel_shadow_768_pngSize);
    return image;
}

// A film strip plus the measurements that place it: where the knob's centre lies in a frame and
// how much of the frame the cap fills.
struct Strip
{
    KnobFrames::Strip file;
    // The pivot is in pixels of one frame. capScale is the cap's diameter as a share of the
    // frame's width: 0.8633 of 300 pixels is a cap of about 259.
    float pivotX, pivotY, capScale;
    // When set, the strip runs from the highest value to the lowest, so proportion 0 shows the
    // last frame.
    bool reversed;
    // Frames to rotate the index by, wrapping at the end, for a strip whose first frame is not the
    // lowest position.
    int frameOffset;
    // Distance from the knob's centre up to the top of its body, as a share of the cap diameter.
    // It limits how high the panel shadow may reach.
    float bodyTopRatio;
};

// Data, length and name all come from one token, so they cannot be mixed up between strips. The
// frame width and height are still given by hand and must match the image, because the frame count
// is derived from the width.
#define LUMORA_STRIP(name, w, h) KnobFrames::Strip { BinaryData::name, BinaryData::name##Size, w, h, #name }
const Strip kBigPlain { LUMORA_STRIP (knob_big_yellow_plain_300x316_141f_png, 300, 316), 149.0f, 139.5f, 0.8633f, false, 0, 0.5323f };
// With 141 frames, the offset of 91 shows frame 91 at the lowest value, wraps to frame 0 at index
// 50 and ends on frame 90.
const Strip kBigPointer { LUMORA_STRIP (knob_big_yellow_pointer_358x342_141f_png, 358, 342), 178.5f, 166.5f, 0.7207f, false, 91, 0.5323f };
const Strip kSmallPlain { LUMORA_STRIP (knob_small_grey_plain_174x182_121f_png, 174, 182), 86.42f, 80.35f, 0.8633f, false, 0, 0.5315f };
const Strip kSmallPointer { LUMORA_STRIP (knob_small_grey_pointer_206x198_121f_png, 206, 198), 102.71f, 96.39f, 0.7207f, false, 0, 0.5315f };
// The four lit strips stand in when the style's own strip has no frames. They are reversed and
// their pivot is off the middle of the square frame.
const Strip kYellowLit { LUMORA_STRIP (knob_yellow_lit_128x384_png, 384, 384), 186.0f, 162.0f, 0.6302f, true, 0, 0.5461f };
const Strip kYellowGainLit { LUMORA_STRIP (knob_yellow_gain_lit_128x384_png, 384, 384), 186.0f, 162.0f, 0.6302f, true, 0, 0.5461f };
const Strip kGreyLit { LUMORA_STRIP (knob_grey_lit_128x384_png, 384, 384), 186.0f, 162.0f, 0.6302f, true, 0, 0.5459f };
const Strip kGreyGainLit { LUMORA_STRIP (knob_grey_gain_lit_128x384_png, 384, 384), 186.0f, 162.0f, 0.6302f, true, 0, 0.5459f };
#undef LUMORA_STRIP

// Whole frames in the strip's file, 0 when it is missing or not a PNG.
int framesIn (const Strip& strip)
{
    // Frames lie side by side, so only the strip's width counts: 42300 pixels of 300-pixel frames
    // make 141. The integer division drops a partial frame at the end.
    return KnobFrames::stripSize (strip.file).x / strip.file.frameWidth;
}

// Large displays (90 design pixels and up) take the 244 x 360 shadow, smaller ones the 418 x 523
// shadow, whatever the file names say.
constexpr float kLargeShadowCx = 122.5f, kLargeShadowCy = 115.5f, kLargeShadowDia = 140.0f;
// Centres and diameters are in the shadow image's own pixels. Drawing scales them by cap diameter
// over shadow diameter, so a cap of 70 against 140 draws the 244 x 360 image at 122 x 180.
constexpr float kSmallShadowCx = 210.5f, kSmallShadowCy = 155.0f, kSmallShadowDia = 258.0f;

// Process-wide stretched copies of the fallback panel shadow, oldest first.
struct CacheEntry
{
    // The size asked for, which is the key the lookup compares.
    int width, height;
    juce::Image image;
};

// Does no locking itself: drawFallbackShadow holds its mutex for as long as it uses the returned
// reference.
std::vector<CacheEntry>& scaledTarvikShadow()
{
    static std::vector<CacheEntry> cache;
    return cache;
}

// Adding a seventeenth size drops the oldest entry. Images are reference counted, so a copy still
// being drawn outlives its removal.
constexpr size_t kMaxShadowCacheEntries = 16;

// The tolerance grows with the values: near 1000 it is about 2.2e-13, so only rounding noise
// counts as equal. The first test covers two zeros and differences too tiny for the relative one.
// NaN is not the same as anything, itself included.
bool approximatelySame (double a, double b)
{
    const double difference = std::abs (a - b);
    return difference <= std::numeric_limits<double>::min()
           || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
}

// Ctrl with the left button counts as secondary on every platform, so Ctrl is not available as a
// modifier for dragging.
bool isSecondaryClick (const juce::ModifierKeys& mods)
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

constexpr float kRotaryStart = 3.8397243f;   // 220 degrees clockwise from 12 o'clock
// Given beyond a full turn so that the end stays above the start: 500 degrees points where 140
// does, which makes a sweep of 280 degrees.
constexpr float kRotaryEnd = 8.7266464f;     // 500 degrees
} // namespace

float knobCapDiameterFor (const juce::Slider& slider, juce::Rectangle<float> content)
{
    const bool large = (bool) slider.getProperties().getWithDefault ("knobLarge", true);
    return std::min (content.getWidth(), content.getHeight()) * (large ? 0.52634305f : 0.5444928f);
}

KnobComponent::KnobComponent (Style styleToUse) : style (styleToUse)
{
    // knobCapDiameterFor reads this. Without it a small knob would be measured with the large
    // ratio.
    getProperties().set ("knobLarge", style == bigYellow);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The slider's own text box stays off, as typing goes through the editor that openValueEditor
    // lays over the value text.
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRotaryParameters (kRotaryStart, kRotaryEnd, true);
    // JUCE then leaves out the clip to this component's bounds, so whatever paint draws beyond
    // them lands on the surroundings.
    setPaintingIsUnclipped (true);
}

KnobComponent::~KnobComponent()
{
    // Frames asked for and not yet made are wanted by nobody now: the workers drop them.
    ++*wantedTicket;
    // The dismisser was built on a reference to the editor, so it has to go first.
    valueEditorDismisser.reset();
    valueEditor.reset();
}

//==============================================================================
float KnobComponent::uiScale() const
{
    // The scale follows the window's width against a design width of 1100: 1650 pixels give 1.5,
    // and the result is held between 0.75 and 2. A knob without a parent is its own top level and
    // takes 1.
    const auto* top = getTopLevelComponent();
    if (top == nullptr || top == this)
        return 1.0f;
    return juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / 1100.0f);
}

// The one source of the knob's layout, which frames, shadows, value text and vector face all start
// from. At scale 1 a big 104 x 104 knob without a text box has content of 100 x 100, its centre at
// (52, 42.3), a cap of about 52.6 and a lift of 2.
KnobComponent::Geometry KnobComponent::geometry() const
{
    Geometry g {};
    g.scale = uiScale();
    const float margin = 2.0f * g.scale;

    auto content = getLocalBounds().toFloat().reduced (margin);

    const auto textBox = getTextBoxPosition();
    // The strip taken off for the text box includes a second margin. The heights below are held at
    // zero, so a box taller than the knob leaves empty content, not a negative size.
    const float textShrink = margin + (float) getTextBoxHeight();
    if (textBox == juce::Slider::TextBoxBelow)
        content.setHeight (std::max (0.0f, content.getHeight() - textShrink));
    else if (textBox == juce::Slider::TextBoxAbove)
        content = { content.getX(), content.getY() + textShrink, content.getWidth(),
                    std::max (0.0f, content.getHeight() - textShrink) };

    g.content = content;
    g.size = std::min (content.getWidth(), content.getHeight());
    // The centre sits 9.7% of the size above the middle, which leaves room for the value text
    // underneath.
    g.centre = { content.getCentreX(), content.getCentreY() - 0.097f * g.size };
    g.capDiameter = knobCapDiameterFor (*this, content);
    g.lift = (style == bigYellow ? 2.0f : 1.0f) * g.scale;
    return g;
}

// Tries the style's own strip, then the lit one of matching colour. With neither readable the
// returned strip stays null, which sends paint to the vector face and the shadow code to the
// fallback shadow.
KnobComponent::Art KnobComponent::currentArt() const
{
    const Strip* primary = nullptr;
    if (style == bigYellow)
        primary = usePointerArt ? &kBigPointer : &kBigPlain;
    else if (style == smallGrey)
        primary = usePointerArt ? &kSmallPointer : &kSmallPlain;

    const Strip* chosen = nullptr;
    if (primary != nullptr && framesIn (*primary) > 0)
    {
        chosen = primary;
    }
    else
    {
        // Every style other than smallGrey lands on the yellow strips here, including one that has
        // no strip of its own above.
        const Strip& lit = style == smallGrey ? (usePointerArt ? kGreyGainLit : kGreyLit)
                                              : (usePointerArt ? kYellowGainLit : kYellowLit);
        if (framesIn (lit) > 0)
            chosen = &lit;
    }

    Art art;
    if (chosen == nullptr)
        return art;

    art.strip = &chosen->file;
    art.numFrames = framesIn (*chosen);
    art.frameWidth = chosen->file.frameWidth;
    art.frameHeight = chosen->file.frameHeight;
    art.pivotX = chosen->pivotX;
    art.pivotY = chosen->pivotY;
    art.capScale = chosen->capScale;
    art.reversed = chosen->reversed;
    art.frameOffset = chosen->frameOffset;
    art.bodyTopRatio = chosen->bodyTopRatio;
    // The shadow depends on the display size and not on the strip, and its image, centre and
    // diameter all follow the same displayIsLarge test. Choosing one of them differently would
    // shift or missize the shadow.
    art.shadowImage = shadowForDisplaySize();
    art.shadowCentreX = shadowCx();
    art.shadowCentreY = shadowCy();
    art.shadowDiameter = shadowDia();
    return art;
}

// Scales the frame until its cap is as wide as the geometry's, then moves it so that the pivot
// lands on the centre, raised by the lift. The big plain strip with a cap of 52.63 and centre (52,
// 42.3) gives about 61 x 64.2 at (21.7, 11.9).
juce::Rectangle<float> KnobComponent::knobFrameRectFor (const Art& art) const
{
    const auto geo = geometry();
    const float cap = geo.capDiameter;

    if (art.strip != nullptr && art.frameWidth > 0 && art.frameHeight > 0 && art.capScale > 0.0f)
    {
        const float width = cap / art.capScale;
        const float height = width * (float) art.frameHeight / (float) art.frameWidth;
        const float perStripPixel = width / (float) art.frameWidth;
        return { geo.centre.x - art.pivotX * perStripPixel, geo.centre.y - geo.lift - art.pivotY * perStripPixel,
                 width, height };
    }

    // Without a strip there is no frame to fit, but drawFallbackShadow still needs a position and
    // width, so a square in proportion to the cap stands in.
    const float side = 1.5867977f * cap;
    return { geo.centre.x - 0.7686051f * cap, geo.centre.y - 0.66943026f * cap, side, side };
}

bool KnobComponent::displayIsLarge() const
{
    // Dividing by the UI scale keeps the choice steady while the window is resized: 135 pixels at
    // scale 1.5 are 90 design pixels and still count as large.
    const float designSize = (float) std::min (getWidth(), getHeight()) / std::max (uiScale(), 0.01f);
    return designSize >= 90.0f;
}

const juce::Image* KnobComponent::shadowForDisplaySize() const
{
    // The accessors follow the file names while the test follows the display size. Swapping them
    // to make the words agree would pair each image with the other one's centre and diameter.
    return displayIsLarge() ? &smallShadowImage() : &bigShadowImage();
}

float KnobComponent::shadowCx() const { return displayIsLarge() ? kLargeShadowCx : kSmallShadowCx; }
float KnobComponent::shadowCy() const { return displayIsLarge() ? kLargeShadowCy : kSmallShadowCy; }
float KnobComponent::shadowDia() const { return displayIsLarge() ? kLargeShadowDia : kSmallShadowDia; }

// Used both as the double-click target and as the value editor's bounds, so a change here moves
// the two together.
juce::Rectangle<float> KnobComponent::valueTextRectLocal() const
{
    const auto geo = geometry();
    // Measured against a content height of 64. The minimum half width of 45 and the minimum width
    // of 90 both take over below c = 0.75, so the rectangle stays centred at small sizes.
    const float c = std::max (geo.content.getHeight() / 64.0f, 0.5f);
    const juce::Rectangle<float> text { geo.centre.x - std::max (60.0f * c, 45.0f),
                                        geo.centre.y + 0.44f * geo.size - std::max (4.0f * c, 2.0f),
                                        std::max (120.0f * c, 90.0f), std::max (15.0f * c, 12.0f) };
    const auto visible = text.getIntersection (getLocalBounds().toFloat());
    return visible.isEmpty() ? juce::Rectangle<float>() : visible;
}

float KnobComponent::getPointerProportion()
{
    return (float) juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()));
}

// Needs at least one frame, which callers check first; with none, the modulo would divide by zero.
// With 141 frames and an offset of 91, proportion 0.5 gives index 70, then 161 % 141 = 20.
int KnobComponent::frameIndexFor (const Art& art, double proportion) const
{
    const int count = art.numFrames;
    const double q = art.reversed ? 1.0 - proportion : proportion;
    int index = juce::jlimit (0, count - 1, juce::roundToInt ((count - 1) * q));
    // The remainder is taken twice so that a negative offset would also end up in the range 0 to
    // count - 1.
    if (art.frameOffset != 0)
        index = (count + ((index + art.frameOffset) % count)) % count;
    return index;
}

//==============================================================================
void KnobComponent::paint (juce::Graphics& g)
{
    const double proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()));
    const auto art = currentArt();

    if (art.strip == nullptr || art.numFrames < 1)
    {
        paintVectorKnob (g, (float) proportion);
        return;
    }

    const int index = frameIndexFor (art, proportion);
    const auto frameRect = knobFrameRectFor (art);
    const int width = juce::roundToInt (frameRect.getWidth());
    const int height = std::max (1, juce::roundToInt (frameRect.getHeight()));
    // The key counts physical pixels while frameRect is in logical units: a 61-wide knob on a
    // display of scale 2 needs frames 122 wide.
    const auto key = frameKeyFor (art, g.getInternalContext().getPhysicalPixelScaleFactor(), index);
    const int pixelWidth = key.width, pixelHeight = key.height;

    // The frames at this size are shared by every knob showing the strip at it; each one is
    // resampled once, not on every change of the value.
    if (frames == nullptr || art.strip != frameCacheSource || frames->width() != pixelWidth
        || frames->height() != pixelHeight)
    {
        // At a new size the strip may still be being read, and the frame has to be resampled:
        // both happen on worker threads, rather than holding up the message thread. Meanwhile
        // the frame last shown is drawn stretched; a knob in a window that has shown none yet
        // draws nothing. Only a knob painted off screen, with nothing to show, waits.
        auto resized = readyFrames (key);
        // Only a frame of the same strip may be stretched as a stopgap; after a change of art the
        // old one would show the wrong knob.
        const bool stale = frameCache.isValid() && art.strip == frameCacheSource;
        // Without this test a strip that cannot be read would be requested again on each repaint,
        // and the knob would never get its vector face.
        if (resized == nullptr && KnobFrames::unreadable (*art.strip, pixelWidth, pixelHeight))
        {
            paintVectorKnob (g, (float) proportion);
            return;
        }
        if (resized == nullptr && (stale || getPeer() != nullptr))
        {
            if (stale)
            {
                g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
                g.drawImage (frameCache, frameRect);
            }
            // The request's callback repaints the knob, and that paint finds the frames and passes
            // this block.
            requestFrame (key);
            return;
        }
        if (resized == nullptr)
            resized = KnobFrames::framesFor (*art.strip, pixelWidth, pixelHeight);
        // The frames, their strip and the cached index change together. The index of -1 makes the
        // code below fetch a frame from the new set, even when the value has not moved.
        frames = std::move (resized);
        preparedFrames = nullptr;
        frameCacheSource = art.strip;
        frameCacheIndex = -1;
    }
    if (frames == nullptr)
    {
        paintVectorKnob (g, (float) proportion);
        return;
    }
    // At an unchanged size a new value goes straight to the set for its frame, without a worker.
    // Values that fall on the same frame reuse the cached image.
    if (index != frameCacheIndex || ! frameCache.isValid())
    {
        frameCache = frames->frame (index);
        frameCacheIndex = index;
        frameCachePixelWidth = pixelWidth;
        frameCachePixelHeight = pixelHeight;
    }

    // A knob too small to show anything keeps its 1 x 1 cache and draws nothing.
    if (width <= 0)
        return;

    // Whole coordinates and the rounded size used for the key keep the frame's pixels in step with
    // the display's.
    const juce::Rectangle<int> target { juce::roundToInt (frameRect.getX()), juce::roundToInt (frameRect.getY()), width,
                                        height };
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (frameCache, target.toFloat());

    // The property dims a knob that still takes input; disabling the component dims it as well.
    if (! isEnabled() || (bool) getProperties().getWithDefault ("visuallyDisabled", false))
    {
        // Darken only the knob's own pixels: the frame's alpha is the clip.
        juce::Graphics::ScopedSaveState state (g);
        // The clip image is in physical pixels, so it is first scaled back to logical size (61 /
        // 122 = 0.5) and then moved to the target. In the other order the offset would be scaled
        // too.
        g.reduceClipRegion (frameCache, juce::AffineTransform::scale ((float) width / (float) pixelWidth,
                                                                      (float) height / (float) pixelHeight)
                                            .translated ((float) target.getX(), (float) target.getY()));
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (target);
    }
}

// Rounds to logical pixels first and to physical ones second: a width of 60.97 becomes 61 and, at
// scale 1.25, 76. prepareArt repeats these steps and must stay in agreement, or it prepares sizes
// that paint does not look up.
KnobComponent::FrameKey KnobComponent::frameKeyFor (const Art& art, float pixelScale, int index) const
{
    const auto frameRect = knobFrameRectFor (art);
    const int width = juce::roundToInt (frameRect.getWidth());
    const int height = std::max (1, juce::roundToInt (frameRect.getHeight()));
    return { art.strip, std::max (1, juce::roundToInt ((float) width * pixelScale)),
             std::max (1, juce::roundToInt ((float) height * pixelScale)), index };
}

// Looks in the knob's own set, then in the one a worker delivered, then in the shared store. Null
// means that the frame has yet to be made.
std::shared_ptr<KnobFrames::Sized> KnobComponent::readyFrames (const FrameKey& key) const
{
    // A set fills up frame by frame, so a matching size is not enough and the wanted index must be
    // present. The strip is passed separately because each set's strip is kept in a member beside
    // it.
    const auto fits = [&key] (const std::shared_ptr<KnobFrames::Sized>& f, const KnobFrames::Strip* strip) {
        return f != nullptr && strip == key.strip && f->width() == key.width && f->height() == key.height
               && f->hasFrame (key.index);
    };
    if (fits (frames, frameCacheSource))
        return frames;
    if (fits (preparedFrames, preparedStrip))
        return preparedFrames;
    auto shared = KnobFrames::framesFor (*key.strip, key.width, key.height, false);
    return shared != nullptr && shared->hasFrame (key.index) ? shared : nullptr;
}

void KnobComponent::requestFrame (const FrameKey& key)
{
    // Paint may run many times before the frame arrives; the same key is asked for once.
    if (key == requestedFrame)
        return;
    requestedFrame = key;
    // Raising the ticket makes earlier requests of this knob out of date, so during a resize only
    // the latest size is still wanted.
    const int ticket = ++*wantedTicket;
    KnobFrames::prepareFrameAsync (*key.strip, key.width, key.height, key.index, wantedTicket, ticket,
                                   [safe = juce::Component::SafePointer<KnobComponent> (this), key] (auto sized) {
                                       // The knob may have been deleted, or may have asked for
                                       // another frame, by the time the answer arrives.
                                       if (safe == nullptr || ! (safe->requestedFrame == key))
                                           return;
                                       // Cleared even on failure, otherwise this key could not be
                                       // requested again.
                                       safe->requestedFrame = {};
                                       if (sized != nullptr)
                                       {
                                           safe->preparedFrames = std::move (sized);
                                           safe->preparedStrip = key.strip;
                                       }
                                       // A null result repaints too, so that paint can switch to
                                       // the vector face if the strip has turned out to be
                                       // unreadable.
                                       safe->repaint();
                                   });
}

// True means there is nothing to wait for, which includes a knob without size or strip. It can be
// polled: while a request is pending, asking again for the same key starts no second one.
bool KnobComponent::prepareFrame()
{
    const auto art = currentArt();
    if (art.strip == nullptr || art.numFrames < 1 || getWidth() <= 0 || getHeight() <= 0)
        return true;
    // The scale has to equal the one paint gets from its graphics context; a different one leads
    // to another key, and paint would request the frame afresh.
    const auto key = frameKeyFor (art, physicalPixelScaleOf (*this),
                                  frameIndexFor (art, juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()))));
    // A strip that cannot be read never will be: the knob is ready with the face it draws instead.
    if (readyFrames (key) != nullptr || KnobFrames::unreadable (*key.strip, key.width, key.height))
        return true;
    requestFrame (key);
    return false;
}

// Walks the whole tree below root, hidden knobs included, and skips only those without size. The
// root itself is not looked at.
void KnobComponent::prepareArt (juce::Component& root)
{
    // Sizes of one strip are gathered first, so that the strip is read once for all of them.
    std::map<const KnobFrames::Strip*, std::vector<juce::Point<int>>> sizes;
    const float pixelScale = physicalPixelScaleOf (root);
    // A std::function, because the lambda has to call itself by name.
    const std::function<void (juce::Component&)> gather = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (auto* knob = dynamic_cast<KnobComponent*> (child); knob != nullptr && ! knob->getBounds().isEmpty())
            {
                const auto art = knob->currentArt();
                if (art.strip != nullptr)
                {
                    const auto rect = knob->knobFrameRectFor (art);
                    sizes[art.strip].push_back (
                        { std::max (1, juce::roundToInt ((float) juce::roundToInt (rect.getWidth()) * pixelScale)),
                          std::max (1, juce::roundToInt ((float) std::max (1, juce::roundToInt (rect.getHeight())) * pixelScale)) });
                }
            }
            gather (*child);
        }
    };
    gather (root);
    for (const auto& [strip, stripSizes] : sizes)
        KnobFrames::prepare (*strip, stripSizes);
}

// Uses the middle of the content, not the raised centre that the strips use. A big knob with
// content of 100 has a radius of 0.48 * 100 * 0.64, about 30.7.
void KnobComponent::paintVectorKnob (juce::Graphics& g, float proportion) const
{
    const auto geo = geometry();
    const float u = geo.scale;
    const bool big = style == bigYellow;
    const auto centre = geo.content.getCentre();
    const float radius = 0.48f * geo.size * (big ? 0.64f : 0.6f);
    const auto circle = [&] (float r) { return juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre); };

    const juce::Colour c1 = big ? juce::Colour (0xfff8d92a).brighter (0.05f) : juce::Colour (0xffc8c8c8).brighter (0.22f);
    const juce::Colour c2 = big ? juce::Colour (0xfff6d516) : juce::Colour (0xffc8c8c8);
    const juce::Colour c3 = big ? juce::Colour (0xffdbb419).darker (0.18f) : juce::Colour (0xffa0a0a0).darker (0.1f);
    juce::ColourGradient body (c1, centre + juce::Point<float> (-0.55f, -0.65f) * radius, c3,
                               centre + juce::Point<float> (0.55f, 0.7f) * radius, true);
    body.addColour (0.52, c2);
    g.setGradientFill (body);
    g.fillEllipse (circle (radius));

    const int grips = big ? 17 : 13;
    for (int i = 0; i < grips; ++i)
    {
        const float a = (float) i * juce::MathConstants<float>::twoPi / (float) grips;
        const juce::Point<float> direction { std::cos (a - juce::MathConstants<float>::halfPi),
                                             std::sin (a - juce::MathConstants<float>::halfPi) };
        // The angle runs clockwise from 12 o'clock. Opacity moves between 0.05 and 0.18 and peaks
        // near 310 degrees, the upper left, where the body's gradient is brightest as well.
        g.setColour (juce::Colours::white.withAlpha (0.115f + 0.065f * std::cos (a - 5.4035397f)));
        g.drawLine ({ centre + direction * (0.72f * radius), centre + direction * (0.98f * radius) }, u);
    }

    if (style == smallGrey)
    {
        const float capRadius = 0.64f * radius;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc8c8c8).brighter (0.28f),
                                                 centre + juce::Point<float> (-0.288f, -0.352f) * radius,
                                                 juce::Colour (0xffa0a0a0).darker (0.12f),
                                                 centre + juce::Point<float> (0.352f, 0.384f) * radius, true));
        g.fillEllipse (circle (capRadius));
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        g.drawEllipse (circle (capRadius), u);
    }

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawEllipse (circle (radius), 1.2f * u);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.drawEllipse (circle (radius - 0.5f * u), u);

    // Measured from 3 o'clock, so the start of 130 degrees equals kRotaryStart less a quarter
    // turn. The sweep is 280 degrees, and proportion 0.5 gives 270, straight up.
    const float angle = 2.268928f + 4.886922f * proportion;
    const juce::Point<float> direction { std::cos (angle), std::sin (angle) };
    const juce::Line<float> pointer { centre + direction * (0.1f * radius), centre + direction * (0.62f * radius) };
    const juce::Point<float> highlightShift { -0.7f * u, -0.7f * u };
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawLine ({ pointer.getStart() + highlightShift, pointer.getEnd() + highlightShift }, 3.2f * u);
    g.setColour (juce::Colour (0xff1f1f1f));
    g.drawLine (pointer, (big ? 3.2f : 2.6f) * u);
}

// Draws in the knob's own coordinates, but into the parent's graphics, whose origin must already
// have been moved to the knob.
void KnobComponent::drawPanelShadowUnderlay (juce::Graphics& g)
{
    const auto art = currentArt();

    if (art.shadowImage != nullptr && art.shadowImage->isValid() && art.shadowDiameter > 0.0f)
    {
        const auto geo = geometry();
        // A cap of 52.63 against a diameter of 140 gives about 0.376. With the big plain strip and
        // centre y of 42.3, centring would put the top at -1.1, while the limit below allows 15.3,
        // so the limit wins.
        const float k = geo.capDiameter / art.shadowDiameter;
        const float left = geo.centre.x - art.shadowCentreX * k;
        // Centred on the knob, but never higher than 3u below the top of the knob body.
        const float top = std::max (geo.centre.y - art.shadowCentreY * k,
                                    geo.centre.y + 3.0f * geo.scale - art.bodyTopRatio * geo.capDiameter - geo.lift);
        g.setOpacity (0.82f);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (*art.shadowImage, { left, top, (float) art.shadowImage->getWidth() * k,
                                         (float) art.shadowImage->getHeight() * k });
    }
    else
    {
        drawFallbackShadow (g, art);
    }

    // Opacity stays set on the context, so it is put back for whatever is drawn next.
    g.setOpacity (1.0f);
}

void KnobComponent::drawFallbackShadow (juce::Graphics& g, const Art& art) const
{
    const auto frameRect = knobFrameRectFor (art);
    // The shadow is a square 1.7 times the frame's width, so a frame 61 wide asks for a copy of
    // 104 x 104.
    const int size = juce::roundToInt (1.7f * frameRect.getWidth());

    juce::Image image;
    {
        // A panel's shadows may be painted in bands on several threads at once.
        static std::mutex lock;
        // Held while the copy is made as well, so that two threads wanting the same size do not
        // both build it. Drawing happens after the release, from this call's own reference to the
        // image.
        const std::lock_guard<std::mutex> guard (lock);
        auto& cache = scaledTarvikShadow();
        for (const auto& entry : cache)
            if (entry.width == size && entry.height == size)
                image = entry.image;

        if (! image.isValid() && size > 0 && tarvikShadowImage().isValid())
        {
            cache.push_back ({ size, size, downscaleImage (tarvikShadowImage(), size, size) });
            if (cache.size() > kMaxShadowCacheEntries)
                cache.erase (cache.begin());
            image = cache.back().image;
        }
    }

    if (! image.isValid())
        return;

    g.setOpacity (0.82f);
    g.drawImageAt (image, juce::roundToInt (frameRect.getX() - 0.35234377f * frameRect.getWidth()),
                   juce::roundToInt (frameRect.getY() - 0.17578125f * frameRect.getWidth()));
}

// Meant for the parent's own painting, before its children are drawn on top. Only direct children
// are visited, unlike in prepareArt, so a nested panel has to call this for itself.
void KnobComponent::paintPanelShadows (juce::Graphics& g, juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        auto* knob = dynamic_cast<KnobComponent*> (child);
        if (knob == nullptr || ! knob->isVisible())
            continue;

        // Restores the origin after each knob; otherwise the offsets would add up from one to the
        // next.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (knob->getPosition());
        knob->drawPanelShadowUnderlay (g);
    }
}

//==============================================================================
void KnobComponent::mouseDown (const juce::MouseEvent& e)
{
    dragMoved = false;

    if (isSecondaryClick (e.mods))
    {
        // Stays set until the release, so the slider does not receive a drag or a mouse-up for a
        // press it was not told about.
        rightClickActive = true;
        if (onRightClick != nullptr)
            onRightClick();
        return;
    }

    rightClickActive = false;
    {
        // Marks the change as the knob's own: snapValue snaps only under this flag, and
        // valueChanged leaves such a change alone.
        const juce::ScopedValueSetter<bool> internal (internalChange, true);
        Slider::mouseDown (e);
    }

    if (isEnabled())
    {
        // Set after the slider has handled the press, so lastUserValue already holds whatever
        // value the press itself produced.
        userGestureActive = true;
        lastUserValue = getValue();
    }
}

void KnobComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (rightClickActive)
        return;

    // Movement of up to 3 pixels still counts as a click, which lets a double-click with a
    // slightly unsteady hand reset the knob.
    if (e.position.getDistanceFrom (e.mouseDownPosition) > 3.0f)
        dragMoved = true;

    {
        const juce::ScopedValueSetter<bool> internal (internalChange, true);
        Slider::mouseDrag (e);
    }
    // Taken after the slider has moved, since this is the value that valueChanged restores when
    // something else writes during the gesture.
    lastUserValue = getValue();
}

void KnobComponent::mouseUp (const juce::MouseEvent& e)
{
    if (rightClickActive)
    {
        rightClickActive = false;
        return;
    }

    // Two gestures are remembered because a double-click is made of two and arrives after the
    // second release. The older one must be shifted before it is overwritten.
    secondLastGestureWasDrag = lastGestureWasDrag;
    lastGestureWasDrag = dragMoved;
    {
        const juce::ScopedValueSetter<bool> internal (internalChange, true);
        Slider::mouseUp (e);
    }
    // Cleared only after the slider has finished the release, so that outside values are held off
    // until then.
    userGestureActive = false;
}

void KnobComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A disabled knob (a muted band) takes no edit: its editor would only linger read-only.
    if (isSecondaryClick (e.mods) || ! isEnabled())
        return;

    // Tested before the drag history, so the value text opens its editor even straight after a
    // drag.
    if (valueTextRectLocal().contains (e.position))
    {
        openValueEditor();
        return;
    }

    // A double-click whose clicks moved the knob is the tail of a drag, not a reset.
    if (lastGestureWasDrag || secondLastGestureWasDrag)
        return;

    {
        const juce::ScopedValueSetter<bool> internal (internalChange, true);
        Slider::mouseDoubleClick (e);
    }
    lastUserValue = getValue();
}

void KnobComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    {
        const juce::ScopedValueSetter<bool> internal (internalChange, true);

        if (stepValues.empty() || ! isEnabled())
            Slider::mouseWheelMove (e, wheel);
        else
            wheelOneStep (e, wheel);
    }
    lastUserValue = getValue();
}

// The slider's own wheel handling measures the move through the bound parameter's range, whose
// snapping turns a small move back into the same entry, so nothing would change; JUCE 7 gives no
// way to read that range and put it back around the call. A stepped knob therefore takes the
// next entry in the wheel's direction itself, as one gesture, whatever the delta's size.
void KnobComponent::wheelOneStep (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Some systems deliver the same wheel event twice.
    if (! isScrollWheelEnabled() || e.eventTime == lastWheelTime || e.mods.isAnyMouseButtonDown())
        return;
    lastWheelTime = e.eventTime;

    // The stronger axis decides, and a horizontal move counts with its sign turned round. Only the
    // sign is used from here on.
    float amount = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        amount = -amount;
    if (amount == 0.0f)
        return;

    // In force for this scope only; it makes snapValue look for the neighbouring entry and not the
    // nearest one.
    const juce::ScopedValueSetter<int> direction (wheelDirection, amount > 0.0f ? 1 : -1);
    const double current = getValue();
    // Adding the direction only makes the attempted value differ from the current one, because
    // snapValue returns an equal value untouched. With steps 1, 2, 4, 8 and a value of 2, an
    // upward move attempts 3 and gets 4.
    const double next = snapValue (current + (double) wheelDirection, notDragging);
    // At either end of the steps snapValue returns the current value, and no empty gesture is
    // sent.
    if (approximatelySame (next, current))
        return;

    const juce::Slider::ScopedDragNotification gesture (*this);
    setValue (next, juce::sendNotificationSync);
}

// Needs at least one step, as front() on an empty list is undefined. The steps may be in any
// order, and a tie keeps the earlier entry: with 1, 2, 4 the value 3 gives 2.
double KnobComponent::nearestStep (double value) const
{
    double best = stepValues.front();
    for (const double step : stepValues)
        if (std::abs (step - value) < std::abs (best - value))
            best = step;
    return best;
}

double KnobComponent::snapValue (double attemptedValue, DragMode)
{
    if (stepValues.empty() || ! internalChange)
        return attemptedValue;

    const double current = getValue();
    // A press that does not move the value must not snap it, so a value lying between steps
    // survives a mere click.
    if (approximatelySame (attemptedValue, current))
        return attemptedValue;

    // Searches the whole list, so its order does not matter. The margin of 1e-9 keeps an entry
    // that equals the current value, apart from rounding, from being found as its own successor.
    if (wheelDirection > 0)
    {
        double next = current;
        bool found = false;
        for (const double step : stepValues)
            if (step > current + 1e-9 && (! found || step < next))
            {
                next = step;
                found = true;
            }
        return next;
    }

    if (wheelDirection < 0)
    {
        double next = current;
        bool found = false;
        for (const double step : stepValues)
            if (step < current - 1e-9 && (! found || step > next))
            {
                next = step;
                found = true;
            }
        return next;
    }

    return nearestStep (attemptedValue);
}

void KnobComponent::valueChanged()
{
    // While the user holds the knob, a value from outside (host automation, a re-binding panel)
    // would fight the drag: the user's value is put back on screen and wins at the next move.
    if (! userGestureActive || internalChange || restoringValue)
        return;

    if (! approximatelySame (getValue(), lastUserValue))
    {
        // Stops this method from acting again on its own write. If the user holds 5 and the host
        // writes 7, the knob goes back to 5 and no listener is told.
        const juce::ScopedValueSetter<bool> restoring (restoringValue, true);
        setValue (lastUserValue, juce::dontSendNotification);
    }
}

//==============================================================================
void KnobComponent::closeValueEditor()
{
    valueEditorDismisser.reset();
    valueEditor.reset();
    repaint();
}

void KnobComponent::openValueEditor()
{
    if (valueEditor != nullptr)
        closeValueEditor();

    valueEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *valueEditor;
    addAndMakeVisible (editor);
    editor.setBounds (valueTextRectLocal().toNearestInt());
    editor.setJustification (juce::Justification::centred);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff3b4790));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff0f0f0));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xfff6d516));
    // The value text's own font and size (drawTickArcForKnob), not the editor's default 14 px.
    editor.setFont (playFontFor (*this, std::max (12.0f * uiScale(), 9.0f)));

    // Only the initial text is filtered ("-6.0 dB" opens as "-6.0"); the user may type anything.
    editor.setText (getTextFromValue (getValue()).retainCharacters ("0123456789.+-"), false);
    // Filling in the initial text is not an edit, and the listener is attached only after it, so
    // the flag turns true through the user's typing.
    valueEditorEdited = false;

    editor.addListener (&editorKeys);
    editor.selectAll();
    // JUCE expects a component to be showing before it takes the keyboard focus.
    if (editor.isShowing())
        editor.grabKeyboardFocus();

    valueEditorDismisser = std::make_unique<ValueEditorDismisser> (editor, [this] { commitValueEditor (true); });
}

void KnobComponent::commitValueEditor (bool apply)
{
    // Removing the editor can make it lose focus, which calls this again. The pointer is already
    // null by then, so the second call ends here and the value is written once.
    if (valueEditor == nullptr)
        return;

    const auto text = valueEditor->getText();
    // Closing without typing must not write the value: -6.04 shown as "-6.0" would otherwise be
    // rounded just by opening the editor.
    const bool edited = valueEditorEdited;
    valueEditorDismisser.reset();
    valueEditor.reset();

    // Text that is neither a number nor "off" leaves the value as it was; so does a conversion
    // that finds no value in it (an "off" for a knob without one).
    double value = apply && edited && classifyTypedValue (text) != TypedValue::none
                       ? getValueFromText (text)
                       : std::numeric_limits<double>::quiet_NaN();
    if (std::isfinite (value))
    {
        // setValue does not pass through snapValue, so typed numbers are brought to a step here.
        if (! stepValues.empty())
            value = nearestStep (value);

        const juce::ScopedValueSetter<bool> internal (internalChange, true);
        if (parameter != nullptr)
        {
            // The synchronous notification makes the parameter's write fall between begin and end,
            // so a host records it as one gesture.
            parameter->beginChangeGesture();
            setValue (value, juce::sendNotificationSync);
            parameter->endChangeGesture();
        }
        else
        {
            // Without a parameter of its own the knob still writes one gesture, through the
            // drag notifications its attachment listens to.
            const juce::Slider::ScopedDragNotification gesture (*this);
            setValue (value, juce::sendNotificationSync);
        }
        lastUserValue = getValue();
    }

    repaint();
}

void KnobComponent::EditorKeys::textEditorTextChanged (juce::TextEditor&) { knob.valueEditorEdited = true; }
void KnobComponent::EditorKeys::textEditorReturnKeyPressed (juce::TextEditor&) { knob.commitValueEditor (true); }
// Resetting the editor empties the pointer first, so a loss of focus caused by the removal finds
// nothing to commit and Escape really discards the text.
void KnobComponent::EditorKeys::textEditorEscapeKeyPressed (juce::TextEditor&) { knob.closeValueEditor(); }
void KnobComponent::EditorKeys::textEditorFocusLost (juce::TextEditor&) { knob.commitValueEditor (true); }

} // namespace velkon
