#pragma once

#include <cstdint>
#include <vector>

namespace velkon
{

// Converts one or two channels by the rational factor L/M with a Kaiser-windowed sinc in
// polyphase form. Everything that allocates happens in prepare(); process(), processPop() and
// reset() only touch buffers sized there and may run on the audio thread. Before the first
// prepare() nothing is consumed or produced.
class RationalResampler
{
public:
    // Designs the filter (tapsPerPhase taps per phase, L x tapsPerPhase + 1 in the prototype) and
    // sizes every buffer for input blocks of up to maxBlock samples. channels is clamped to 1..2.
    // initialPhase places the first output in the upsampled domain; prefill zeros start the FIFO
    // that processPop() reads from.
    void prepare (int L, int M, int tapsPerPhase, double attenuationDb, int channels, int maxBlock,
                  int initialPhase, int prefill);

    // Restarts the stream as prepare() left it (silent history, initial phase, prefilled FIFO)
    // without designing or allocating anything.
    void reset() noexcept;

    // Changes the initial phase that reset() restores, so a stage whose delay changes (another
    // oversampling factor) can realign the stream to a whole number of output samples without a
    // new design. Takes effect at the next reset().
    void setInitialPhase (int initialPhase) noexcept { startPhase = initialPhase > 0 ? initialPhase : 0; }

    // Consumes n samples per channel and writes the produced samples to out, which needs room for
    // getMaxOutput() samples per channel; returns how many were produced. A block larger than the
    // prepared maxBlock (or negative) is refused: nothing is consumed and 0 is returned.
    int process (const float* const* in, int n, float* const* out) noexcept;

    // Consumes n samples per channel into the output FIFO, then pops exactly want samples per
    // channel into out when the FIFO holds that many and returns true. Otherwise writes want zeros
    // per channel, keeps the FIFO and returns false. An oversized block is refused like process()
    // does (zeros, false, nothing consumed). Should the caller stop popping until the FIFO is full,
    // the oldest samples make room for the newest.
    bool processPop (const float* const* in, int n, float* const* out, int want) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlock() const noexcept { return maxBlock; }
    // Room that process() needs per output channel: maxBlock x L / M + 2.
    int getMaxOutput() const noexcept { return maxOutput; }
    int getFifoCapacity() const noexcept { return fifoCapacity; }

private:
    int filterBlock (const float* const* in, int n, float* const* out) noexcept;

    int up = 1, down = 1, taps = 0;
    int paddedTaps = 8; // taps + 1 rounded up to a multiple of 8, zero-padded at the oldest end
    int numChannels = 1;
    int maxBlock = 0;
    int maxOutput = 0;
    int startPhase = 0;
    int prefillCount = 0;

    // Phase p holds its paddedTaps coefficients newest-last, so each output is a forward dot
    // product over contiguous memory.
    std::vector<float> coefficients;
    std::vector<float> history[2];
    std::vector<float> work;

    // Position of the next output in the upsampled domain, counted from the first sample of the
    // next input block.
    int64_t phase = 0;

    std::vector<float> fifo[2];
    int fifoCapacity = 0;
    int fifoRead = 0, fifoWrite = 0, fifoFill = 0;
    std::vector<float> popScratch[2];
};

} // namespace velkon
