#include "KnobFrames.h"

#include "GraphicsUtils.h"

#include "../../processor/GpuDiagLog.h"
#include "../workers/WorkQueue.h"
#include "../workers/WorkerPriority.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <map>
#include <mutex>

namespace velkon
{

// Every frame of a strip, box-halved kx times across and ky times down.
struct KnobFrames::Sized::Master
{
    int halvingsX = 0, halvingsY = 0;
    double extentX = 0.0, extentY = 0.0;   // the source frame's extent in the master's pixels
    std::vector<juce::Image> frames;
};

namespace
{
using Master = KnobFrames::Sized::Master;

// How often downscaleImage halves `extent` pixels on the way to `target`.
int halvingsFor (int extent, int target)
{
    int halvings = 0;
    for (double e = extent; e >= 2.0 * target; e *= 0.5)
        ++halvings;
    return halvings;
}

// Which pixel of the halved line each source pixel ends in, and how often it is counted there.
// Each halving averages pixels 2i and 2i + 1, or the last one with itself when the length is odd,
// so a halved pixel is the sum of 2^halvings source pixels (some counted twice) over 2^halvings.
struct Folding
{
    std::vector<int> owner, weight;
    int halvedLength = 0;
};

Folding foldingFor (int length, int halvings)
{
    std::vector<int> lengths { length };
    for (int k = 0; k < halvings; ++k)
        lengths.push_back ((lengths.back() + 1) / 2);

    Folding f;
    f.owner.assign ((size_t) length, 0);
    f.weight.assign ((size_t) length, 0);
    f.halvedLength = lengths.back();

    std::vector<int> current, next;
    for (int m = 0; m < f.halvedLength; ++m)
    {
        current = { m };
        for (int level = halvings; level > 0; --level)
        {
            next.clear();
            for (int i : current)
            {
                next.push_back (2 * i);
                next.push_back (std::min (2 * i + 1, lengths[(size_t) level - 1] - 1));
            }
            std::swap (current, next);
        }
        for (int i : current)
        {
            f.owner[(size_t) i] = m;
            ++f.weight[(size_t) i];
        }
    }
    return f;
}

struct PngSource
{
    const juce::uint8* data;
    size_t size, position;
};

void readFromMemory (png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    if (source->position + length > source->size)
        png_error (png, "truncated");
    std::memcpy (out, source->data + source->position, length);
    source->position += length;
}

// One master being filled while the strip is read: which master pixel each strip pixel goes to,
// and the sums of the master row being made.
struct Fold
{
    Master* master = nullptr;
    Folding across, down;
    std::vector<juce::uint32> sums;
    std::vector<std::unique_ptr<juce::Image::BitmapData>> outputs;
};

// What reading a strip needs besides libpng's own state, owned outside the function that libpng
// may leave by longjmp.
struct Work
{
    std::vector<juce::uint8> row;
    std::vector<Fold> folds;
    std::array<juce::PixelARGB, 256> palette {};
};

// Adds row y of the strip (frames side by side) into the fold's sums, and writes the master row
// once its last strip row is in. Pixels are premultiplied as JUCE's PNG reader does; the sums are
// exact and rounded once, as downscaleImage rounds its halved pixels before the last step.
template <bool indexed>
void foldRow (Fold& fold, int y, const juce::uint8* row, const Work& work, int frames, int frameWidth, int frameHeight)
{
    const int mw = fold.across.halvedLength;
    const auto rowWeight = (juce::uint32) fold.down.weight[(size_t) y];
    const int bytesPerPixel = indexed ? 1 : 4;
    const juce::uint8* p = row;
    for (int x = 0, f = 0, fx = 0; x < frames * frameWidth; ++x, p += bytesPerPixel)
    {
        juce::PixelARGB pixel;
        if constexpr (indexed)
        {
            pixel = work.palette[*p];
        }
        else
        {
            pixel.setARGB (p[3], p[0], p[1], p[2]);
            pixel.premultiply();
        }
        const auto w = rowWeight * (juce::uint32) fold.across.weight[(size_t) fx];
        auto* s = &fold.sums[4 * ((size_t) f * (size_t) mw + (size_t) fold.across.owner[(size_t) fx])];
        s[0] += w * pixel.getAlpha();
        s[1] += w * pixel.getRed();
        s[2] += w * pixel.getGreen();
        s[3] += w * pixel.getBlue();
        if (++fx == frameWidth)
        {
            fx = 0;
            ++f;
        }
    }
    if (y + 1 < frameHeight && fold.down.owner[(size_t) y + 1] == fold.down.owner[(size_t) y])
        return;

    // The master row is complete.
    const int my = fold.down.owner[(size_t) y];
    const int shift = fold.master->halvingsX + fold.master->halvingsY;
    const juce::uint32 half = shift > 0 ? 1u << (shift - 1) : 0u;
    for (int f = 0; f < frames; ++f)
        for (int x = 0; x < mw; ++x)
        {
            const auto* s = &fold.sums[4 * ((size_t) f * (size_t) mw + (size_t) x)];
            const auto a = (juce::uint8) ((s[0] + half) >> shift);
            const auto r = (juce::uint8) std::min<juce::uint32> (a, (s[1] + half) >> shift);
            const auto g = (juce::uint8) std::min<juce::uint32> (a, (s[2] + half) >> shift);
            const auto b = (juce::uint8) std::min<juce::uint32> (a, (s[3] + half) >> shift);
            reinterpret_cast<juce::PixelARGB*> (fold.outputs[(size_t) f]->getPixelPointer (x, my))->setARGB (a, r, g, b);
        }
    std::fill (fold.sums.begin(), fold.sums.end(), 0u);
}

// Reads the strip row by row and folds each row into every master at once, so the strip is never
// held whole, and read only once however many masters are made from it.
bool readStrip (png_structp png, png_infop info, const KnobFrames::Strip& strip,
                const std::vector<std::shared_ptr<Master>>& masters, Work& work)
{
    // Only plain values live in this frame: libpng reports errors by longjmp back here.
    if (setjmp (png_jmpbuf (png)))
        return false;

    png_read_info (png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    const int frames = strip.frameWidth > 0 ? (int) width / strip.frameWidth : 0;
    if (interlace != PNG_INTERLACE_NONE || frames < 1 || (int) height < strip.frameHeight)
        return false;

    // 8-bit palette strips (all the embedded ones) are read as indices into the palette, already
    // premultiplied: libpng's expansion to four bytes a pixel cost more than everything else.
    png_colorp palette = nullptr;
    int paletteSize = 0;
    const bool indexed = colourType == PNG_COLOR_TYPE_PALETTE && bitDepth == 8
                         && png_get_PLTE (png, info, &palette, &paletteSize) != 0;
    if (indexed)
    {
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (png_get_valid (png, info, PNG_INFO_tRNS))
            png_get_tRNS (png, info, &alphas, &alphaCount, nullptr);
        for (int i = 0; i < 256; ++i)
        {
            auto& entry = work.palette[(size_t) i];
            if (i < paletteSize)
                entry.setARGB (i < alphaCount ? alphas[i] : 0xff, palette[i].red, palette[i].green, palette[i].blue);
            else
                entry.setARGB (0xff, 0, 0, 0);
            entry.premultiply();
        }
    }
    else
    {
        png_set_expand (png);
        png_set_strip_16 (png);
        png_set_gray_to_rgb (png);
        if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && ! png_get_valid (png, info, PNG_INFO_tRNS))
            png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    }
    png_read_update_info (png, info);
    if (png_get_rowbytes (png, info) < (size_t) (indexed ? 1 : 4) * width)
        return false;

    for (const auto& master : masters)
    {
        auto& fold = work.folds.emplace_back();
        fold.master = master.get();
        fold.across = foldingFor (strip.frameWidth, master->halvingsX);
        fold.down = foldingFor (strip.frameHeight, master->halvingsY);
        for (int f = 0; f < frames; ++f)
        {
            master->frames.emplace_back (juce::Image::ARGB, fold.across.halvedLength, fold.down.halvedLength, false);
            fold.outputs.push_back (std::make_unique<juce::Image::BitmapData> (master->frames.back(),
                                                                               juce::Image::BitmapData::writeOnly));
        }
        fold.sums.assign (4 * (size_t) frames * (size_t) fold.across.halvedLength, 0);
    }
    work.row.resize (png_get_rowbytes (png, info));

    for (int y = 0; y < (int) height; ++y)
    {
        png_read_row (png, work.row.data(), nullptr);
        if (y < strip.frameHeight)
            for (auto& fold : work.folds)
            {
                if (indexed)
                    foldRow<true> (fold, y, work.row.data(), work, frames, strip.frameWidth, strip.frameHeight);
                else
                    foldRow<false> (fold, y, work.row.data(), work, frames, strip.frameWidth, strip.frameHeight);
            }
    }
    return true;
}

using Masters = std::vector<std::shared_ptr<const Master>>;

// The masters of `strip` halved as each of `halvings` asks, in that order; none if it cannot be read.
Masters buildMasters (KnobFrames::Strip strip, std::vector<std::pair<int, int>> halvings)
{
    // Reading runs beside the message thread (a resize reads the strips again while the window
    // paints at its new size): on a busy machine the message thread goes first.
    lowerWorkerPriority();

    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct (png);
    PngSource source { reinterpret_cast<const juce::uint8*> (strip.data), (size_t) strip.dataSize, 0 };

    std::vector<std::shared_ptr<Master>> masters;
    for (const auto& [hx, hy] : halvings)
    {
        auto& master = *masters.emplace_back (std::make_shared<Master>());
        master.halvingsX = hx;
        master.halvingsY = hy;
        master.extentX = std::ldexp ((double) strip.frameWidth, -hx);
        master.extentY = std::ldexp ((double) strip.frameHeight, -hy);
    }

    Work work;
    bool read = false;
    if (info != nullptr)
    {
        png_set_read_fn (png, &source, readFromMemory);
        read = readStrip (png, info, strip, masters, work);
    }
    work.folds.clear();
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    if (! read)
        GpuDiagLog::shared().event (juce::String ("knob art: strip ") + strip.name
                                    + " could not be read; its knobs are drawn without it");
    return read ? Masters (masters.begin(), masters.end()) : Masters();
}

// A master of a strip: which read makes it, and where it is among that read's masters.
struct Level
{
    std::shared_future<Masters> read;
    size_t index = 0;
};

struct Entry
{
    // By halvings across and down.
    std::map<std::pair<int, int>, Level> levels;
    std::vector<std::weak_ptr<KnobFrames::Sized>> sizes;
};

// Not a juce::DeletedAtShutdown: the knobs' frames are plain memory, and a host may unload the
// module without shutting JUCE down.
struct Registry
{
    std::mutex lock;
    std::map<const char*, Entry> entries;
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::pair<int, int> halvingsFor (const KnobFrames::Strip& strip, juce::Point<int> size)
{
    return { halvingsFor (strip.frameWidth, size.x), halvingsFor (strip.frameHeight, size.y) };
}

// The strip's entry, with a master built or being built for each of `sizes`: those missing are
// read together, in one pass over the strip. Called with the registry locked.
Entry& entryServing (const KnobFrames::Strip& strip, const std::vector<juce::Point<int>>& sizes)
{
    auto& entry = registry().entries[strip.data];
    std::vector<std::pair<int, int>> missing;
    for (const auto size : sizes)
        if (const auto level = halvingsFor (strip, size);
            entry.levels.count (level) == 0 && std::find (missing.begin(), missing.end(), level) == missing.end())
            missing.push_back (level);
    if (missing.empty())
        return entry;

    const auto read = std::async (std::launch::async, buildMasters, strip, missing).share();
    for (size_t i = 0; i < missing.size(); ++i)
        entry.levels[missing[i]] = { read, i };
    return entry;
}

bool usable (const KnobFrames::Strip& strip, juce::Point<int> size)
{
    return size.x >= 1 && size.y >= 1 && KnobFrames::stripSize (strip).x >= strip.frameWidth;
}
} // namespace

juce::Image KnobFrames::Sized::frame (int index)
{
    const auto i = (size_t) juce::jlimit (0, numFrames() - 1, index);
    {
        const std::lock_guard<std::mutex> held (lock);
        if (frames[i].isValid())
            return frames[i];
    }
    // Resampled outside the lock (the master does not change once read), so a knob drawing
    // another frame of this size never waits for it.
    auto image = downscaleHalvedImage (master->frames[i], master->extentX, master->extentY, pixelWidth, pixelHeight);
    const std::lock_guard<std::mutex> held (lock);
    if (! frames[i].isValid())
        frames[i] = std::move (image);
    return frames[i];
}

bool KnobFrames::Sized::hasFrame (int index) const
{
    const std::lock_guard<std::mutex> held (lock);
    return frames[(size_t) juce::jlimit (0, numFrames() - 1, index)].isValid();
}

juce::Point<int> KnobFrames::stripSize (const Strip& strip)
{
    static constexpr juce::uint8 signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* bytes = reinterpret_cast<const juce::uint8*> (strip.data);
    if (strip.data == nullptr || strip.dataSize < 24 || std::memcmp (bytes, signature, sizeof (signature)) != 0
        || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return {};
    const auto word = [bytes] (int at) {
        return (int) ((juce::uint32) bytes[at] << 24 | (juce::uint32) bytes[at + 1] << 16
                      | (juce::uint32) bytes[at + 2] << 8 | (juce::uint32) bytes[at + 3]);
    };
    return { word (16), word (20) };
}

void KnobFrames::prepare (const Strip& strip, const std::vector<juce::Point<int>>& sizes)
{
    std::vector<juce::Point<int>> wanted;
    for (const auto size : sizes)
        if (usable (strip, size))
            wanted.push_back (size);
    if (wanted.empty())
        return;
    const std::lock_guard<std::mutex> held (registry().lock);
    entryServing (strip, wanted);
}

std::shared_ptr<KnobFrames::Sized> KnobFrames::framesFor (const Strip& strip, int width, int height, bool wait)
{
    if (! usable (strip, { width, height }))
        return nullptr;

    Level level;
    {
        const std::lock_guard<std::mutex> held (registry().lock);
        level = entryServing (strip, { { width, height } }).levels.at (halvingsFor (strip, { width, height }));
    }
    // Waits for the worker reading the strip, if it is still at it and the caller waits.
    if (! wait && level.read.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return nullptr;
    const auto& masters = level.read.get();
    if (masters.size() <= level.index)
        return nullptr;
    const auto& master = masters[level.index];

    const std::lock_guard<std::mutex> held (registry().lock);
    auto& sizes = registry().entries[strip.data].sizes;
    sizes.erase (std::remove_if (sizes.begin(), sizes.end(), [] (const auto& s) { return s.expired(); }), sizes.end());
    for (const auto& weak : sizes)
        if (auto shared = weak.lock(); shared != nullptr && shared->master == master && shared->pixelWidth == width
                                        && shared->pixelHeight == height)
            return shared;

    auto sized = std::make_shared<Sized>();
    sized->master = master;
    sized->pixelWidth = width;
    sized->pixelHeight = height;
    sized->frames.resize (master->frames.size());
    sizes.push_back (sized);
    return sized;
}

bool KnobFrames::unreadable (const Strip& strip, int width, int height)
{
    if (! usable (strip, { width, height }))
        return true;
    Level level;
    {
        const std::lock_guard<std::mutex> held (registry().lock);
        const auto& levels = registry().entries[strip.data].levels;
        const auto found = levels.find (halvingsFor (strip, { width, height }));
        if (found == levels.end())
            return false;
        level = found->second;
    }
    return level.read.wait_for (std::chrono::seconds (0)) == std::future_status::ready
           && level.read.get().size() <= level.index;
}

WorkQueue& KnobFrames::workers()
{
    // Two workers: enough to resample the frames a resize needs beside the strips being read,
    // few enough to leave a busy machine's other cores to the host.
    static WorkQueue queue (2);
    return queue;
}

void KnobFrames::prepareFrameAsync (const Strip& strip, int width, int height, int index,
                                    std::shared_ptr<const std::atomic<int>> wanted, int ticket,
                                    std::function<void (std::shared_ptr<Sized>)> done)
{
    workers().add (
        [strip, width, height, index, done = std::move (done)] (const WorkQueue::Job& job) {
            auto sized = framesFor (strip, width, height, true);
            // The result goes back from inside the guard: JUCE's shutdown, which deletes the
            // message queue, waits for it, and a job of a run that ended posts nothing.
            job.whileJuceRuns ([&] {
                if (sized != nullptr)
                    sized->frame (index);
                juce::MessageManager::callAsync ([done, sized] { done (sized); });
            });
        },
        [wanted = std::move (wanted), ticket] { return wanted->load() == ticket; });
}

} // namespace velkon
