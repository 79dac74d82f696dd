#pragma once

#include "../controls/ValueEditorDismisser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace velkon
{
class LumoraProcessor;

// Hanning-windowed magnitude spectrum of `samples` (n of them), folded into `spectrumDb`
// (n/2 + 1 bins, dBFS of a sine's amplitude, -120..0) a fifth of the way per call. `work` holds 2n floats.
void runFFT (juce::dsp::FFT& fft, float* work, float* spectrumDb, const float* samples, int n);

// Draws a band node; when highlighted, with a soft halo of the ring colour.
void drawEQNode (juce::Graphics& g, float x, float y, float radius, juce::Colour fill, juce::Colour ring,
                 bool highlighted, float scale);

// The EQ response under the knob panel: the curves of the equaliser over 20 Hz..20 kHz, one
// draggable node per band, the pre- and post-EQ spectra underneath, a value pop-up with a typed-value
// editor, and the "EDIT:" label naming the EQ channel being edited. Message thread only, except
// parameterChanged, which host automation may call from any thread.
class EQFreqView : public juce::Component,
                   public juce::AudioProcessorValueTreeState::Listener,
                   public juce::AsyncUpdater,
                   public juce::Timer
{
public:
    enum DragTarget : int
    {
        none = 0,
        highPass,
        lowShelf,
        lowMid,
        highMid,
        highShelf,
        lowPass
    };

    explicit EQFreqView (LumoraProcessor&);
    ~EQFreqView() override;

    std::function<void()> onBypassToggled;
    std::function<void()> onEditTargetClicked;
    std::function<void (int cycle, bool store)> onFftViewCycleChanged;

    // Time in milliseconds and the pointer position in view coordinates; tests replace them to
    // control the pop-up's timing and the hovered node.
    std::function<double()> clock;
    std::function<juce::Point<float>()> pointerPosition;

    // Analyser on; the editor reads it too.
    bool fftEnabled = true;

    void setEqDisplay (int channel, bool linked);
    void setDbScale (int dB);

    void setFFTEnabled (bool on);
    // Clamped to 11..13.
    void setFftOrder (int order);
    void setOctCorrSlope (float dBPerOctave);
    // A value outside 0..2 becomes 0.
    void setFftViewCycle (int cycle);
    void setFftChannelContext (bool mono, bool midSide, bool linked, int activeChannel);
    // Reads the processor's newest samples into both spectra; only while the analyser is on and
    // the view is visible.
    void updateFFT();

    int getDisplayedChannel() const noexcept { return displayedChannel; }
    bool isStereoLinked() const noexcept { return stereoLinked; }
    int getFftOrder() const noexcept { return fftOrder; }
    float getOctCorrSlope() const noexcept { return octCorrSlope; }
    int getDbScale() const noexcept { return dbScale; }
    int getFftViewCycle() const noexcept { return fftViewCycle; }
    int getCurveUpdates() const noexcept { return curveUpdates; }
    int getFftUpdates() const noexcept { return fftUpdates; }

    // ---- geometry -----------------------------------------------------------------------------
    struct Layout
    {
        float s = 1.0f;
        juce::Rectangle<float> plot;
        float dbRange = 18.0f;

        float dbSpan() const noexcept { return 2.0f * dbRange; }
        float x (float hz) const noexcept;
        float y (float dB) const noexcept;
        float hzAt (float x) const noexcept;
    };
    Layout makeLayout() const;

    // The dB grid: -S, -S/2, +S/2, +S for the dB scale S, then the 0 dB line.
    struct GridLine
    {
        float dB;
        juce::String label;
    };
    std::array<GridLine, 5> dbGridLines() const;

    struct Hit
    {
        DragTarget target = none;
        float distance = 0.0f;
    };
    // The node within reach of `point`, the high bands first.
    Hit nodeAt (juce::Point<float> point) const;
    float hitRadius() const;

    // ---- bands ----------------------------------------------------------------------------------
    const char* activeParamId (const char* id) const;
    const char* bandFreqId (int target) const;
    const char* bandQId (int target) const;
    const char* bandGainId (int target) const;
    // NaN when the node is absent (a cut filter at Off).
    float bandFreqHz (int target) const;
    float bandNodeDb (int target) const;
    static juce::Colour bandColour (int target);
    bool isBandMuted (int target) const;
    juce::Range<float> bandFreqDisplayRange (int target) const;
    void setBandFreq (int target, float hz);
    void resetBand (int target);

    const float* curveFrequencies() const noexcept { return freqs; }
    const float* responseCurve() const noexcept { return responseDb; }
    const float* otherResponseCurve() const noexcept { return otherResponseDb; }
    const float* cutResponseCurve() const noexcept { return cutResponseDb; }
    DragTarget getHoverTarget() const noexcept { return hoverTarget; }
    DragTarget getDragTarget() const noexcept { return dragTarget; }

    // ---- analyser -------------------------------------------------------------------------------
    float getBinHz() const noexcept { return binHz; }
    const juce::String& getFftChannelName() const noexcept { return fftChannelName; }
    const juce::String& getEqChannelLabel() const noexcept { return eqChannelLabel; }
    juce::Rectangle<float> getFftLabelRect() const noexcept { return fftLabelRect; }
    juce::Rectangle<float> getEditLabelRect() const noexcept { return editLabelRect; }
    float* preSpectrum() noexcept { return preSpectrumDb; }
    float* postSpectrum() noexcept { return postSpectrumDb; }
    // The bins the spectra draw at the current size, sample rate and width (empty when none).
    juce::Range<int> drawnBinRange() const;
    // Level of bin k as drawn: the stored spectrum, the cut filters' response for the post-EQ one,
    // and the tilt.
    float drawnLevelDb (const float* spectrumDb, int bin, bool post) const;
    void refreshFftChannelView();

    // ---- value pop-up and editor --------------------------------------------------------------
    void showValuePopup (DragTarget t, bool delayed);
    void hideValuePopup();
    void openValueEditor (int row);
    void commitValueEditor (bool apply);
    bool isFreqRow (int row) const;

    DragTarget getPopupTarget() const noexcept { return popupTarget; }
    float getPopupAlpha() const noexcept { return popupAlpha; }
    juce::Rectangle<float> getPopupRect() const noexcept { return popupRect; }
    juce::Rectangle<float> getRowRect (int row) const noexcept { return rowRects[juce::jlimit (0, 2, row)]; }
    int getRowCount() const noexcept { return rowCount; }
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }

    // ---- component ------------------------------------------------------------------------------
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    static constexpr int numCurvePoints = 512;

private:
    double now() const;
    juce::Font labelFont (const Layout&) const;
    juce::AudioProcessorValueTreeState& tree() const;
    juce::RangedAudioParameter* parameter (const char* id) const;
    std::atomic<bool>* muteFlag (int target) const;
    // "digitalQ" read where it matters, not kept through parameter attachments: an attachment would
    // take the message thread's lock when the host automates the switch from its audio thread.
    bool digitalQOn() const;
    void recomputeCurves();
    void clearSpectra();
    void showPopupNow (DragTarget t);
    void endDrag();

    void paintGrid (juce::Graphics&, const Layout&);
    void paintSpectrum (juce::Graphics&, const Layout&, const float* spectrumDb, bool post,
                        juce::Colour fill, juce::Colour outline);
    void paintFftLabel (juce::Graphics&, const Layout&);
    void paintCurves (juce::Graphics&, const Layout&);
    void paintNodes (juce::Graphics&, const Layout&);
    void paintPopup (juce::Graphics&, const Layout&);
    void paintEditLabel (juce::Graphics&, const Layout&);

    LumoraProcessor& processor;

    // Host automation may arrive on another thread, where triggering the update would lock the
    // message queue: the change is flagged here and collected by the poller on the message thread.
    std::atomic<bool> curvesPending { false };
    const juce::Thread::ThreadID messageThread;
    struct CurvePoller : juce::Timer
    {
        explicit CurvePoller (EQFreqView& v) : view (v) {}
        void timerCallback() override;
        EQFreqView& view;
    };
    CurvePoller curvePoller { *this };

    float freqs[numCurvePoints] {};
    float responseDb[numCurvePoints] {};
    float otherResponseDb[numCurvePoints] {};
    float cutResponseDb[numCurvePoints] {};
    int displayedChannel = 0;
    bool stereoLinked = true;
    int curveUpdates = 0;

    DragTarget dragTarget = none;
    DragTarget hoverTarget = none;
    juce::String gestureGainId, gestureFreqId;
    float dragStartFreq = 0.0f, dragStartDb = 0.0f;
    juce::Point<float> dragStartPos;
    bool dragMoved = false;
    bool lastDragMoved = false;
    bool dragPreviewValid = false;
    float dragPreviewFreq = 0.0f, dragPreviewDb = 0.0f;
    int dbScale = 12;
    juce::String eqChannelLabel { "L&R" };
    juce::Rectangle<float> editLabelRect;
    bool editLabelHover = false;

    // Analyser.
    juce::dsp::FFT fft11 { 11 }, fft12 { 12 }, fft13 { 13 };
    int fftOrder = 12;
    float octCorrSlope = 3.0f;
    float fftWork[16384] {};
    float preSpectrumDb[4097];
    float postSpectrumDb[4097];
    float binHz = 48000.0f / 4096.0f;
    juce::String fftChannelName { "L+R" };
    int fftViewCycle = 0;
    bool ctxMono = false, ctxMidSide = false, ctxLinked = true, ctxValid = false;
    int ctxActiveChannel = 0;
    juce::Rectangle<float> fftLabelRect;
    bool fftLabelHover = false;
    int fftUpdates = 0;
    // Reused by every paint, so a repaint does not allocate once they have grown.
    juce::Path fillPath, linePath;

    // Value pop-up and editor.
    DragTarget popupTarget = none;
    float popupAlpha = 0.0f;
    float popupTargetAlpha = 0.0f;
    double popupShowTime = 0.0;
    double lastTickTime = 0.0;
    juce::Rectangle<float> popupRect;
    juce::Rectangle<float> rowRects[3];
    const char* rowParamIds[3] {};
    int rowCount = 0;
    bool popupHover = false;
    double popupHoldUntil = 0.0;
    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<ValueEditorDismisser> valueEditorDismisser;
    int editorRow = -1;
    DragTarget editorTarget = none;
    const char* editorParamId = nullptr;

    struct EditorKeys : juce::TextEditor::Listener
    {
        explicit EditorKeys (EQFreqView& v) : view (v) {}
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;
        void textEditorFocusLost (juce::TextEditor&) override;
        EQFreqView& view;
    };
    EditorKeys editorKeys { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQFreqView)
};

} // namespace velkon
