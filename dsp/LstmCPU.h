#pragma once

#include "AlignedVector.h"
#include "NeuralKernels.h"
#include "WaveNetEngine.h"

#include <cmath>
#include <vector>

namespace velkon
{

// One-layer LSTM (one input, one output) run sample by sample, its output added to the input. When the
// modelling stage runs oversampled, the forget gate is adapted so the cell keeps the time constants
// of the training rate.
class LstmCPU final : public WaveNetEngine
{
public:
    static constexpr int maxHidden = 96;
    static constexpr int primeBlock = 256;
    static constexpr int maxPrimeBlocks = 200;

    LstmCPU();

    const char* backendName() const override { return "LSTM-CPU"; }
    bool loadFromJsonString (const std::string& json) override;
    void prepare (double sampleRate, int maxBlock, int channels) override;
    void reset() override;
    void setFilmSmoothingRate (double) override {}
    void setDilationScale (int factor) override;
    void processChannel (const float* in, float* out, int n) override;
    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) override;
    // A recurrent state has no fixed memory: it forgets gradually, and its slowest part takes long.
    // After a drop of 72 dB the embedded models play within 0.5 % of the new level's output after
    // 1.2 s (7 % after 0.8 s).
    static constexpr double settleSeconds = 1.2;
    int memoryFrames() const override { return (int) std::ceil (settleSeconds * ratio_ * weights_.trainingRate); }

    // The recursion of one stream over n samples; returns the last output sample.
    float stepChannel (int stream, const float* in, float* out, int n);

    // Chooses the instruction-set variant of the inner loops (the fastest one by default).
    void setKernels (const NeuralKernels& kernels) { kernels_ = &kernels; }

    bool isLoaded() const { return loaded_; }
    int hiddenSize() const { return weights_.hidden; }
    int trainingRate() const { return weights_.trainingRate; }
    double rateRatio() const { return ratio_; }
    int rootMode() const { return rootMode_; }
    bool generalPower() const { return generalPower_; }
    int primingBlocksRun() const { return primingBlocks_; }

private:
    struct Weights
    {
        int hidden = 0;
        int padded = 0;
        float normFactor = 1.0f;
        float inputScale = 1.0f;
        float outputGain = 1.0f;
        int trainingRate = 48000;
        AlignedFloats inputWeights, gateBias, recurrent, outputWeights;
        float outputBias = 0.0f;
    };

    void primeSilence();
    LstmKernelArgs kernelArgs();

    const NeuralKernels* kernels_;
    Weights weights_;
    bool loaded_ = false;

    AlignedFloats h_[2], c_[2], primedH_, primedC_, nextH_;
    float dcOffset_ = 0.0f;
    bool primed_ = false;
    int primingBlocks_ = 0;

    double ratio_ = 1.0;
    double inverseRatio_ = 1.0;
    int rootMode_ = 0;
    bool generalPower_ = false;

    float primeIn_[primeBlock] = {};
    float primeOut_[primeBlock] = {};
};

} // namespace velkon
