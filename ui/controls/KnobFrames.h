#pragma once

#include <juce_graphics/juce_graphics.h>

#include "../workers/WorkQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velkon
{

// The frames of a knob's film strip at the sizes the knobs show them. The strips are tens of
// megabytes when decoded (a 42300 x 316 strip is 53 MB), so none is ever held whole: a strip's
// PNG is read row by row, on a worker thread, straight into masters of every frame box-halved as
// often as downscaleImage halves them on the way to the sizes asked for, one master per number of
// halvings (a master halved less, halved further for a smaller size, would round twice, and its
// frames would come out a level off, two or three once blended in the window). Each size a knob
// shows gets its frames resampled from its master once, on first use, and kept while a knob of
// that size exists: the very pixels downscaleImage gives from the whole strip. Masters are shared
// by every editor of the process and kept; sizes prepared together are read in one pass.
class KnobFrames
{
public:
    // An embedded film strip: frames side by side, each frameWidth x frameHeight.
    struct Strip
    {
        const char* data;
        int dataSize;
        int frameWidth, frameHeight;
        // What the diagnostic log calls it when it cannot be read.
        const char* name = "";
    };

    // The frames of one strip at one size in physical pixels.
    class Sized
    {
    public:
        int numFrames() const { return (int) frames.size(); }
        int width() const { return pixelWidth; }
        int height() const { return pixelHeight; }
        // Frame `index` at this size, resampled from the master the first time it is asked for.
        // Safe from any thread: a worker may resample one frame while a knob draws another.
        juce::Image frame (int index);
        // Whether frame `index` has been resampled already, so that frame() only looks it up.
        bool hasFrame (int index) const;

        // Every frame of the strip box-halved so far; shared by the sizes made from it.
        struct Master;

    private:
        friend class KnobFrames;
        std::shared_ptr<const Master> master;
        int pixelWidth = 0, pixelHeight = 0;
        mutable std::mutex lock;
        std::vector<juce::Image> frames;
    };

    // Width and height of the strip's whole image, read from its header (0 x 0 if it is not a PNG).
    static juce::Point<int> stripSize (const Strip& strip);
    // Frames of `strip` at width x height physical pixels; null when the strip cannot be read,
    // or, unless `wait`, while the strip is still being read for that size.
    static std::shared_ptr<Sized> framesFor (const Strip& strip, int width, int height, bool wait = true);
    // Starts reading the strip on a worker thread, once, for the masters of those of `sizes`
    // (width x height) that no master serves yet; framesFor then waits only for what is still
    // being read.
    static void prepare (const Strip& strip, const std::vector<juce::Point<int>>& sizes);
    // Whether `strip` can never give frames at width x height: not a strip, or read to the end
    // without giving any (a header that reads over pixels that do not). The diagnostic log names
    // such a strip once; its knobs draw their face without it.
    static bool unreadable (const Strip& strip, int width, int height);

    // Makes frame `index` of `strip` at width x height on a worker thread (reading the strip
    // first if no master serves that size yet), then calls `done` on the message thread with the
    // frames of that size (null if the strip cannot be read), which the caller keeps for as long
    // as it shows them. Dropped unstarted, and `done` never called, if `wanted` no longer holds
    // `ticket` when a worker comes to it (a knob dragged through many sizes asks again for each,
    // and only its latest request is worth the work; a knob destroyed wants nothing), or if JUCE
    // shut down meanwhile.
    static void prepareFrameAsync (const Strip& strip, int width, int height, int index,
                                   std::shared_ptr<const std::atomic<int>> wanted, int ticket,
                                   std::function<void (std::shared_ptr<Sized>)> done);

    // The workers that make frames, kept for the process (tests hold them to see what is dropped).
    static WorkQueue& workers();
};

} // namespace velkon
