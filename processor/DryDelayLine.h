#pragma once

#include <algorithm>
#include <vector>

namespace velkon
{

// Keeps the recent dry input so that paths which skip the processing road (bypass, the neutral
// double-precision shortcut) can be delayed by the latency the host compensates for.
template <typename T>
class DryDelayLine
{
public:
    // Allocates; call off the audio thread.
    void prepare (int maxDelaySamples, int channels)
    {
        int size = 1;
        while (size < maxDelaySamples + 1)
            size <<= 1;
        mask = size - 1;
        maxDelay = maxDelaySamples;
        numChannels = channels;
        ring.assign ((size_t) (size * channels), T (0));
        writePos = 0;
    }

    void clear() noexcept
    {
        std::fill (ring.begin(), ring.end(), T (0));
        writePos = 0;
    }

    int getMaxDelay() const noexcept { return maxDelay; }

    // Takes over another line's history (same size), so a path that switches lines keeps the dry
    // signal continuous.
    template <typename U>
    void copyHistoryFrom (const DryDelayLine<U>& other) noexcept
    {
        if (other.ring.size() != ring.size())
            return;
        std::transform (other.ring.begin(), other.ring.end(), ring.begin(), [] (U v) { return (T) v; });
        writePos = other.writePos;
    }

    // Records n samples of each channel (a missing second channel repeats the first).
    void push (const T* const* channels, int channelCount, int n) noexcept
    {
        if (ring.empty() || channelCount < 1)
            return;
        for (int c = 0; c < numChannels; ++c)
        {
            const T* src = channels[std::min (c, channelCount - 1)];
            T* line = ring.data() + (size_t) c * (size_t) (mask + 1);
            for (int i = 0; i < n; ++i)
                line[(writePos + i) & mask] = src[i];
        }
        writePos = (writePos + n) & mask;
    }

    // Records the block and replaces it, in place, by the input of `delay` samples ago.
    void pushAndDelay (T* const* channels, int channelCount, int n, int delay) noexcept
    {
        if (ring.empty() || channelCount < 1)
            return;
        delay = std::clamp (delay, 0, maxDelay);
        for (int c = 0; c < std::min (channelCount, numChannels); ++c)
        {
            T* x = channels[c];
            T* line = ring.data() + (size_t) c * (size_t) (mask + 1);
            int w = writePos;
            for (int i = 0; i < n; ++i)
            {
                line[w] = x[i];
                x[i] = line[(w - delay) & mask];
                w = (w + 1) & mask;
            }
        }
        if (channelCount < numChannels)
        {
            // Keep the unused line in step so a later stereo block finds a continuous history.
            T* line = ring.data() + (size_t) (mask + 1);
            const T* first = ring.data();
            for (int i = 0; i < n; ++i)
                line[(writePos + i) & mask] = first[(writePos + i) & mask];
        }
        writePos = (writePos + n) & mask;
    }

private:
    template <typename>
    friend class DryDelayLine;

    std::vector<T> ring;
    int mask = 0, maxDelay = 0, numChannels = 0, writePos = 0;
};

} // namespace velkon
