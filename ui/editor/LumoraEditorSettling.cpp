#include "LumoraEditor.h"

#include "../controls/ControlScale.h"
#include "../controls/KnobComponent.h"
#include "../controls/LEDMeter.h"
#include "../controls/ParallelPaint.h"
#include "../controls/StaticLayer.h"
#include "../workers/WorkQueue.h"

#include <atomic>
#include <cmath>

namespace velkon
{

// A chrome layer and its rail strips painted on a worker for a plan.
struct LumoraEditor::PreparedChrome
{
    ChromePlan plan;
    juce::Image layer;
    std::vector<ScaledStrip> strips;
    std::atomic<bool> done { false };
};

namespace
{
// One worker for the editors' chrome layers, kept for the process and joined when the module
// unloads. A layer asked for while another is painted waits for that one only: those asked for in
// between, for sizes a corner drag passed, are dropped.
// How many of the window's pixels the last steps of settling paint in one message, the window
// once more and then the settled frame: about as many as the whole editor at 100 %.
constexpr int pixelsPerMessage = 1 << 20;

WorkQueue& chromePainter()
{
    static WorkQueue jobs (1);
    return jobs;
}

// The visible components of type T at or under `parent`.
template <typename T>
void collect (juce::Component& parent, std::vector<T*>& found)
{
    if (auto* c = dynamic_cast<T*> (&parent))
        found.push_back (c);
    for (auto* child : parent.getChildren())
        if (child->isVisible())
            collect (*child, found);
}
} // namespace

void LumoraEditor::startChromeJob()
{
    auto job = std::make_shared<PreparedChrome>();
    job->plan = chromePlan();
    preparedChrome = job;
    const int ticket = ++*wantedChrome;
    chromePainter().add (
        [job, images = chromeImages] (const WorkQueue::Job& worker) {
            worker.whileJuceRuns ([&] {
                // Every pixel is under the gradient: the layer is neither cleared nor blended.
                job->layer = juce::Image (juce::Image::RGB, job->plan.width, job->plan.height, false);
                paintInParallel (job->layer, [&] (juce::Graphics& g) { paintChromePlan (g, job->plan, *images); });
                for (const auto& strip : job->plan.strips)
                    job->strips.push_back ({ strip.image->getPixelData(), strip.width, strip.height,
                                             scaleStrip (*strip.image, strip.width, strip.height) });
                job->done = true;
            });
        },
        [wanted = wantedChrome, ticket] { return wanted->load() == ticket; });
}

bool LumoraEditor::adoptPreparedChrome (const juce::String& key)
{
    if (preparedChrome == nullptr || ! preparedChrome->done || preparedChrome->plan.key != key)
        return false;
    chromeCache = preparedChrome->layer;
    chromeCacheKeyStored = key;
    scaledStrips = preparedChrome->strips;
    preparedChrome = nullptr;
    ++chromeRenders;
    return true;
}

void LumoraEditor::showStandIn (bool shown)
{
    // The panels' layers hold what the editor paints under them: one painted while the stand-in
    // showed (a panel painted at the edge of its cover, where a scaled window rounds the cover's
    // clip) would keep the stand-in in its margins for good.
    const bool showing = settleStage == SettleStage::waitingForArt || settleStage == SettleStage::paintingChrome;
    if (shown == showing)
        return;
    const auto& property = StaticLayer::backgroundGenerationProperty;
    getProperties().set (property, (juce::int64) getProperties().getWithDefault (property, 0) + 1);
}

void LumoraEditor::beginSettling()
{
    showStandIn (true);
    settleStage = SettleStage::waitingForArt;
    // A frame half painted for the size just left is of no use.
    partialFrame = {};
    preparedChrome = nullptr;
    ++*wantedChrome;
    waitingForPaint = false;
    coverParts();
    settleTimer.startTimer (5);
}

// JUCE's window on Linux paints nothing while the X server has not yet taken its last image (nor
// before the window has seen that it has), and paints all that was asked for meanwhile in one go
// once it has. A part shown before the last one was on screen would be painted with it, in one
// message: in a window scaled by 2, where the server takes a while with each image, most of the
// parts gathered into one repaint that held the host's message thread for 300 ms. So a step that
// shows something paints it at once when it can, and the next step waits until it has been.
void LumoraEditor::paintShownPartNow()
{
    auto* peer = getPeer();
    paintsSeenWhenShown = paintsSeen;
    waitingForPaint = peer != nullptr;
    if (peer != nullptr)
        peer->performAnyPendingRepaintsNow();
}

bool LumoraEditor::shownPartIsPainted()
{
    if (! waitingForPaint)
        return true;
    auto* peer = getPeer();
    if (peer != nullptr && paintsSeen == paintsSeenWhenShown)
        peer->performAnyPendingRepaintsNow();
    waitingForPaint = peer != nullptr && paintsSeen == paintsSeenWhenShown;
    return ! waitingForPaint;
}

void LumoraEditor::coverParts()
{
    standIn = stretchNearest (settledFrame, getWidth(), getHeight());
    // Each part under a cover of its own, so that showing one repaints only that part; the window's
    // background around them shows the settled frame too (paint) until its layer is ready.
    const auto parts = partsToReveal();
    while (partCovers.size() < parts.size())
    {
        partCovers.push_back (std::make_unique<EditorCover>());
        addChildComponent (*partCovers.back());
    }
    revealQueue.clear();
    for (size_t i = 0; i < partCovers.size(); ++i)
    {
        auto& cover = *partCovers[i];
        if (i >= parts.size())
        {
            cover.setVisible (false);
            continue;
        }
        cover.setBounds (parts[i]->getBounds());
        cover.show (standIn, -parts[i]->getPosition());
        cover.setVisible (true);
        cover.toFront (false);
        revealQueue.push_back (parts[i]);
    }
    if (auto* corner = getResizeCorner())
        corner->toFront (false);
}

void LumoraEditor::paintSettledFrame (juce::Graphics& g)
{
    if (standIn.isValid())
        EditorCover::drawFrame (g, standIn, {});
    else
        g.fillAll (juce::Colour (EditorCover::faceplateColour));
}

std::vector<juce::Component*> LumoraEditor::partsToReveal()
{
    std::vector<juce::Component*> parts;
    for (juce::Component* c : { (juce::Component*) topBar.get(), (juce::Component*) trimMeterRow.get(),
                                (juce::Component*) micLinePanel.get(), (juce::Component*) eqPanel.get(),
                                (juce::Component*) &knobsButton, (juce::Component*) &curveButton,
                                (juce::Component*) eqFreqView.get(), (juce::Component*) bottomBar.get() })
        if (c != nullptr && c->isVisible() && ! c->getBounds().isEmpty())
            parts.push_back (c);
    return parts;
}

void LumoraEditor::settleStep()
{
    // Nothing is prepared or painted for a hidden window; it goes on when the window shows.
    if (isHiddenOnScreen())
        return;
    ++settleSteps;

    switch (settleStage)
    {
        case SettleStage::settled:
            settleTimer.stopTimer();
            return;

        case SettleStage::waitingForArt:
        {
            // Decoded on worker threads since the first editor was made; polled, never waited for.
            const bool chromeArt = ChromeImages::prepareInBackground();
            const bool ledArt = LEDMeter::prepareArt();
            if (! chromeArt || ! ledArt)
                return;
            if (chromeImages == nullptr)
                chromeImages = &ChromeImages::embedded();
            KnobComponent::prepareArt (*this);
            startChromeJob();
            settleStage = SettleStage::paintingChrome;
            return;
        }

        case SettleStage::paintingChrome:
        {
            if (preparedChrome == nullptr || ! preparedChrome->done)
                return;
            const auto key = chromeCacheKey();
            if (! adoptPreparedChrome (key))
            {
                startChromeJob();
                return;
            }
            // The window's background around the parts now shows; the parts stay covered.
            juce::RectangleList<int> around (getLocalBounds());
            for (auto& cover : partCovers)
                if (cover->isVisible())
                    around.subtract (cover->getBounds());
            for (const auto& area : around)
                repaint (area);
            showStandIn (false);
            settleStage = SettleStage::revealing;
            return;
        }

        case SettleStage::revealing:
        {
            // The first part whose knob frames are ready is shown, and painted at once, so that
            // each message paints one part: its layers are made in that paint.
            if (! shownPartIsPainted())
                return;
            for (size_t i = 0; i < revealQueue.size(); ++i)
            {
                auto* part = revealQueue[i].getComponent();
                if (part != nullptr)
                {
                    std::vector<KnobComponent*> knobs;
                    collect (*part, knobs);
                    bool ready = true;
                    for (auto* knob : knobs)
                        ready = knob->prepareFrame() && ready;
                    if (! ready)
                        continue;
                    std::vector<LEDMeter*> meters;
                    collect (*part, meters);
                    for (auto* meter : meters)
                        meter->prepareCache();
                    for (auto& cover : partCovers)
                        if (cover->isVisible() && cover->getBounds() == part->getBounds())
                            cover->setVisible (false);
                }
                revealQueue.erase (revealQueue.begin() + (std::ptrdiff_t) i);
                paintShownPartNow();
                break;
            }
            if (revealQueue.empty())
            {
                for (auto& cover : partCovers)
                    cover->setVisible (false);
                repaintedRows = 0;
                settleStage = SettleStage::repainting;
            }
            return;
        }

        case SettleStage::repainting:
        {
            // Every part and every layer is made by now: the window is painted once more, so that
            // nothing the stand-in painted can stay on screen, one band of whole rows per message.
            // In a window scaled by 2 that is not only copies (the chrome and the EQ panel's
            // layers, kept at the editor's size, are resampled into the window's pixels): the
            // whole window in one message held the host's message thread as long as the capture.
            // Whole rows give a whole window's pixels: the renderer computes a pixel from its
            // position and the span of its row it lies in, and a band never cuts a row.
            if (! shownPartIsPainted())
                return;
            if (repaintedRows >= getHeight())
            {
                settleStage = SettleStage::capturing;
                return;
            }
            const float scale = juce::jmax (1.0f, physicalPixelScaleOf (*this));
            const int rows = juce::jlimit (1, juce::jmax (1, getHeight() - repaintedRows),
                                           (int) ((float) pixelsPerMessage / ((float) getWidth() * scale * scale)));
            repaint (0, repaintedRows, getWidth(), rows);
            paintShownPartNow();
            repaintedRows += rows;
            return;
        }

        case SettleStage::capturing:
            if (! partialFrame.isValid())
            {
                standIn = {};
                startCapture();
            }
            if (! captureNextBand())
                return;
            settleStage = SettleStage::settled;
            settledOnce = true;
            settleTimer.stopTimer();
            return;
    }
}

void LumoraEditor::startCapture()
{
    const int w = getWidth(), h = getHeight();
    partialFrameRows = 0;
    partialFrame = {};
    if (w < 2 || h < 2)
        return;
    // The editor paints every pixel of its bounds (the chrome layer is opaque). Painted at the
    // window's pixel scale, as the parts were shown: at another scale a knob would look for
    // frames that nobody made, and show its shadow and ticks without its cap in the stand-in of
    // the next size. The same scale both ways: one stretched to whole pixels in each direction
    // (1191 rows at 1.5 are 1786.5) is another scale to the knobs. The image ends at the last
    // whole pixel, so that no half-painted row is blended into the frame. Its rows are cleared
    // band by band as they are painted, so its pages are first touched there too.
    partialFrameScale = juce::jmax (1.0f, physicalPixelScaleOf (*this));
    const int pw = (int) std::floor ((float) w * partialFrameScale), ph = (int) std::floor ((float) h * partialFrameScale);
    partialFrame = juce::Image (juce::Image::RGB, pw, ph, false);
}

bool LumoraEditor::captureNextBand()
{
    if (! partialFrame.isValid())
        return true;
    if (partialFrameRows >= partialFrame.getHeight())
    {
        // Kept at half the size: it only stands in for a moment, stretched, and costs a quarter
        // of the memory.
        settledFrame = partialFrame.rescaled (getWidth() / 2, getHeight() / 2, juce::Graphics::mediumResamplingQuality);
        partialFrame = {};
        return true;
    }
    // The whole editor at 200 % in a window scaled by 2 is 4400 x 3176 pixels: painted in one
    // message it held the host's message thread for a whole repaint of them. A band of whole rows
    // at a time, each through a Graphics clipped to its rows in the same coordinates, paints
    // exactly the pixels one paint of the whole gives (the renderer computes a pixel from its
    // position and the span of its row).
    const int rows = juce::jlimit (1, partialFrame.getHeight() - partialFrameRows, pixelsPerMessage / partialFrame.getWidth());
    const juce::Rectangle<int> band { 0, partialFrameRows, partialFrame.getWidth(), rows };
    partialFrame.clear (band);
    {
        juce::Graphics g (partialFrame);
        g.reduceClipRegion (band);
        g.addTransform (juce::AffineTransform::scale (partialFrameScale));
        paintEntireComponent (g, false);
    }
    partialFrameRows += rows;
    return false;
}

} // namespace velkon
