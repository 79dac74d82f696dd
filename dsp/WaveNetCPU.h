#pragma once

#include "AlignedVector.h"
#include "NeuralKernels.h"
#include "WaveNetEngine.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace velkon
{

// Geometry handed to a GPU backend together with the packed weights of exportForGpu.
struct OrvWnGeom
{
    int channels = 0;
    int layers = 0;
    bool useSkip = false;
    bool film = false;
    int dilationScale = 1;
    int receptiveField = 0;
    float normFactor = 1.0f;
    float inputScale = 1.0f;
    float outputGain = 1.0f;
    std::vector<int> dilations; // effective, base times the dilation scale
};

// WaveNet of dilated two-tap causal convolutions with a residual output. The FiLM layout scales and
// shifts every layer's activation from the input's RMS envelope; the legacy layout uses gated
// activations, residual projections and a two-stage head.
class WaveNetCPU final : public WaveNetEngine
{
public:
    // One layer's matrices, stored for a row-major product of a frame pair with the matrix:
    // element [tap * C + cin][cout]; res is [cin][cout] (legacy layout only). convT and resT hold
    // the same matrices transposed, the left operand of the library product.
    struct LayerW
    {
        AlignedFloats conv;
        AlignedFloats convBias;
        AlignedFloats res;
        AlignedFloats resBias;
        AlignedFloats convT;
        AlignedFloats resT;
    };

    static constexpr int maxChannels = 16;
    static constexpr int maxDilation = 8192;
    static constexpr int maxLayers = 64;
    static constexpr int maxDilationSum = 16384;
    static constexpr int maxDilationScale = 8;

    explicit WaveNetCPU (Size size);

    const char* backendName() const override { return "CPU"; }
    bool loadFromJsonString (const std::string& json) override;
    void prepare (double sampleRate, int maxBlock, int channels) override;
    void reset() override;
    void setFilmSmoothingRate (double rate) override;
    void setDilationScale (int factor) override;
    void processChannel (const float* in, float* out, int n) override;
    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) override;
    int memoryFrames() const override;

    void configureGeometry (int channels, const std::vector<int>& dilations, bool useSkip);

    // One batch of n frames (n at most the block size) for one or two streams.
    void processBatchBlock (int streams, const float* const* in, float* const* out, int n);

    // The conditioning value of one stream for one batch; advances that stream's envelope.
    float updateFilmRms (int stream, const float* x, int n);

    // Packs the weights in file order for a GPU backend; false when nothing is loaded.
    bool exportForGpu (OrvWnGeom& geometry, std::vector<float>& packed) const;

    // Chooses the instruction-set variant of the inner loops (the fastest one by default).
    void setKernels (const NeuralKernels& kernels) { kernels_ = &kernels; }

    // Appends every leaf of a nested array (or a single number) in row-major order. False when a leaf
    // is not a number or does not fit a finite float.
    static bool flattenNested (const nlohmann::json& tensor, std::vector<float>& values);

    bool isLoaded() const { return loaded_; }
    bool usesFilm() const { return weights_.film; }
    bool usesSkip() const { return useSkip_; }
    int channels() const { return channels_; }
    int layers() const { return layerCount_; }
    int receptiveField() const { return receptiveField_; }
    int dilationScale() const { return dilationScale_; }
    int blockSize() const { return blockSize_; }
    const std::vector<int>& effectiveDilations() const { return dilations_; }
    float filmCoefficient() const { return filmCoefficient_; }

private:
    struct Weights
    {
        bool film = true;
        float normFactor = 1.0f;
        float inputScale = 1.0f;
        float outputGain = 1.0f;
        AlignedFloats inputWeight, inputBias;
        std::vector<LayerW> layers;
        AlignedFloats filmWeight, filmBias;
        AlignedFloats headWeight; // FiLM head, or the legacy second stage
        float headBias = 0.0f;
        AlignedFloats head1Weight, head1Bias; // legacy first stage, [cin][cout]
        AlignedFloats head1WeightT;
    };

    // Every layer's input frames of one stream, as ring buffers of (base dilation x 8 + block size)
    // frames: the current frames are written first, so a delayed frame is always read from the ring.
    struct ChannelHistory
    {
        std::vector<AlignedFloats> rings;
        std::vector<int> writePos;
    };

    struct Scratch
    {
        AlignedFloats input, h, pairs, z, act, skip, head;
        AlignedFloats productIn, productOut; // one tile of accumulateRows, frames along the columns
    };

    struct Buffers
    {
        Scratch scratch;
        ChannelHistory histories[2];
        std::vector<int> ringFrames;
        std::vector<AlignedFloats> silentFrames; // each layer's input while the input is silent forever
        bool silentCached = false;
        float silentCachedOutput = 0.0f;
    };

    static Buffers makeBuffers (int channels, const std::vector<int>& baseDilations, int blockSize);
    void primeSilence();
    int writeHistory (int stream, int layer, const float* h, int n);
    void buildPairs (int stream, int layer, const float* h, float* pairs, int n);
    void runFusedLayer (int stream, int layer, FilmStepArgs& args, float* h, int n);
    void runBatches (int streams, const float* const* in, float* const* out, int n);
    void accumulateRows (int rows, int K, int N, const float* A, const float* BT, const float* bias, float* C);

    // Frames per library call: every call has this many columns (a short batch is padded with zero
    // frames).
    static constexpr int productColumns = 16;

    const NeuralKernels* kernels_;

    int channels_ = 8;
    int layerCount_ = 0;
    std::vector<int> baseDilations_;
    std::vector<int> dilations_;
    int receptiveField_ = 1;
    bool useSkip_ = false;
    int dilationScale_ = 1;

    Weights weights_;
    bool loaded_ = false;

    int blockSize_ = 0;
    float filmCoefficient_ = 0.0f;
    float envelope_[2] = { -1.0f, -1.0f };
    float silentOutput_ = 0.0f;
    bool priming_ = false;
    Buffers buffers_;
};

} // namespace velkon
