#pragma once

#include "KnobFrames.h"
#include "ValueEditorDismisser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace velkon
{

// Cap diameter of a knob whose content rectangle is `content`: the art's cap proportion for the
// large style (also for a slider that does not say) or the small one ("knobLarge").
float knobCapDiameterFor (const juce::Slider& slider, juce::Rectangle<float> content);

// The rotary knob of every panel: a slider whose face is one frame of a pre-rendered film strip.
// Its parent paints the drop shadows of all its knobs first (paintPanelShadows) and the tick arc
// around each one (drawTickArcForKnob).
class KnobComponent : public juce::Slider
{
public:
    // Any other value draws the lit strips (yellow), so the type is fixed to int.
    enum Style : int
    {
        bigYellow = 0,
        smallGrey = 1
    };

    // One film strip: frames side by side, the knob's pivot inside a frame, and the drop shadow
    // for the current displayed size. Frames and shadows are shared by every knob of the process.
    struct Art
    {
        const KnobFrames::Strip* strip = nullptr;
        int numFrames = 0;
        int frameWidth = 0, frameHeight = 0;
        float pivotX = 0.0f, pivotY = 0.0f;
        float capScale = 1.0f;
        bool reversed = false;
        int frameOffset = 0;
        float bodyTopRatio = 0.0f;
        const juce::Image* shadowImage = nullptr;
        float shadowCentreX = 0.0f, shadowCentreY = 0.0f, shadowDiameter = 0.0f;
    };

    explicit KnobComponent (Style styleToUse);
    ~KnobComponent() override;

    // Called instead of the slider on a right-button or ctrl mouse-down.
    std::function<void()> onRightClick;
    // When not empty the knob only takes these values (in the slider's unit).
    std::vector<double> stepValues;
    // The film strip with a pointer line instead of the plain one.
    bool usePointerArt = false;
    // When set, a typed value is written inside a change gesture of this parameter.
    juce::AudioProcessorParameter* parameter = nullptr;

    Style getStyle() const { return style; }
    // The user holds the knob: panels defer re-binding it until the gesture ends.
    bool isUserGestureActive() const { return userGestureActive; }

    // ---- art and painting ------------------------------------------------------------------
    Art currentArt() const;
    juce::Rectangle<float> knobFrameRectFor (const Art& art) const;
    juce::Rectangle<float> knobFrameRect() const { return knobFrameRectFor (currentArt()); }
    bool displayIsLarge() const;
    const juce::Image* shadowForDisplaySize() const;
    float shadowCx() const;
    float shadowCy() const;
    float shadowDia() const;
    // Where the value text lies; a double-click there opens the value editor.
    juce::Rectangle<float> valueTextRectLocal() const;
    float getPointerProportion();

    void paint (juce::Graphics& g) override;
    // Draws this knob's drop shadow into a context whose origin is the knob's top-left corner.
    void drawPanelShadowUnderlay (juce::Graphics& g);
    // The drop shadows of every visible knob among `parent`'s children, in child order. Only reads
    // what the knobs share, so a panel may paint it in bands on several threads at once.
    static void paintPanelShadows (juce::Graphics& g, juce::Component& parent);
    // Starts reading the film strips of every knob under `root` for the sizes they now have, in
    // parallel on worker threads, so that the first paint after opening or resizing finds them
    // read or being read.
    static void prepareArt (juce::Component& root);
    // Whether the frame for the knob's value at its current size is ready to draw; if not, it is
    // made on a worker thread and the knob repaints when it arrives. Until then a knob in a window
    // draws the frame it showed last, stretched, or nothing before its first frame.
    bool prepareFrame();

    // Key of the resampled frame last drawn: frame index (-1 before the first paint) and size in
    // physical pixels. The image is the shared frame at that size, taken again whenever the key changes.
    int cachedFrameIndex() const { return frameCacheIndex; }
    juce::Point<int> cachedFramePixelSize() const { return { frameCachePixelWidth, frameCachePixelHeight }; }
    const juce::Image& cachedFrame() const { return frameCache; }

    // ---- value editor ----------------------------------------------------------------------
    void openValueEditor();
    void commitValueEditor (bool apply);
    juce::TextEditor* getValueEditor() const { return valueEditor.get(); }

    // ---- interaction -----------------------------------------------------------------------
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void valueChanged() override;
    double snapValue (double attemptedValue, DragMode dragMode) override;

private:
    struct Geometry
    {
        float scale;                        // u
        juce::Rectangle<float> content;     // C
        float size;                         // d
        juce::Point<float> centre;          // P
        float capDiameter;
        float lift;                         // how far the art's pivot sits above P
    };

    // Closes the value editor through its Return, Escape and focus-loss messages; JUCE tolerates
    // a listener deleting the editor, which a callback member of the editor would not.
    struct EditorKeys : juce::TextEditor::Listener
    {
        explicit EditorKeys (KnobComponent& k) : knob (k) {}
        void textEditorTextChanged (juce::TextEditor&) override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;
        void textEditorFocusLost (juce::TextEditor&) override;
        KnobComponent& knob;
    };

    float uiScale() const;
    Geometry geometry() const;
    int frameIndexFor (const Art& art, double proportion) const;
    double nearestStep (double value) const;
    void wheelOneStep (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    void closeValueEditor();
    void paintVectorKnob (juce::Graphics& g, float proportion) const;
    void drawFallbackShadow (juce::Graphics& g, const Art& art) const;

    bool dragMoved = false;
    bool lastGestureWasDrag = false, secondLastGestureWasDrag = false;
    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<ValueEditorDismisser> valueEditorDismisser;
    bool valueEditorEdited = false;
    bool userGestureActive = false;
    bool rightClickActive = false;
    int wheelDirection = 0;
    juce::Time lastWheelTime;
    bool internalChange = false;
    bool restoringValue = false;
    double lastUserValue = 0.0;
    Style style;

    // Where the frame for the current size and value stands: made, or being made on a worker.
    struct FrameKey
    {
        const KnobFrames::Strip* strip = nullptr;
        int width = 0, height = 0, index = -1;
        bool operator== (const FrameKey& o) const
        {
            return strip == o.strip && width == o.width && height == o.height && index == o.index;
        }
    };
    FrameKey frameKeyFor (const Art& art, float pixelScale, int index) const;
    // The frames ready for `key`, from those shown or those a worker made; null if not made yet.
    std::shared_ptr<KnobFrames::Sized> readyFrames (const FrameKey& key) const;
    void requestFrame (const FrameKey& key);

    std::shared_ptr<KnobFrames::Sized> frames, preparedFrames;
    const KnobFrames::Strip* preparedStrip = nullptr;
    FrameKey requestedFrame;
    std::shared_ptr<std::atomic<int>> wantedTicket = std::make_shared<std::atomic<int>> (0);
    juce::Image frameCache;
    const KnobFrames::Strip* frameCacheSource = nullptr;
    int frameCacheIndex = -1;
    int frameCachePixelWidth = 0, frameCachePixelHeight = 0;

    EditorKeys editorKeys { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobComponent)
};

} // namespace velkon
