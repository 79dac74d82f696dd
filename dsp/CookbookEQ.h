#pragma once

#include "MatchedDesigns.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

namespace velkon
{

// What the left and right unit measured at one peak-band setting with full gain:
// centre frequency (Hz), Q and gain (dB).
struct PeakCell
{
    float fcL, fcR, qL, qR, gainL, gainR;
};

// Measured shelf corners (Hz) and plateaus (dB at full knob gain), one row per nominal step,
// columns cut L, cut R, boost L, boost R.
namespace lf_lut
{
inline constexpr float CORNER[5][4] = {
    { 85.0f, 78.0f, 91.0f, 83.0f },
    { 182.0f, 139.0f, 157.0f, 146.0f },
    { 279.0f, 269.0f, 286.0f, 280.0f },
    { 343.0f, 373.0f, 390.0f, 419.0f },
    { 618.0f, 570.0f, 596.0f, 549.0f },
};
inline constexpr float PLATEAU[5][4] = {
    { -16.34f, -17.44f, 15.53f, 17.19f },
    { -18.27f, -19.11f, 18.94f, 19.46f },
    { -19.63f, -20.31f, 19.41f, 20.09f },
    { -20.31f, -20.16f, 20.17f, 20.28f },
    { -21.05f, -21.92f, 20.31f, 21.69f },
};
} // namespace lf_lut

namespace hf_lut
{
inline constexpr float CORNER[5][4] = {
    { 779.0f, 1078.0f, 973.0f, 1104.0f },
    { 1027.0f, 1563.0f, 1336.0f, 1597.0f },
    { 1384.0f, 2113.0f, 1603.0f, 2058.0f },
    { 2121.0f, 3153.0f, 2634.0f, 3024.0f },
    { 3389.0f, 4206.0f, 4122.0f, 4625.0f },
};
inline constexpr float PLATEAU[5][4] = {
    { -17.33f, -18.54f, 18.64f, 19.15f },
    { -15.95f, -17.49f, 17.68f, 18.43f },
    { -14.92f, -16.55f, 14.47f, 15.48f },
    { -15.92f, -17.52f, 13.33f, 13.90f },
    { -14.68f, -15.39f, 16.38f, 16.76f },
};
} // namespace hf_lut

// Q columns shared by both peak bands.
inline constexpr float PEAK_Q_GRID[3] = { 0.2f, 0.5f, 1.2f };

namespace lmf_lut
{
inline constexpr float FREQ_GRID[3] = { 40.0f, 400.0f, 1200.0f };
inline constexpr PeakCell BOOST[3][3] = {
    { { 49.5f, 50.2f, 0.20f, 0.23f, 14.33f, 14.33f },
      { 54.8f, 54.2f, 0.30f, 0.33f, 14.64f, 14.63f },
      { 57.9f, 56.7f, 0.70f, 0.78f, 16.23f, 16.20f } },
    { { 412.2f, 390.0f, 0.36f, 0.36f, 14.41f, 13.87f },
      { 411.4f, 388.1f, 0.49f, 0.49f, 14.51f, 14.14f },
      { 408.4f, 386.6f, 1.22f, 1.08f, 15.36f, 15.43f } },
    { { 1291.4f, 1292.5f, 0.38f, 0.38f, 14.88f, 14.50f },
      { 1287.6f, 1286.8f, 0.51f, 0.52f, 15.26f, 14.80f },
      { 1288.8f, 1264.4f, 1.08f, 1.14f, 16.66f, 16.04f } },
};
inline constexpr PeakCell CUT[3][3] = {
    { { 51.1f, 46.3f, 0.25f, 0.20f, -14.01f, -14.19f },
      { 54.9f, 52.2f, 0.36f, 0.29f, -14.28f, -14.38f },
      { 57.6f, 56.1f, 0.85f, 0.73f, -15.86f, -15.93f } },
    { { 406.5f, 392.6f, 0.41f, 0.40f, -14.82f, -14.63f },
      { 407.6f, 391.8f, 0.53f, 0.53f, -14.71f, -14.95f },
      { 407.3f, 390.1f, 1.16f, 1.13f, -15.98f, -16.27f } },
    { { 1283.7f, 1249.9f, 0.39f, 0.37f, -14.15f, -14.34f },
      { 1282.5f, 1252.8f, 0.52f, 0.50f, -14.46f, -14.62f },
      { 1286.8f, 1262.0f, 1.17f, 1.12f, -15.94f, -16.08f } },
};
} // namespace lmf_lut

namespace hmf_lut
{
inline constexpr float FREQ_GRID[2] = { 600.0f, 18000.0f };
inline constexpr PeakCell BOOST[2][3] = {
    { { 518.7f, 524.6f, 0.38f, 0.37f, 14.86f, 14.61f },
      { 517.9f, 523.1f, 0.51f, 0.49f, 15.24f, 14.91f },
      { 517.6f, 520.5f, 1.17f, 1.14f, 16.53f, 16.65f } },
    { { 17803.4f, 19362.5f, 0.39f, 0.37f, 13.47f, 14.24f },
      { 18039.3f, 19184.9f, 0.52f, 0.50f, 14.25f, 14.39f },
      { 18025.5f, 19068.7f, 1.15f, 1.20f, 15.99f, 16.12f } },
};
inline constexpr PeakCell CUT[2][3] = {
    { { 523.4f, 522.4f, 0.39f, 0.38f, -14.35f, -14.28f },
      { 518.3f, 520.0f, 0.50f, 0.49f, -15.61f, -14.53f },
      { 517.5f, 519.3f, 1.19f, 1.21f, -16.50f, -16.51f } },
    { { 18325.1f, 19319.9f, 0.37f, 0.37f, -14.90f, -14.58f },
      { 18195.1f, 19190.4f, 0.50f, 0.49f, -15.23f, -14.86f },
      { 18102.1f, 19082.5f, 1.09f, 1.17f, -16.76f, -16.48f } },
};
} // namespace hmf_lut

// Six-band equaliser whose band setters follow the measured left/right tables of the
// modelled console channel.
//
// Setters design on the message thread into a staged set under coeffLock; the audio thread adopts
// the whole staged set at the start of a block only when it gets the lock without waiting (off
// real time it may wait), so both channels and all bands change together and the audio thread
// never blocks. An adopted design is reached by a short glide, so moving a band, or switching it
// on or off, never clicks.
class CookbookEQ
{
public:
    // Nominal positions of the hardware's frequency switches (Hz). The parameter ranges and
    // the knobs step over these; the setters look up measured values per position.
    static constexpr float HPF_HZ[5] = { 36.0f, 60.0f, 105.0f, 185.0f, 330.0f };
    static constexpr float LPF_HZ[5] = { 3900.0f, 5600.0f, 8200.0f, 12000.0f, 16000.0f };
    static constexpr float LF_HZ[5] = { 33.0f, 56.0f, 95.0f, 160.0f, 270.0f };
    static constexpr float LMF_HZ[15] = { 40.0f,  56.0f,  95.0f,  160.0f, 185.0f, 220.0f, 270.0f, 330.0f,
                                          390.0f, 470.0f, 560.0f, 680.0f, 820.0f, 1000.0f, 1200.0f };
    static constexpr float HMF_HZ[19] = { 600.0f,  820.0f,  1000.0f,  1200.0f,  1500.0f,  1800.0f, 2200.0f,
                                          2700.0f, 3300.0f, 3900.0f,  4700.0f,  5600.0f,  6800.0f, 8200.0f,
                                          10000.0f, 12000.0f, 14000.0f, 16000.0f, 18000.0f };
    static constexpr float HF_HZ[5] = { 3300.0f, 4700.0f, 6800.0f, 10000.0f, 15000.0f };

    // Stage numbers, shared by the live chains, the staged set and the response snapshot.
    enum Stage
    {
        hpf1 = 0, hpf2, lfShelf, lmfPeak, hmfPeak, hfShelf, lpf1, lpf2, numStages
    };

    // Band order of the band-active flags.
    enum Band
    {
        bandHPF = 0, bandLPF, bandLF, bandLMF, bandHMF, bandHF, numBands
    };

    // Stages 0 and 6 are first order, all others biquads, for the whole life of the equaliser.
    static constexpr int stageCount (int stage) noexcept { return stage == hpf1 || stage == lpf1 ? 3 : 5; }

    // One live section in direct form I: its state is the signal's own history, so coefficients
    // may move under it without a transient. A new design is reached by a linear glide of the
    // coefficients; the stable region of (a1, a2) is convex, so every point on the way is stable.
    struct Section
    {
        double c[5] { 1.0, 0.0, 0.0, 0.0, 0.0 }; // b0 b1 b2 a1 a2
        double target[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
        double step[5] {};
        int glideRemaining = 0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    struct ChainState
    {
        std::array<Section, numStages> stages;
    };

    // A by-value copy of one channel's staged state for drawing; it may outlive the lock.
    struct ResponseSnapshot
    {
        BiqCoeffs stage[numStages];
        bool hpfOn = false;
        bool lpfOn = false;
        bool eqIn = true;
        float sampleRate = 48000.0f;
    };

    CookbookEQ();

    void prepare (double sampleRate, int maxBlock, int channels);
    void reset();

    // Band setters. ch: -1 both channels, 0 left, 1 right; any other value, or a non-finite
    // argument, is refused and leaves the staged set as it was.
    void setHPF (float hz, int ch);
    void setLPF (float hz, int ch);
    void setLF (float freq, float gainDb, float q, int ch);
    void setLMF (float freq, float gainDb, float q, int ch);
    void setHMF (float freq, float gainDb, float q, int ch);
    void setHF (float freq, float gainDb, float q, int ch);

    void setEQIn (bool on, int ch);
    // Clamped to 0..1 (a NaN is refused); designs nothing until the band setters run again.
    void setAnalogExpansion (float amount);
    void setIndividualitySwap (bool on) noexcept { individualitySwap = on; }
    void setDigitalF (bool on) noexcept { digitalF = on; }
    void setDigitalQ (bool on) noexcept { digitalQ = on; }
    void setDigitalG (bool on) noexcept { digitalG = on; }

    // Individuality blend of a measured left/right pair for the left and the right channel.
    float aeL (float left, float right, float amount) const noexcept;
    float aeR (float left, float right, float amount) const noexcept;

    // Length of the glide to a newly adopted design.
    static constexpr double glideSeconds = 0.01;

    // Audio thread.
    void adoptStagedCoefficients() noexcept;
    // The next adoption, and any glide under way, land at once: for a road that is silent anyway.
    void landNextAdoption() noexcept { landAtOnce = true; }
    // While held, staged designs wait and the live ones stay.
    void holdAdoption (bool held) noexcept { adoptionHeld = held; }
    // Off real time the adoption may wait for the lock, so every design lands in the block it was made for.
    void setAdoptionMayWait (bool mayWait) noexcept { adoptionMayWait = mayWait; }
    void processMain (juce::AudioBuffer<float>& buffer) noexcept;
    void processHPFLPF (juce::AudioBuffer<float>& buffer) noexcept;
    // Whether the audio side last adopted the channel's EQ in with its high-pass on.
    // A high-pass still gliding in or out does not count.
    bool highPassLive (int ch) const noexcept
    {
        return ch >= 0 && ch <= 1 && eqInLive[ch] && bandOnLive[bandHPF][ch]
               && chains[ch].stages[hpf1].glideRemaining == 0 && chains[ch].stages[hpf2].glideRemaining == 0;
    }

    // Curves: they read the staged set, so they show the latest design before the audio thread adopts it.
    ResponseSnapshot snapshotResponse (int ch) const;
    static float evalResponseDb (const ResponseSnapshot& snapshot, float hz) noexcept;
    void computeFreqResponse (float* outDb, const float* freqs, int n, int ch) const;
    void computeCutResponse (float* outDb, const float* freqs, int n, int ch) const;

    // Centre, Q and gain of a peak band between measured settings: frequency and Q weights are
    // logarithmic positions on their grids; centres blend geometrically, Q and gain linearly.
    template <int N>
    static PeakCell interpolatePeakCell (float f, float q, const float* freqGrid, const float* qGrid,
                                         const PeakCell (*table)[3]) noexcept
    {
        const GridPosition fp = gridPosition (f, freqGrid, N);
        const GridPosition qp = gridPosition (q, qGrid, 3);
        const PeakCell lower = blendCells (table[fp.lower][qp.lower], table[fp.lower][qp.upper], qp.weight);
        const PeakCell upper = blendCells (table[fp.upper][qp.lower], table[fp.upper][qp.upper], qp.weight);
        return blendCells (lower, upper, fp.weight);
    }

    // Guards every staged member and expansionAmount. The audio thread only ever tries it;
    // message-thread code may hold it across several setters so that they are adopted together.
    mutable juce::CriticalSection coeffLock;

private:
    struct GridPosition
    {
        int lower, upper;
        float weight;
    };
    static GridPosition gridPosition (float v, const float* grid, int n) noexcept;
    static PeakCell blendCells (const PeakCell& a, const PeakCell& b, float t) noexcept;

    static bool validChannel (int ch) noexcept { return ch >= -1 && ch <= 1; }
    void writeStaged (int ch, int stage, const BiqCoeffs& left, const BiqCoeffs& right) noexcept;
    void writeBandFlag (int ch, int band, bool on) noexcept;
    void runStages (juce::AudioBuffer<float>& buffer, int channel, int firstStage, int lastStage) noexcept;
    static int bandOfStage (int stage) noexcept;

    std::atomic<float> sampleRate { 48000.0f };
    int numChannels = 2;
    bool eqInLive[2] { true, true };
    ChainState chains[2];
    bool bandOnLive[numBands][2] {};
    float expansionAmount = 0.0f;
    bool individualitySwap = false;
    bool digitalF = false;
    bool digitalQ = false;
    bool digitalG = false;
    BiqCoeffs staged[2][numStages];
    bool bandOnStaged[numBands][2] {};
    bool eqInStaged[2] { true, true };
    std::atomic<bool> stagedDirty { false };
    bool landAtOnce = true;
    bool adoptionHeld = false;
    bool adoptionMayWait = false;
    int glideLength = 480;
};

} // namespace velkon
