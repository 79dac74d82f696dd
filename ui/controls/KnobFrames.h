#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace velkon
{

// The frames of a knob's film strip at the sizes the knobs show them. The strips are tens of
// megabytes when decoded (a 42300 x 316 strip is 53 MB), so none is ever held whole: a strip's
// PNG is read row by row, on a worker thread, straight into a master copy of every frame box-halved
// as far as the largest size in use allows (the same halving downscaleImage applies). Each size a
// knob shows gets its frames resampled from the master once, on first use, and kept while a knob
// of that size exists. Masters are shared by every editor of the process; one is read again,
// finer, only when a larger size than it serves is asked for.
class KnobFrames
{
public:
    // An embedded film strip: frames side by side, each frameWidth x frameHeight.
    struct Strip
    {
        const char* data;
        int dataSize;
        int frameWidth, frameHeight;
    };

    // The frames of one strip at one size in physical pixels.
    class Sized
    {
    public:
        int numFrames() const { return (int) frames.size(); }
        int width() const { return pixelWidth; }
        int height() const { return pixelHeight; }
        // Frame `index` at this size, resampled from the master the first time it is asked for.
        juce::Image frame (int index);

        // Every frame of the strip box-halved so far; shared by the sizes made from it.
        struct Master;

    private:
        friend class KnobFrames;
        std::shared_ptr<const Master> master;
        int pixelWidth = 0, pixelHeight = 0;
        std::vector<juce::Image> frames;
    };

    // Width and height of the strip's whole image, read from its header (0 x 0 if it is not a PNG).
    static juce::Point<int> stripSize (const Strip& strip);
    // Frames of `strip` at width x height physical pixels; null when the strip cannot be read,
    // or, unless `wait`, while the strip is still being read for that size.
    static std::shared_ptr<Sized> framesFor (const Strip& strip, int width, int height, bool wait = true);
    // Starts reading the strip on a worker thread for frames of width x height, if its master
    // does not serve that size yet; framesFor then waits only for what is still being read.
    static void prepare (const Strip& strip, int width, int height);
};

} // namespace velkon
