#include "KnobFrames.h"

#include "GraphicsUtils.h"

#include <png.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// What reading a strip needs besides libpng's own state, owned outside the function that libpng
// may leave by longjmp.
struct Work
{
    std::vector<juce::uint8> row;
    std::vector<juce::uint32> sums;
    std::vector<std::unique_ptr<juce::Image::BitmapData>> outputs;
    Folding across, down;
    std::array<juce::PixelARGB, 256> palette {};
};

// Reads the strip row by row and folds each row into the master's frames at once, so the strip is
// never held whole. Pixels are premultiplied as JUCE's PNG reader does; the sums are exact and
// rounded once, as downscaleImage rounds its halved pixels before the last step.
bool readStrip (png_structp png, png_infop info, const KnobFrames::Strip& strip, Master& master, Work& work)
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
    const int bytesPerPixel = indexed ? 1 : 4;
    if (png_get_rowbytes (png, info) < (size_t) bytesPerPixel * width)
        return false;

    work.across = foldingFor (strip.frameWidth, master.halvingsX);
    work.down = foldingFor (strip.frameHeight, master.halvingsY);
    const int mw = work.across.halvedLength, mh = work.down.halvedLength;
    const int shift = master.halvingsX + master.halvingsY;
    const juce::uint32 half = shift > 0 ? 1u << (shift - 1) : 0u;

    for (int f = 0; f < frames; ++f)
    {
        master.frames.emplace_back (juce::Image::ARGB, mw, mh, false);
        work.outputs.push_back (std::make_unique<juce::Image::BitmapData> (master.frames.back(),
                                                                           juce::Image::BitmapData::writeOnly));
    }
    work.row.resize (png_get_rowbytes (png, info));
    work.sums.assign (4 * (size_t) frames * (size_t) mw, 0);

    const int usedWidth = frames * strip.frameWidth;
    for (int y = 0; y < (int) height; ++y)
    {
        png_read_row (png, work.row.data(), nullptr);
        if (y >= strip.frameHeight)
            continue;
        const auto rowWeight = (juce::uint32) work.down.weight[(size_t) y];
        const juce::uint8* p = work.row.data();
        for (int x = 0, f = 0, fx = 0; x < usedWidth; ++x, p += bytesPerPixel)
        {
            juce::PixelARGB pixel;
            if (indexed)
            {
                pixel = work.palette[*p];
            }
            else
            {
                pixel.setARGB (p[3], p[0], p[1], p[2]);
                pixel.premultiply();
            }
            const auto w = rowWeight * (juce::uint32) work.across.weight[(size_t) fx];
            auto* s = &work.sums[4 * ((size_t) f * (size_t) mw + (size_t) work.across.owner[(size_t) fx])];
            s[0] += w * pixel.getAlpha();
            s[1] += w * pixel.getRed();
            s[2] += w * pixel.getGreen();
            s[3] += w * pixel.getBlue();
            if (++fx == strip.frameWidth)
            {
                fx = 0;
                ++f;
            }
        }
        if (y + 1 < strip.frameHeight && work.down.owner[(size_t) y + 1] == work.down.owner[(size_t) y])
            continue;

        // The master row is complete.
        const int my = work.down.owner[(size_t) y];
        for (int f = 0; f < frames; ++f)
            for (int x = 0; x < mw; ++x)
            {
                const auto* s = &work.sums[4 * ((size_t) f * (size_t) mw + (size_t) x)];
                const auto a = (juce::uint8) ((s[0] + half) >> shift);
                const auto r = (juce::uint8) std::min<juce::uint32> (a, (s[1] + half) >> shift);
                const auto g = (juce::uint8) std::min<juce::uint32> (a, (s[2] + half) >> shift);
                const auto b = (juce::uint8) std::min<juce::uint32> (a, (s[3] + half) >> shift);
                reinterpret_cast<juce::PixelARGB*> (work.outputs[(size_t) f]->getPixelPointer (x, my))->setARGB (a, r, g, b);
            }
        std::fill (work.sums.begin(), work.sums.end(), 0u);
    }
    return true;
}

std::shared_ptr<const Master> buildMaster (KnobFrames::Strip strip, int halvingsX, int halvingsY)
{
    // Reading runs beside the message thread (a resize reads the strips again while the window
    // paints at its new size): on a busy machine the message thread goes first.
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 10);

    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return nullptr;
    png_infop info = png_create_info_struct (png);
    PngSource source { reinterpret_cast<const juce::uint8*> (strip.data), (size_t) strip.dataSize, 0 };

    auto master = std::make_shared<Master>();
    master->halvingsX = halvingsX;
    master->halvingsY = halvingsY;
    master->extentX = std::ldexp ((double) strip.frameWidth, -halvingsX);
    master->extentY = std::ldexp ((double) strip.frameHeight, -halvingsY);

    Work work;
    bool read = false;
    if (info != nullptr)
    {
        png_set_read_fn (png, &source, readFromMemory);
        read = readStrip (png, info, strip, *master, work);
    }
    work.outputs.clear();
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    return read ? master : nullptr;
}

struct Entry
{
    std::shared_future<std::shared_ptr<const Master>> master;
    int halvingsX = 0, halvingsY = 0;
    std::vector<std::weak_ptr<KnobFrames::Sized>> sizes;
};

struct Registry
{
    std::mutex lock;
    std::map<const char*, Entry> entries;
    // Reads superseded by a finer one before they finished: dropping the last handle of a read
    // waits for it, so they are kept until they are done.
    std::vector<std::shared_future<std::shared_ptr<const Master>>> superseded;
};

// Not a juce::DeletedAtShutdown: the knobs' frames are plain memory, and a host may unload the
// module without shutting JUCE down.
Registry& registry()
{
    static Registry r;
    return r;
}

// The strip's entry, with a master (built or being built) that serves width x height.
Entry& entryServing (const KnobFrames::Strip& strip, int width, int height)
{
    auto& entry = registry().entries[strip.data];
    const int hx = halvingsFor (strip.frameWidth, width), hy = halvingsFor (strip.frameHeight, height);
    if (! entry.master.valid() || entry.halvingsX > hx || entry.halvingsY > hy)
    {
        const int kx = entry.master.valid() ? std::min (entry.halvingsX, hx) : hx;
        const int ky = entry.master.valid() ? std::min (entry.halvingsY, hy) : hy;
        auto& superseded = registry().superseded;
        superseded.erase (std::remove_if (superseded.begin(), superseded.end(),
                                          [] (const auto& f) { return f.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }),
                          superseded.end());
        if (entry.master.valid())
            superseded.push_back (std::move (entry.master));
        entry.master = std::async (std::launch::async, buildMaster, strip, kx, ky).share();
        entry.halvingsX = kx;
        entry.halvingsY = ky;
    }
    return entry;
}
} // namespace

juce::Image KnobFrames::Sized::frame (int index)
{
    auto& image = frames[(size_t) juce::jlimit (0, numFrames() - 1, index)];
    if (! image.isValid())
        image = downscaleHalvedImage (master->frames[(size_t) juce::jlimit (0, numFrames() - 1, index)], master->extentX,
                                      master->extentY, pixelWidth, pixelHeight);
    return image;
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

void KnobFrames::prepare (const Strip& strip, int width, int height)
{
    if (width < 1 || height < 1 || stripSize (strip).x < strip.frameWidth)
        return;
    const std::lock_guard<std::mutex> held (registry().lock);
    entryServing (strip, width, height);
}

std::shared_ptr<KnobFrames::Sized> KnobFrames::framesFor (const Strip& strip, int width, int height, bool wait)
{
    if (width < 1 || height < 1 || stripSize (strip).x < strip.frameWidth)
        return nullptr;

    std::shared_future<std::shared_ptr<const Master>> pending;
    {
        const std::lock_guard<std::mutex> held (registry().lock);
        auto& entry = entryServing (strip, width, height);
        pending = entry.master;
    }
    // Waits for the worker reading the strip, if it is still at it and the caller waits.
    if (! wait && pending.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return nullptr;
    auto master = pending.get();
    if (master == nullptr)
        return nullptr;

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

} // namespace velkon
