/*
 * Loads WaveNet weights from JSON and runs the network on one or two audio streams, adding its
 * output to the dry input. Loading and preparing can come in either order, but processing needs
 * both, and each ends in a reset that fills the layers' histories with the state of endless
 * silence. Audio is cut into batches, projected to channels, passed layer by layer through
 * per-stream ring buffers and reduced to one sample per frame by a head. Both streams share the
 * weights and one set of scratch buffers, so calls on an engine must not overlap.
 */
#include "WaveNetCPU.h"
#include "SampleGuard.h"

#include <nlohmann/json.hpp>

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace velkon
{
namespace
{
using json = nlohmann::json;

// A whole number within lo..hi; a fractional value is truncated as an integer read would.
bool readInt (const json& v, int lo, int hi, int& out)
{
    // The range is tested on the double, before the cast, because converting an out-of-range
    // double to int is undefined. With limits 1..16, 8.9 becomes 8, while 0.5 truncates to 0 and
    // is refused. The negated comparison also refuses NaN.
    if (! v.is_number())
        return false;
    const double d = std::trunc (v.get<double>());
    if (! (d >= lo && d <= hi))
        return false;
    out = (int) d;
    return true;
}

// An absent key succeeds with the fallback, whereas a key that is present must hold a finite
// number: null or a string makes the caller refuse the file.
bool readFinite (const json& meta, const char* key, double fallback, double& out)
{
    const auto it = meta.find (key);
    if (it == meta.end())
    {
        out = fallback;
        return true;
    }
    if (! it->is_number())
        return false;
    out = it->get<double>();
    return std::isfinite (out);
}

// A tensor that must be present with exactly `count` values (at least `count` when atLeast is set).
bool readTensor (const json& weights, const std::string& name, std::size_t count, std::vector<float>& values,
                 bool atLeast = false)
{
    // The nesting itself is not checked, just the number of leaves: [[1,2],[3,4]] and [1,2,3,4]
    // both satisfy a count of 4. The values vector is cleared by flattenNested, so callers can
    // reuse one vector for tensor after tensor.
    const auto it = weights.find (name);
    if (it == weights.end() || ! WaveNetCPU::flattenNested (*it, values))
        return false;
    return atLeast ? values.size() >= count : values.size() == count;
}

// [out][in][taps] as stored in the file to [tap * in + cin][cout].
void rearrange (const std::vector<float>& file, int outputs, int inputs, int taps, AlignedFloats& matrix)
{
    // With 2 outputs, 3 inputs and 2 taps, the element co = 1, ci = 2, tap = 0 moves from file
    // index (1 * 3 + 2) * 2 + 0 = 10 to matrix index (0 * 3 + 2) * 2 + 1 = 5. Tap 0 fills the
    // first `inputs` rows, which must match buildPairs, where the delayed frame comes first.
    matrix.assign ((std::size_t) (taps * inputs * outputs), 0.0f);
    for (int co = 0; co < outputs; ++co)
        for (int ci = 0; ci < inputs; ++ci)
            for (int tap = 0; tap < taps; ++tap)
                matrix[(std::size_t) ((tap * inputs + ci) * outputs + co)] =
                    file[(std::size_t) ((co * inputs + ci) * taps + tap)];
}

// rows x cols row-major to cols x rows.
AlignedFloats transposed (const AlignedFloats& matrix, int rows, int cols)
{
    // For a 2 x 3 matrix, the element r = 0, c = 2 moves from index 2 to index 2 * 2 + 0 = 4.
    AlignedFloats t (matrix.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            t[(std::size_t) (c * rows + r)] = matrix[(std::size_t) (r * cols + c)];
    return t;
}

// tile[k * cols + j] = rows[j * ld + k] for j < count, k < K, in 4 x 4 blocks where they fit.
void toTile (const float* rows, int ld, int count, int K, float* tile, int cols)
{
    // j is shared by both loops, so the scalar one picks up where the blocks stop: with count = 10
    // and K = 16 the blocks cover j = 0..7 and the scalar loop does 8 and 9. The block loop has no
    // tail in k, hence the test that K is a multiple of 4; with K = 6 everything goes through the
    // scalar loop.
    int j = 0;
    if (K % 4 == 0)
        for (; j + 4 <= count; j += 4)
            for (int k = 0; k < K; k += 4)
            {
                __m128 r0 = _mm_loadu_ps (rows + j * ld + k), r1 = _mm_loadu_ps (rows + (j + 1) * ld + k);
                __m128 r2 = _mm_loadu_ps (rows + (j + 2) * ld + k), r3 = _mm_loadu_ps (rows + (j + 3) * ld + k);
                _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
                _mm_storeu_ps (tile + k * cols + j, r0);
                _mm_storeu_ps (tile + (k + 1) * cols + j, r1);
                _mm_storeu_ps (tile + (k + 2) * cols + j, r2);
                _mm_storeu_ps (tile + (k + 3) * cols + j, r3);
            }
    for (; j < count; ++j)
        for (int k = 0; k < K; ++k)
            tile[k * cols + j] = rows[j * ld + k];
}

// The inverse of toTile: rows[j * ld + k] = tile[k * cols + j].
void fromTile (const float* tile, int cols, int count, int K, float* rows, int ld)
{
    // Same split as in toTile. Just the first `count` columns of the tile are read, so padding
    // columns beyond them never reach the rows.
    int j = 0;
    if (K % 4 == 0)
        for (; j + 4 <= count; j += 4)
            for (int k = 0; k < K; k += 4)
            {
                __m128 r0 = _mm_loadu_ps (tile + k * cols + j), r1 = _mm_loadu_ps (tile + (k + 1) * cols + j);
                __m128 r2 = _mm_loadu_ps (tile + (k + 2) * cols + j), r3 = _mm_loadu_ps (tile + (k + 3) * cols + j);
                _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
                _mm_storeu_ps (rows + j * ld + k, r0);
                _mm_storeu_ps (rows + (j + 1) * ld + k, r1);
                _mm_storeu_ps (rows + (j + 2) * ld + k, r2);
                _mm_storeu_ps (rows + (j + 3) * ld + k, r3);
            }
    for (; j < count; ++j)
        for (int k = 0; k < K; ++k)
            rows[j * ld + k] = tile[k * cols + j];
}

// The two common widths use a constant size, which lets the compiler turn the copy into a few
// vector moves instead of a library call per frame. Source and destination must not overlap.
inline void copyFrame (float* dst, const float* src, int channels)
{
    if (channels == 8)
        std::memcpy (dst, src, 8 * sizeof (float));
    else if (channels == 16)
        std::memcpy (dst, src, 16 * sizeof (float));
    else
        std::memcpy (dst, src, (std::size_t) channels * sizeof (float));
}
} // namespace

// Sets a default geometry without weights, so nothing is processed until a file is loaded. Big has
// 16 channels, a skip sum and dilations 2, 4, ... 4096, a receptive field of 1 + 8190 = 8191
// frames; the other size has 8 channels and dilations 2 ... 1024, giving 1 + 2046 = 2047.
WaveNetCPU::WaveNetCPU (Size size)
    : kernels_ (&neuralKernels())
{
    std::vector<int> dilations;
    const int layers = size == Big ? 12 : 10;
    for (int i = 1; i <= layers; ++i)
        dilations.push_back (1 << i);
    configureGeometry (size == Big ? 16 : 8, dilations, size == Big);
}

// Derives the effective dilations from the base ones and the current scale. Base dilations 2 and 4
// at scale 2 become 4 and 8, a receptive field of 1 + 4 + 8 = 13. Buffers are not touched here, so
// the caller has to supply matching ones and reset the histories.
void WaveNetCPU::configureGeometry (int channels, const std::vector<int>& dilations, bool useSkip)
{
    channels_ = channels;
    layerCount_ = (int) dilations.size();
    baseDilations_ = dilations;
    dilations_.resize (dilations.size());
    receptiveField_ = 1;
    for (std::size_t i = 0; i < dilations.size(); ++i)
    {
        dilations_[i] = dilations[i] * dilationScale_;
        receptiveField_ += dilations_[i];
    }
    useSkip_ = useSkip;
}

bool WaveNetCPU::flattenNested (const json& tensor, std::vector<float>& values)
{
    values.clear();
    // Comparing against FLT_MAX in double refuses NaN, infinities and finite doubles too large for
    // a float before the narrowing cast. On failure, values keeps the leaves read so far, so the
    // content is meaningful just when the result is true.
    const auto leaf = [&values] (const json& v) {
        if (! v.is_number())
            return false;
        const double d = v.get<double>();
        if (! (std::fabs (d) <= FLT_MAX))
            return false;
        values.push_back ((float) d);
        return true;
    };
    if (! tensor.is_array())
        return leaf (tensor);

    // An explicit stack: a hostile file may nest arrays far deeper than the call stack would allow.
    std::vector<std::pair<const json*, std::size_t>> stack { { &tensor, 0 } };
    while (! stack.empty())
    {
        auto& top = stack.back();
        // An array is left once its index reaches its size. An empty array is therefore popped at
        // once and adds no values, which is not an error here; readTensor catches it through the
        // count.
        if (top.second == top.first->size())
        {
            stack.pop_back();
            continue;
        }
        // The index advances before the push because emplace_back may move the stack's storage,
        // after which `top` must not be used. The element itself lives in the JSON document and
        // stays put.
        const json& element = (*top.first)[top.second++];
        if (element.is_array())
            stack.emplace_back (&element, 0);
        else if (! leaf (element))
            return false;
    }
    return true;
}

// Parses and checks the whole file into local objects and then moves them into the engine. A parse
// error, a value of the wrong type met by meta.value and a failed allocation all arrive as
// exceptions and end in the same false as an explicit refusal.
bool WaveNetCPU::loadFromJsonString (const std::string& text)
{
    try
    {
        const json doc = json::parse (text);
        if (! doc.is_object())
            return false;
        const auto weightsIt = doc.find ("weights");
        const auto metaIt = doc.find ("__metadata__");
        if (weightsIt == doc.end() || metaIt == doc.end() || ! weightsIt->is_object() || ! metaIt->is_object())
            return false;
        const json& meta = *metaIt;
        const json& file = *weightsIt;

        Weights w;
        // This choice selects the tensor names read below and the processing path later. A missing
        // model_type, or any other string, selects the gated layout.
        w.film = meta.value ("model_type", std::string ("WaveNet")) == "WaveNetFiLM";

        const auto dilationsIt = meta.find ("dilations");
        if (dilationsIt == meta.end() || ! dilationsIt->is_array() || dilationsIt->empty()
            || dilationsIt->size() > (std::size_t) maxLayers)
            return false;
        std::vector<int> dilations;
        // The sum can be checked after the loop since it cannot overflow: at most 64 layers of
        // 8192 give 524288.
        int dilationSum = 0;
        for (const auto& element : *dilationsIt)
        {
            int d = 0;
            if (! readInt (element, 1, maxDilation, d))
                return false;
            dilations.push_back (d);
            dilationSum += d;
        }
        if (dilationSum > maxDilationSum)
            return false;

        // Without a channels entry the engine's current count applies, and every tensor size below
        // is checked against it. The contains test has to come first because indexing a const JSON
        // object with a missing key is undefined.
        int C = channels_;
        if (meta.contains ("channels") && ! readInt (meta["channels"], 1, maxChannels, C))
            return false;
        const bool useSkip = meta.value ("use_skip", false);

        double normFactor = 1.0, outputGain = 1.0;
        if (! readFinite (meta, "norm_factor", 1.0, normFactor) || ! readFinite (meta, "output_gain", 1.0, outputGain))
            return false;
        w.normFactor = (float) normFactor;
        // The inverse of the norm factor brings the input to the level the network works at, and
        // the factor itself scales the network's output back. A factor of 4 gives 0.25; zero, a
        // tiny value or a negative one gives 1, avoiding a division by zero.
        w.inputScale = normFactor > 1e-12 ? (float) (1.0 / normFactor) : 1.0f;
        w.outputGain = (float) outputGain;

        const int L = (int) dilations.size();
        const auto uC = (std::size_t) C;
        std::vector<float> values;
        if (! readTensor (file, "input_proj.weight", uC, values))
            return false;
        w.inputWeight.assign (values.begin(), values.end());
        if (! readTensor (file, "input_proj.bias", uC, values))
            return false;
        w.inputBias.assign (values.begin(), values.end());

        w.layers.resize ((std::size_t) L);
        if (w.film)
        {
            // One tensor holds the scales for all layers followed by the shifts for all layers, C
            // values per layer in each half. With 10 layers of 8 channels that makes 160 values.
            const auto filmCount = 2 * (std::size_t) L * uC;
            if (! readTensor (file, "film.bias", filmCount, values))
                return false;
            w.filmBias.assign (values.begin(), values.end());
            if (! readTensor (file, "film.weight", filmCount, values))
                return false;
            w.filmWeight.assign (values.begin(), values.end());
            for (int i = 0; i < L; ++i)
            {
                const std::string prefix = "convs." + std::to_string (i) + ".conv.";
                auto& layer = w.layers[(std::size_t) i];
                // C outputs, C inputs and two taps give 2 * C * C values, 128 for 8 channels. The
                // transposed copy serves accumulateRows, while the fused kernels take the
                // untransposed one.
                if (! readTensor (file, prefix + "weight", 2 * uC * uC, values))
                    return false;
                rearrange (values, C, C, 2, layer.conv);
                layer.convT = transposed (layer.conv, 2 * C, C);
                if (! readTensor (file, prefix + "bias", uC, values))
                    return false;
                layer.convBias.assign (values.begin(), values.end());
            }
            if (! readTensor (file, "out_proj.weight", uC, values))
                return false;
            w.headWeight.assign (values.begin(), values.end());
            // This is the one kind of tensor allowed to be longer than needed; the first value is
            // the bias and the rest is ignored.
            if (! readTensor (file, "out_proj.bias", 1, values, true))
                return false;
            w.headBias = values[0];
        }
        else
        {
            for (int i = 0; i < L; ++i)
            {
                const std::string prefix = "layers." + std::to_string (i) + ".";
                auto& layer = w.layers[(std::size_t) i];
                // The gated layout has twice as many outputs as channels, which gatedActivate
                // later reduces to C, so there are 2C * C * 2 = 4 * C * C values.
                if (! readTensor (file, prefix + "dilated.conv.weight", 4 * uC * uC, values))
                    return false;
                rearrange (values, 2 * C, C, 2, layer.conv);
                layer.convT = transposed (layer.conv, 2 * C, 2 * C);
                if (! readTensor (file, prefix + "dilated.conv.bias", 2 * uC, values))
                    return false;
                layer.convBias.assign (values.begin(), values.end());
                if (! readTensor (file, prefix + "res_proj.weight", uC * uC, values))
                    return false;
                rearrange (values, C, C, 1, layer.res);
                layer.resT = transposed (layer.res, C, C);
                if (! readTensor (file, prefix + "res_proj.bias", uC, values))
                    return false;
                layer.resBias.assign (values.begin(), values.end());
            }
            if (! readTensor (file, "out_proj1.weight", uC * uC, values))
                return false;
            rearrange (values, C, C, 1, w.head1Weight);
            w.head1WeightT = transposed (w.head1Weight, C, C);
            if (! readTensor (file, "out_proj1.bias", uC, values))
                return false;
            w.head1Bias.assign (values.begin(), values.end());
            if (! readTensor (file, "out_proj2.weight", uC, values))
                return false;
            w.headWeight.assign (values.begin(), values.end());
            if (! readTensor (file, "out_proj2.bias", 1, values, true))
                return false;
            w.headBias = values[0];
        }

        // Everything that can fail happens before the engine changes: a refused file leaves it as it was.
        Buffers buffers;
        // The new buffers are sized for the new channel count and dilations, which may differ from
        // the running ones. Before prepare there is no block size yet, and prepare builds the
        // buffers from the geometry set below.
        if (blockSize_ > 0)
            buffers = makeBuffers (C, dilations, blockSize_);

        weights_ = std::move (w);
        configureGeometry (C, dilations, useSkip);
        if (blockSize_ > 0)
            buffers_ = std::move (buffers);
        // Cached silent frames belong to the replaced weights. With the flag cleared, the reset
        // below runs the network again instead of copying them.
        buffers_.silentCached = false;
        // Must be set before reset, because primeSilence and processBatchBlock both do nothing
        // with the network while it is false.
        loaded_ = true;
        reset();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Allocates everything a batch writes to, so that processBatchBlock never has to grow a buffer.
// Rows are twice the block size because the frames of two streams lie one after the other, and
// pairs and z are 2C wide for the frame pairs and the gated activations.
WaveNetCPU::Buffers WaveNetCPU::makeBuffers (int channels, const std::vector<int>& baseDilations, int blockSize)
{
    const auto C = (std::size_t) channels;
    const auto rows = 2 * (std::size_t) blockSize;
    Buffers b;
    b.scratch.input.assign (rows, 0.0f);
    b.scratch.h.assign (rows * C, 0.0f);
    b.scratch.pairs.assign (rows * 2 * C, 0.0f);
    b.scratch.z.assign (rows * 2 * C, 0.0f);
    b.scratch.act.assign (rows * C, 0.0f);
    b.scratch.skip.assign (rows * C, 0.0f);
    b.scratch.head.assign (rows, 0.0f);
    b.scratch.productIn.assign ((std::size_t) productColumns * 2 * C, 0.0f);
    b.scratch.productOut.assign ((std::size_t) productColumns * 2 * C, 0.0f);
    // Rings are sized for the largest dilation scale, not the current one, so changing the scale
    // needs no allocation. A base dilation of 512 with blocks of 64 takes 512 * 8 + 64 = 4160
    // frames.
    for (int d : baseDilations)
        b.ringFrames.push_back (d * maxDilationScale + blockSize);
    for (auto& history : b.histories)
    {
        for (int frames : b.ringFrames)
            history.rings.emplace_back ((std::size_t) frames * C, 0.0f);
        history.writePos.assign (baseDilations.size(), 0);
    }
    b.silentFrames.assign (baseDilations.size(), AlignedFloats (C, 0.0f));
    return b;
}

// Blocks are at least 64 frames; longer calls are split by runBatches. If allocation fails, the
// block size becomes 0, which makes the process methods copy their input through while a model is
// loaded. The fresh buffers carry no cached silence, so the reset at the end primes them by
// running the network.
void WaveNetCPU::prepare (double sampleRate, int maxBlock, int)
{
    const int block = std::max (64, maxBlock);
    try
    {
        buffers_ = makeBuffers (channels_, baseDilations_, block);
        blockSize_ = block;
    }
    catch (...)
    {
        buffers_ = Buffers();
        blockSize_ = 0;
    }
    setFilmSmoothingRate (sampleRate);
    reset();
}

void WaveNetCPU::reset() { primeSilence(); }

void WaveNetCPU::setFilmSmoothingRate (double rate)
{
    // Per-sample decay factor of the squared-input envelope. At 48000 Hz the exponent is -1/4096,
    // so the time constant is 4096 samples, about 85 ms; at 96000 Hz it is 8192 samples and the
    // same time. Rates below 1 are raised to 1, which avoids a division by zero.
    filmCoefficient_ = (float) std::exp (-11.71875 / std::max (rate, 1.0));
}

// The conditioning envelope remembers a louder past much longer than the receptive field: after a
// drop of 72 dB the embedded models play 2.4 % above the new level's output after 10 of its time
// constants (0.85 s), within 1 % after 12.
int WaveNetCPU::memoryFrames() const
{
    // The gated layout does not use the envelope, so its memory ends with the receptive field. For
    // the FiLM layout, 1 / (1 - coefficient) recovers the time constant in frames, about 4096 at
    // 48000 Hz, adding roughly 49000 frames. The lower bound covers a coefficient that rounds to
    // 1.
    if (! weights_.film)
        return receptiveField_;
    const double timeConstant = 1.0 / std::max (1.0 - (double) filmCoefficient_, 1.0e-9);
    return receptiveField_ + (int) std::ceil (12.0 * timeConstant);
}

// Factors below 2 mean 1 and factors above 8 mean 8. Ring positions refer to the old dilations, so
// the histories are refilled by reset. The cached silence stays usable: under constant input the
// delayed frame equals the current one, whatever the dilation.
void WaveNetCPU::setDilationScale (int factor)
{
    const int scale = factor < 2 ? 1 : std::min (factor, maxDilationScale);
    if (scale == dilationScale_)
        return;
    dilationScale_ = scale;
    configureGeometry (channels_, baseDilations_, useSkip_);
    reset();
}

// Puts both streams into the state they would have after endless silence, so that playback starts
// without a transient from empty histories. The network runs just the first time for a given set
// of weights and buffers; later resets copy the cached frames.
void WaveNetCPU::primeSilence()
{
    // The offset must be zero during the priming run, since processBatchBlock subtracts it from
    // its output and the raw silent output is what gets measured.
    silentOutput_ = 0.0f;
    envelope_[0] = envelope_[1] = 0.0f;
    auto& b = buffers_;
    if (loaded_ && blockSize_ > 0)
    {
        if (b.silentCached)
        {
            // Every layer holds copies of its silent frame as far back as its dilation reaches.
            for (auto& history : b.histories)
                for (int l = 0; l < layerCount_; ++l)
                {
                    // The silent frames go to ring positions 0..d - 1 and writing continues at d,
                    // so the first delayed frame is read from position 0. This fits because each
                    // ring is at least one block longer than its largest scaled dilation.
                    const int d = dilations_[(std::size_t) l];
                    float* ring = history.rings[(std::size_t) l].data();
                    const float* frame = b.silentFrames[(std::size_t) l].data();
                    for (int k = 0; k < d; ++k)
                        copyFrame (ring + (std::size_t) k * (std::size_t) channels_, frame, channels_);
                    history.writePos[(std::size_t) l] = d;
                }
            silentOutput_ = b.silentCachedOutput;
        }
        else
        {
            // One silent frame per stream is enough: writeHistory repeats each layer's input over
            // its whole past while priming_ is set, so each layer already sees a constant signal
            // when it computes the next layer's input.
            const float zeros[2] = { 0.0f, 0.0f };
            float outs[2] = { 0.0f, 0.0f };
            const float* in[2] = { &zeros[0], &zeros[1] };
            float* out[2] = { &outs[0], &outs[1] };
            // Runs on the loading or preparing thread, so this is also where the matrix library makes
            // its first call (and maps its work buffer), never the audio thread.
            priming_ = true;
            processBatchBlock (2, in, out, 1);
            priming_ = false;
            // Later batches subtract this value, which turns the network's constant response to
            // silence into an output of zero.
            silentOutput_ = outs[0];
            b.silentCachedOutput = outs[0];
            b.silentCached = true;
        }
    }
    else
    {
        for (auto& history : b.histories)
        {
            for (auto& ring : history.rings)
                std::fill (ring.begin(), ring.end(), 0.0f);
            std::fill (history.writePos.begin(), history.writePos.end(), 0);
        }
    }
    // A negative envelope means "not started": the first real batch then takes its own mean square
    // as the starting value instead of rising slowly from zero.
    envelope_[0] = envelope_[1] = -1.0f;
}

// Returns the RMS level in network units and moves the envelope past the batch. n must be
// positive, which processBatchBlock ensures, because the starting value divides by it. Once
// started, the envelope is a weighted mean of squares and cannot fall below zero, so it never
// looks unstarted again before a reset.
float WaveNetCPU::updateFilmRms (int stream, const float* x, int n)
{
    float& state = envelope_[stream];
    const float scale = weights_.inputScale;
    if (state < 0.0f)
    {
        // The first batch is conditioned on its own level: samples 0.5, -0.5, 0.5, -0.5 give a
        // state of 0.25 and an RMS of 0.5, which an input scale of 2 turns into 1.0.
        double sum = 0.0;
        for (int t = 0; t < n; ++t)
            sum += (double) x[t] * (double) x[t];
        state = (float) (sum / n);
        return std::sqrt (state) * scale;
    }
    // The value is taken before the loop, so the batch is conditioned on the level up to its start
    // and its own samples affect the following batch.
    const float value = std::sqrt (state) * scale;
    const float a = filmCoefficient_;
    const float b = 1.0f - a;
    for (int t = 0; t < n; ++t)
        state = a * state + b * (x[t] * x[t]);
    // A decayed envelope would go subnormal after some seconds of silence; its root is far below
    // anything the conditioning can resolve.
    if (state < 1e-30f)
        state = 0.0f;
    return value;
}

// Stores the layer's n input frames and returns the ring position of the frame d before the first
// of them. With R = 80, w = 1 and d = 2, that is 1 - 2 + 80 = 79. When n exceeds d, later delayed
// frames come from this same batch, so they must be in the ring before anyone reads from the
// returned position.
int WaveNetCPU::writeHistory (int stream, int layer, const float* h, int n)
{
    auto& history = buffers_.histories[stream];
    const auto l = (std::size_t) layer;
    float* ring = history.rings[l].data();
    const int R = buffers_.ringFrames[l];
    const int d = dilations_[l];
    const auto C = (std::size_t) channels_;
    const int w = history.writePos[l];
    const int q = w - d < 0 ? w - d + R : w - d;

    if (priming_)
    {
        // Fills the d positions from q up to just before w with the current frame, as though the
        // layer's input had been constant all along.
        int p = q;
        for (int k = 0; k < d; ++k)
        {
            copyFrame (ring + (std::size_t) p * C, h, channels_);
            p = p + 1 == R ? 0 : p + 1;
        }
        // Both streams are primed with the same zero input, so one copy of the frames serves both.
        if (stream == 0)
            copyFrame (buffers_.silentFrames[l].data(), h, channels_);
    }

    // The ring holds the block size beyond the largest dilation, so the n frames never reach the d
    // frames before them; they wrap at most once.
    const int first = std::min (n, R - w);
    for (int t = 0; t < first; ++t)
        copyFrame (ring + (std::size_t) (w + t) * C, h + (std::size_t) t * C, channels_);
    for (int t = first; t < n; ++t)
        copyFrame (ring + (std::size_t) (t - first) * C, h + (std::size_t) t * C, channels_);
    history.writePos[l] = w + n < R ? w + n : w + n - R;
    return q;
}

// Lays out each row as the delayed frame followed by the current one, 2C values in the order of
// the convolution matrix's rows. With d = 2, row 2 already takes its delayed half from frame 0 of
// this batch, which works because writeHistory runs before the loop.
void WaveNetCPU::buildPairs (int stream, int layer, const float* h, float* pairs, int n)
{
    const float* ring = buffers_.histories[stream].rings[(std::size_t) layer].data();
    const int R = buffers_.ringFrames[(std::size_t) layer];
    const int C = channels_;
    int q = writeHistory (stream, layer, h, n);
    for (int t = 0; t < n; ++t)
    {
        float* row = pairs + (std::size_t) t * 2 * (std::size_t) C;
        copyFrame (row, ring + (std::size_t) q * (std::size_t) C, C);
        copyFrame (row + C, h + (std::size_t) t * (std::size_t) C, C);
        q = q + 1 == R ? 0 : q + 1;
    }
}

// Requires 8 or 16 channels, as any width other than 8 selects the 16-channel kernel. writeHistory
// has to run first: the step overwrites h with the next layer's input, and the ring must keep this
// layer's.
void WaveNetCPU::runFusedLayer (int stream, int layer, FilmStepArgs& a, float* h, int n)
{
    const float* ring = buffers_.histories[stream].rings[(std::size_t) layer].data();
    const int R = buffers_.ringFrames[(std::size_t) layer];
    const auto C = (std::size_t) channels_;
    const int q = writeHistory (stream, layer, h, n);
    const auto step = channels_ == 8 ? kernels_->filmFusedC8 : kernels_->filmFusedC16;

    // The delayed frames are read where they lie in the ring, in at most two runs; the current frames
    // are read from h, which the step then updates in place.
    const int first = std::min (n, R - q);
    a.delayed = ring + (std::size_t) q * C;
    a.current = a.hIn = a.hOut = h;
    step (first, a);
    if (first < n)
    {
        a.delayed = ring;
        a.current = a.hIn = a.hOut = h + (std::size_t) first * C;
        if (a.skip != nullptr)
            a.skip += (std::size_t) first * C;
        step (n - first, a);
    }
}

// C[r] = start[r] + A[r] B for every row r (A is rows x K, C rows x N, both dense; BT is B transposed),
// where start is the bias when one is given and C's own row otherwise.
// The library computes an element differently depending on the shape of the call and on where the
// element sits in it, so the frames run along the columns and every call covers exactly productColumns
// of them: each frame then goes through the same instruction sequence in a batch of one or of 1024.
// That keeps stereo equal to mono, split blocks equal to whole ones, and the primed silent output
// (computed from a two-frame batch) equal to every later silent frame. Each call's operands are one
// contiguous tile, so the transposes stay in cache.
void WaveNetCPU::accumulateRows (int rows, int K, int N, const float* A, const float* BT, const float* bias, float* C)
{
    constexpr int P = productColumns;
    Scratch& s = buffers_.scratch;
    float* in = s.productIn.data();
    float* out = s.productOut.data();
    // Twenty rows take two calls: one with 16 frames and one with 4 frames plus 12 columns of
    // padding.
    for (int r0 = 0; r0 < rows; r0 += P)
    {
        const int count = std::min (P, rows - r0);
        float* c = C + (std::size_t) r0 * (std::size_t) N;
        toTile (A + (std::size_t) r0 * (std::size_t) K, K, count, K, in, P);
        // The output tile is loaded with the starting values because the product is added to it. A
        // null bias therefore accumulates onto what C already holds.
        if (bias != nullptr)
            for (int n = 0; n < N; ++n)
                std::fill (out + n * P, out + n * P + count, bias[n]);
        else
            toTile (c, N, count, N, out, P);
        // Clears the unused columns of both tiles so that leftovers of an earlier call do not
        // enter the product.
        if (count < P)
        {
            for (int k = 0; k < K; ++k)
                std::fill (in + k * P + count, in + (k + 1) * P, 0.0f);
            for (int n = 0; n < N; ++n)
                std::fill (out + n * P + count, out + (n + 1) * P, 0.0f);
        }
        // The product is formed transposed: BT is N x K and the input tile K x P, giving N x P
        // with one frame per column.
        wn_gemm_rm_base (N, P, K, 1.0f, BT, K, in, P, 1.0f, out, P);
        fromTile (out, P, count, N, c, N);
    }
}

void WaveNetCPU::processBatchBlock (int streams, const float* const* in, float* const* out, int n)
{
    // Also reached from primeSilence, so the preconditions are checked here and not just in the
    // process methods. A refused call leaves the output untouched.
    if (! loaded_ || blockSize_ == 0 || n <= 0 || n > blockSize_ || streams < 1 || streams > 2)
        return;
    const Weights& w = weights_;
    Scratch& s = buffers_.scratch;
    const int C = channels_;
    const int L = layerCount_;
    // The streams' frames are stacked into M rows, stream 1 starting at row n: with n = 64, its
    // frame 6 is row 70. One product can then cover both streams.
    const int M = streams * n;
    const auto uC = (std::size_t) C;

    // Either a non-finite sample or an absurd level would leave the envelope, and with it the
    // conditioning of every later batch, far off for seconds or for good.
    const float* x[2] = { nullptr, nullptr };
    // Copying the input first also lets the output share its memory, since the unprocessed signal
    // is needed again for the last step, after all layers have run.
    for (int st = 0; st < streams; ++st)
    {
        float* xs = s.input.data() + (std::size_t) (st * n);
        for (int t = 0; t < n; ++t)
        {
            xs[t] = silenceIfAbsurd (in[st][t]);
        }
        x[st] = xs;
    }

    float cond[2] = { 0.0f, 0.0f };
    if (w.film)
        for (int st = 0; st < streams; ++st)
            cond[st] = updateFilmRms (st, x[st], n);

    float* h = s.h.data();
    for (int st = 0; st < streams; ++st)
        for (int t = 0; t < n; ++t)
        {
            // Each sample becomes a frame of C channels, the first layer's input. From here on h
            // always holds the input of the layer about to run.
            const float u = x[st][t] * w.inputScale;
            float* row = h + (std::size_t) (st * n + t) * uC;
            for (int c = 0; c < C; ++c)
                row[c] = w.inputWeight[(std::size_t) c] * u + w.inputBias[(std::size_t) c];
        }
    // Layers add to the skip sum, so it has to start from zero in each batch; just the rows in use
    // are cleared.
    if (useSkip_)
        std::fill (s.skip.begin(), s.skip.begin() + (std::ptrdiff_t) ((std::size_t) M * uC), 0.0f);

    float* pairs = s.pairs.data();
    float* z = s.z.data();
    for (int l = 0; l < L; ++l)
    {
        const LayerW& layer = w.layers[(std::size_t) l];
        // The fused kernels read delayed frames straight from the ring, so the pairs are built
        // solely for the other widths and for the gated layout.
        const bool fused = w.film && (C == 8 || C == 16);
        if (! fused)
            for (int st = 0; st < streams; ++st)
                buildPairs (st, l, h + (std::size_t) (st * n) * uC, pairs + (std::size_t) (st * n) * 2 * uC, n);

        if (w.film)
        {
            float gamma[2][maxChannels], beta[2][maxChannels];
            for (int st = 0; st < streams; ++st)
                for (int c = 0; c < C; ++c)
                {
                    // For 10 layers of 8 channels, layer 3, channel 5 has its scale at 3 * 8 + 5 =
                    // 29 and its shift at (10 + 3) * 8 + 5 = 109. Both are linear in the stream's
                    // level and stay constant for the batch.
                    const auto g = (std::size_t) (l * C + c), b = (std::size_t) ((L + l) * C + c);
                    gamma[st][c] = w.filmWeight[g] * cond[st] + w.filmBias[g];
                    beta[st][c] = w.filmWeight[b] * cond[st] + w.filmBias[b];
                }

            if (fused)
            {
                for (int st = 0; st < streams; ++st)
                {
                    const auto offset = (std::size_t) (st * n) * uC;
                    FilmStepArgs a;
                    a.W = layer.conv.data();
                    a.bias = layer.convBias.data();
                    a.gamma = gamma[st];
                    a.beta = beta[st];
                    a.skip = useSkip_ ? s.skip.data() + offset : nullptr;
                    runFusedLayer (st, l, a, h + offset, n);
                }
            }
            else
            {
                accumulateRows (M, 2 * C, C, pairs, layer.convT.data(), layer.convBias.data(), z);
                for (int st = 0; st < streams; ++st)
                {
                    const auto offset = (std::size_t) (st * n) * uC;
                    kernels_->filmActivate (n, C, z + offset, gamma[st], beta[st], h + offset,
                                            useSkip_ ? s.skip.data() + offset : nullptr);
                }
            }
        }
        else
        {
            accumulateRows (M, 2 * C, 2 * C, pairs, layer.convT.data(), layer.convBias.data(), z);
            float* act = s.act.data();
            kernels_->gatedActivate (M, C, z, act);
            if (useSkip_)
                for (std::size_t i = 0; i < (std::size_t) M * uC; ++i)
                    s.skip[i] += act[i];
            // The residual bias is added by hand because giving it to accumulateRows would replace
            // h as the starting value. With the null bias below, the projected activation is added
            // to h, forming the next layer's input.
            for (int r = 0; r < M; ++r)
                for (int c = 0; c < C; ++c)
                    h[(std::size_t) r * uC + (std::size_t) c] += layer.resBias[(std::size_t) c];
            accumulateRows (M, C, C, act, layer.resT.data(), nullptr, h);
        }
    }

    const float* P = useSkip_ ? s.skip.data() : h;
    float* r = s.head.data();
    if (w.film)
    {
        for (int i = 0; i < M; ++i)
        {
            const float* row = P + (std::size_t) i * uC;
            float sum = 0.0f;
            for (int c = 0; c < C; ++c)
                sum += w.headWeight[(std::size_t) c] * row[c];
            r[i] = sum + w.headBias;
        }
    }
    else
    {
        // The layers are finished with act and z, so the head reuses them. It applies a rectifier,
        // a C x C projection, another rectifier and a weighted sum.
        float* u = s.act.data();
        for (std::size_t i = 0; i < (std::size_t) M * uC; ++i)
            u[i] = std::max (0.0f, P[i]);
        accumulateRows (M, C, C, u, w.head1WeightT.data(), w.head1Bias.data(), z);
        for (int i = 0; i < M; ++i)
        {
            const float* row = z + (std::size_t) i * uC;
            float sum = 0.0f;
            for (int c = 0; c < C; ++c)
                sum += w.headWeight[(std::size_t) c] * std::max (0.0f, row[c]);
            r[i] = sum + w.headBias;
        }
    }

    for (int st = 0; st < streams; ++st)
        for (int t = 0; t < n; ++t)
            out[st][t] = (r[st * n + t] * w.normFactor + x[st][t]) * w.outputGain - silentOutput_;
}

void WaveNetCPU::runBatches (int streams, const float* const* in, float* const* out, int n)
{
    // 150 frames with a block size of 64 run as 64, 64 and 22. The block size must be positive or
    // the loop would not advance; both callers handle 0 beforehand. The second pointer is read
    // just for two streams, as processChannel passes one-element arrays.
    for (int pos = 0; pos < n; pos += blockSize_)
    {
        const int m = std::min (blockSize_, n - pos);
        const float* batchIn[2] = { in[0] + pos, streams > 1 ? in[1] + pos : nullptr };
        float* batchOut[2] = { out[0] + pos, streams > 1 ? out[1] + pos : nullptr };
        processBatchBlock (streams, batchIn, batchOut, m);
    }
}

// Uses the history and envelope of stream 0, the same ones processStereo uses for the left
// channel. Without a loaded model the output is left as it is.
void WaveNetCPU::processChannel (const float* in, float* out, int n)
{
    if (! loaded_ || n <= 0)
        return;
    if (blockSize_ == 0)
    {
        // Without buffers the dry signal passes through; memmove allows input and output to be the
        // same memory.
        std::memmove (out, in, (std::size_t) n * sizeof (float));
        return;
    }
    const float* ins[1] = { in };
    float* outs[1] = { out };
    runBatches (1, ins, outs, n);
}

// Runs both channels in the same batches, sharing the matrix products, while each keeps its own
// rings and envelope.
void WaveNetCPU::processStereo (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (! loaded_ || n <= 0)
        return;
    if (blockSize_ == 0)
    {
        std::memmove (outL, inL, (std::size_t) n * sizeof (float));
        std::memmove (outR, inR, (std::size_t) n * sizeof (float));
        return;
    }
    const float* ins[2] = { inL, inR };
    float* outs[2] = { outL, outR };
    runBatches (2, ins, outs, n);
}

bool WaveNetCPU::exportForGpu (OrvWnGeom& geometry, std::vector<float>& packed) const
{
    if (! loaded_)
        return false;
    const Weights& w = weights_;
    geometry.channels = channels_;
    geometry.layers = layerCount_;
    geometry.useSkip = useSkip_;
    geometry.film = w.film;
    geometry.dilationScale = dilationScale_;
    geometry.receptiveField = receptiveField_;
    geometry.normFactor = w.normFactor;
    geometry.inputScale = w.inputScale;
    geometry.outputGain = w.outputGain;
    // These dilations already include the scale, so a backend must not multiply them by
    // dilationScale again.
    geometry.dilations = dilations_;

    packed.clear();
    const auto append = [&packed] (const AlignedFloats& v) { packed.insert (packed.end(), v.begin(), v.end()); };
    append (w.inputWeight);
    append (w.inputBias);
    // Convolutions are packed in the rearranged [tap * C + cin][cout] order, without the
    // transposed copies. Tensors the layout lacks are empty and add nothing: a FiLM model with 8
    // channels and 10 layers packs 16 + 10 * 136 + 320 + 9 = 1705 floats.
    for (const auto& layer : w.layers)
    {
        append (layer.conv);
        append (layer.convBias);
        append (layer.res);
        append (layer.resBias);
    }
    append (w.filmWeight);
    append (w.filmBias);
    append (w.head1Weight);
    append (w.head1Bias);
    append (w.headWeight);
    packed.push_back (w.headBias);
    return true;
}

} // namespace velkon
