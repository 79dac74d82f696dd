/*
 * Loads a one-layer LSTM from JSON, repacks its weights for the vector kernels and runs it with
 * separate recurrent state for two streams. Loading checks everything into locals, commits by
 * moving, then feeds silence until the output settles; that settled state and output become the
 * reset state and the DC offset. Processing goes through stepChannel, which hands the kernel the
 * weights and the stream's state. A change of rate ratio resets both streams.
 */
#include "LstmCPU.h"
#include "WaveNetCPU.h"

#include <nlohmann/json.hpp>

#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace velkon
{
namespace
{
using json = nlohmann::json;

// Flush-to-zero and denormals-are-zero off for the scope, whatever the caller had; restored on exit.
class ExactFloatScope
{
public:
    ExactFloatScope() : saved (_mm_getcsr()) { _mm_setcsr (saved & ~(ftz | daz)); }
    ~ExactFloatScope() { _mm_setcsr (saved); }
    ExactFloatScope (const ExactFloatScope&) = delete;
    ExactFloatScope& operator= (const ExactFloatScope&) = delete;

private:
    static constexpr unsigned ftz = 0x8000u;
    static constexpr unsigned daz = 0x0040u;
    unsigned saved;
};

// A missing key takes the fallback, which must pass the range check too: hidden_size falls back to
// 0 with a lower limit of 1, so it is in effect mandatory. Fractions are cut off (32.9 becomes
// 32), and the range is tested as a double so that the cast to int cannot overflow.
bool readInt (const json& meta, const char* key, int fallback, int lo, int hi, int& out)
{
    const auto it = meta.find (key);
    if (it == meta.end())
    {
        out = fallback;
        return out >= lo && out <= hi;
    }
    if (! it->is_number())
        return false;
    const double d = std::trunc (it->get<double>());
    if (! (d >= lo && d <= hi))
        return false;
    out = (int) d;
    return true;
}

bool readFinite (const json& meta, const char* key, double& out)
{
    const auto it = meta.find (key);
    if (it == meta.end())
    {
        out = 1.0;
        return true;
    }
    if (! it->is_number())
        return false;
    out = it->get<double>();
    return std::isfinite (out);
}

bool readTensor (const json& weights, const char* name, std::size_t count, std::vector<float>& values,
                 bool atLeast = false)
{
    const auto it = weights.find (name);
    if (it == weights.end() || ! WaveNetCPU::flattenNested (*it, values))
        return false;
    // Only the linear bias is read with atLeast; its first value is used and the rest ignored.
    return atLeast ? values.size() >= count : values.size() == count;
}
} // namespace

LstmCPU::LstmCPU() : kernels_ (&neuralKernels()) {}

bool LstmCPU::loadFromJsonString (const std::string& text)
{
    try
    {
        const json doc = json::parse (text);
        if (! doc.is_object())
            return false;
        const auto metaIt = doc.find ("__metadata__");
        const auto weightsIt = doc.find ("weights");
        if (metaIt == doc.end() || ! metaIt->is_object() || weightsIt == doc.end() || ! weightsIt->is_object())
            return false;
        const json& meta = *metaIt;
        const json& file = *weightsIt;

        if (meta.value ("model_type", std::string()) != "LSTM")
            return false;
        int inputSize = 0, layers = 0, H = 0, rate = 0;
        if (! readInt (meta, "input_size", 1, 1, 1, inputSize) || ! readInt (meta, "num_layers", 1, 1, 1, layers)
            || ! readInt (meta, "hidden_size", 0, 1, maxHidden, H) || ! readInt (meta, "sample_rate", 48000, 1, INT_MAX, rate))
            return false;
        double normFactor = 1.0, outputGain = 1.0;
        if (! readFinite (meta, "norm_factor", normFactor) || ! readFinite (meta, "output_gain", outputGain))
            return false;

        const auto uH = (std::size_t) H;
        std::vector<float> wih, whh, bih, bhh, wlin, blin;
        if (! readTensor (file, "lstm.weight_ih_l0", 4 * uH, wih) || ! readTensor (file, "lstm.weight_hh_l0", 4 * uH * uH, whh)
            || ! readTensor (file, "lstm.bias_ih_l0", 4 * uH, bih) || ! readTensor (file, "lstm.bias_hh_l0", 4 * uH, bhh)
            || ! readTensor (file, "linear.weight", uH, wlin) || ! readTensor (file, "linear.bias", 1, blin, true))
            return false;

        // Units are padded to whole groups of eight, whose gate columns lie together (the layout
        // LstmKernelArgs describes); the padding units have no weights and stay at zero.
        Weights w;
        w.hidden = H;
        // Rounds up to a multiple of eight: 20 units become 24, 40 stay 40.
        w.padded = (H + 7) & ~7;
        const auto Hp = (std::size_t) w.padded;
        w.normFactor = (float) normFactor;
        // A factor of 0.5 gives a scale of 2; zero, negative or tiny factors give 1 instead of a
        // division by almost nothing.
        w.inputScale = normFactor > 1e-12 ? (float) (1.0 / normFactor) : 1.0f;
        w.outputGain = (float) outputGain;
        w.trainingRate = rate;
        w.inputWeights.assign (4 * Hp, 0.0f);
        w.gateBias.assign (4 * Hp, 0.0f);
        w.recurrent.assign (uH * 4 * Hp, 0.0f);
        w.outputWeights.assign (Hp, 0.0f);
        // Columns are split into panels of up to 96, each stored row by row with one row per
        // source unit. With H = 40 there are 160 columns, so the second panel is 64 wide. Gate 1
        // of unit 25 is column (3 * 4 + 1) * 8 + 1 = 105, and its weight from unit 2 lies at 96 *
        // 40 + 2 * 64 + 9 = 3977.
        constexpr std::size_t panel = 96;
        for (std::size_t gate = 0; gate < 4; ++gate)
            for (std::size_t m = 0; m < uH; ++m)
            {
                const std::size_t j = gate * uH + m;
                const std::size_t column = (m / 8 * 4 + gate) * 8 + m % 8;
                const std::size_t first = column / panel * panel;
                const std::size_t width = std::min (panel, 4 * Hp - first);
                w.inputWeights[column] = wih[j];
                // Both bias vectors add a constant to the same gate sum, so one stored total
                // replaces them.
                w.gateBias[column] = bih[j] + bhh[j];
                for (std::size_t l = 0; l < uH; ++l)
                    w.recurrent[first * uH + l * width + column - first] = whh[j * uH + l];
            }
        std::copy (wlin.begin(), wlin.end(), w.outputWeights.begin());
        w.outputBias = blin[0];

        // Allocated before the commit, because a failed allocation must still leave the previous
        // model in place.
        AlignedFloats state[7];
        for (auto& v : state)
            v.assign (Hp, 0.0f);

        // Nothing below can fail: a refused file leaves the engine as it was.
        weights_ = std::move (w);
        h_[0] = std::move (state[0]);
        h_[1] = std::move (state[1]);
        c_[0] = std::move (state[2]);
        c_[1] = std::move (state[3]);
        primedH_ = std::move (state[4]);
        primedC_ = std::move (state[5]);
        nextH_ = std::move (state[6]);
        // Has to be set before priming, which skips the silence run while no model is loaded.
        loaded_ = true;
        primeSilence();
        return true;
    }
    catch (...)
    {
        // Malformed JSON, a model_type that is not a string and a failed allocation arrive here as
        // exceptions and count as a refused file.
        return false;
    }
}

void LstmCPU::prepare (double, int, int)
{
    for (auto* v : { &h_[0], &h_[1], &c_[0], &c_[1] })
        std::fill (v->begin(), v->end(), 0.0f);
    reset();
}

// Goes back to the stored primed state rather than to zeros, and runs the priming only if that has
// not happened yet.
void LstmCPU::reset()
{
    if (! primed_)
    {
        primeSilence();
        return;
    }
    for (int s = 0; s < 2; ++s)
    {
        std::copy (primedH_.begin(), primedH_.end(), h_[s].begin());
        std::copy (primedC_.begin(), primedC_.end(), c_[s].begin());
    }
}

void LstmCPU::primeSilence()
{
    for (auto* v : { &h_[0], &h_[1], &c_[0], &c_[1] })
        std::fill (v->begin(), v->end(), 0.0f);
    // kernelArgs passes this offset on, so it must be zero while the resting output is being
    // measured.
    dcOffset_ = 0.0f;
    primed_ = false;
    primingBlocks_ = 0;

    if (weights_.hidden >= 1 && loaded_)
    {
        // Primed under the same floating-point mode as processing, so silence cancels exactly.
        const ExactFloatScope exact;
        float previous = 0.0f, y = 0.0f;
        // Stops once the last outputs of two successive blocks differ by less than 1e-9, or after
        // 200 blocks of 256 samples (51200). The first block has no real predecessor to compare
        // with, hence the block > 0 test.
        for (int block = 0; block < maxPrimeBlocks; ++block)
        {
            y = stepChannel (0, primeIn_, primeOut_, primeBlock);
            primingBlocks_ = block + 1;
            if (block > 0 && std::fabs (y - previous) < 1e-9f)
                break;
            previous = y;
        }
        dcOffset_ = y;
    }

    primedH_ = h_[0];
    primedC_ = c_[0];
    // Both streams share the weights and would settle alike on silence, so one run serves both.
    h_[1] = h_[0];
    c_[1] = c_[0];
    primed_ = true;
}

void LstmCPU::setDilationScale (int factor)
{
    const double s = factor < 2 ? 1.0 : (double) factor;
    const double k = s * 48000.0 / weights_.trainingRate;
    // An unchanged ratio returns early and keeps the running state; a new one resets both streams.
    if (std::fabs (k - ratio_) < 1e-9)
        return;
    ratio_ = k;
    inverseRatio_ = 1.0 / k;
    // Modes 1, 2 and 3 stand for ratios of exactly 2, 4 and 8, whose 1/k powers are one, two or
    // three square roots. A model trained at 48000 with factor 4 gets mode 2; one trained at 44100
    // with factor 1 has k of about 1.088 and takes the general power.
    rootMode_ = k == 8.0 ? 3 : k == 4.0 ? 2 : k == 2.0 ? 1 : 0;
    generalPower_ = rootMode_ == 0 && std::fabs (k - 1.0) > 1e-9;
    reset();
}

// The pointers refer to this object's buffers, so the arguments are built afresh for each run and
// must not be kept across a load.
LstmKernelArgs LstmCPU::kernelArgs()
{
    LstmKernelArgs a;
    a.hidden = weights_.hidden;
    a.paddedHidden = weights_.padded;
    a.inputWeights = weights_.inputWeights.data();
    a.gateBias = weights_.gateBias.data();
    a.recurrent = weights_.recurrent.data();
    a.outputWeights = weights_.outputWeights.data();
    a.outputBias = weights_.outputBias;
    a.inputScale = weights_.inputScale;
    a.normFactor = weights_.normFactor;
    a.outputGain = weights_.outputGain;
    a.dcOffset = dcOffset_;
    a.rootMode = rootMode_;
    a.generalPower = generalPower_;
    a.inverseRatio = (float) inverseRatio_;
    a.nextHidden = nextH_.data();
    return a;
}

float LstmCPU::stepChannel (int stream, const float* in, float* out, int n)
{
    // A refused call leaves the output and the state untouched. Whether a model is loaded is not
    // tested here; the process methods check that first.
    if (stream < 0 || stream > 1 || n <= 0)
        return 0.0f;
    return kernels_->lstmRun (kernelArgs(), h_[stream].data(), c_[stream].data(), in, out, n);
}

void LstmCPU::processChannel (const float* in, float* out, int n)
{
    if (! loaded_)
        return;
    const ExactFloatScope exact;
    stepChannel (0, in, out, n);
}

void LstmCPU::processStereo (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (! loaded_)
        return;
    const ExactFloatScope exact;
    // The streams run one after the other because they share the scratch buffer nextH_.
    stepChannel (0, inL, outL, n);
    stepChannel (1, inR, outR, n);
}

} // namespace velkon
