/*
 * Splits one paint of an image across threads. The calling thread maps the target's pixels once,
 * and each band then gets its own image view over that memory and its own clipped Graphics. Band 0
 * runs on the calling thread while the others run as async tasks, which are joined before the
 * mapping is released.
 */
#include "ParallelPaint.h"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace velkon
{

namespace
{
// A view of another image's pixels: painting through it writes the target's memory. It holds a
// reference to the target's own pixel data, which outlives every view.
class SharedPixels : public juce::ImagePixelData
{
public:
    SharedPixels (const juce::Image& target, const juce::Image::BitmapData& pixels)
        : juce::ImagePixelData (target.getFormat(), target.getWidth(), target.getHeight()),
          owner (target.getPixelData()),
          data (pixels.data),
          lineStride (pixels.lineStride),
          pixelStride (pixels.pixelStride)
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                               juce::Image::BitmapData::ReadWriteMode) override
    {
        // The pointer moves to pixel (x, y) while the strides stay the target's, so a
        // sub-rectangle still steps over full rows.
        const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
        bitmap.data = data + offset;
        bitmap.size = (size_t) (height * lineStride) - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;
    }

    Ptr clone() override { return owner->clone(); }

    std::unique_ptr<juce::ImageType> createType() const override { return owner->createType(); }

private:
    const juce::ImagePixelData::Ptr owner;
    juce::uint8* const data;
    const int lineStride, pixelStride;
};
} // namespace

int parallelPaintBands (int width, int height)
{
    constexpr long long pixelsWorthAThread = 64 * 1024;
    // The product is taken in 64 bits and negative sizes count as zero. 1100 x 700 gives 770000 /
    // 65536 = 11, so eight cores yield 8 bands; 300 x 200 gives 0, raised to 1.
    const auto pixels = (long long) std::max (0, width) * (long long) std::max (0, height);
    const auto cores = (long long) std::max (1u, std::thread::hardware_concurrency());
    return (int) std::clamp (std::min (cores, pixels / pixelsWorthAThread), 1LL, 8LL);
}

void paintInParallel (juce::Image& target, const std::function<void (juce::Graphics&)>& paint)
{
    paintInParallel (target, parallelPaintBands (target.getWidth(), target.getHeight()), paint);
}

void paintInParallel (juce::Image& target, int bands, const std::function<void (juce::Graphics&)>& paint)
{
    if (! target.isValid())
        return;

    const int height = target.getHeight();
    bands = std::clamp (bands, 1, height);
    if (bands == 1)
    {
        juce::Graphics g (target);
        paint (g);
        return;
    }

    // Taken once here: the target's change notification goes out from this thread only.
    const juce::Image::BitmapData pixels (target, juce::Image::BitmapData::readWrite);
    const auto paintBand = [&] (int band) {
        // Each band's bottom is the next one's top, so rows are neither skipped nor painted twice:
        // height 10 in 3 bands gives 0-3, 3-6 and 6-10.
        const int top = height * band / bands, bottom = height * (band + 1) / bands;
        juce::Image view (juce::ImagePixelData::Ptr (new SharedPixels (target, pixels)));
        juce::Graphics g (view);
        g.reduceClipRegion (0, top, target.getWidth(), bottom - top);
        paint (g);
    };

    // Declared after the mapping and the lambda, so if band 0 throws, the futures' destructors
    // wait for their tasks before what those tasks reference goes away.
    std::vector<std::future<void>> others;
    others.reserve ((size_t) bands - 1);
    for (int band = 1; band < bands; ++band)
        others.push_back (std::async (std::launch::async, paintBand, band));
    paintBand (0);
    // get() also rethrows an exception from that band's paint.
    for (auto& other : others)
        other.get();
}

} // namespace velkon
