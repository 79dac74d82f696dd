#pragma once

#include <cctype>
#include <string>

// Synthetic model files and double-precision reference engines written straight from the model
// formats, for the engine tests and benchmarks.

#include "dsp/NeuralKernels.h"
#include "dsp/WaveNetEngine.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace lumora_test
{
// A gtest parameter name made of the case's description: every character that is not a letter or
// digit becomes an underscore.
inline std::string caseName (std::string name)
{
    for (char& ch : name)
        if (! std::isalnum ((unsigned char) ch))
            ch = '_';
    return name;
}

struct WaveNetModelSpec
{
    int channels = 8;
    std::vector<int> dilations { 1, 2, 4 };
    bool useSkip = false;
    bool film = true;
    double normFactor = 0.7943;
    double outputGain = 1.0;
    std::uint32_t seed = 1;
};

struct LstmModelSpec
{
    int hidden = 8;
    double normFactor = 0.7943;
    double outputGain = 1.0;
    int sampleRate = 48000;
    std::uint32_t seed = 1;
};

// Tensors nested in the shapes of the model format, with seeded weights that keep every layer
// well inside its nonlinearity's interesting range.
nlohmann::json makeWaveNetModel (const WaveNetModelSpec& spec);
nlohmann::json makeLstmModel (const LstmModelSpec& spec);

// Small (C 8, dilations 2..1024) and big (C 16, 2..4096, skip) geometries.
nlohmann::json makeSmallGeometryModel (std::uint32_t seed);
nlohmann::json makeBigGeometryModel (std::uint32_t seed);

// Makes a WaveNet or LSTM engine run the given instruction-set variant.
void useKernels (velkon::WaveNetEngine& engine, const velkon::NeuralKernels& kernels);

// Deterministic test signal: noise with a level that steps every 300 samples, plus a low sine.
std::vector<float> testSignal (int n, std::uint32_t seed, float level = 0.5f);

// The WaveNet engine computed in double precision with explicit frame buffers, batch by batch.
class WaveNetReference
{
public:
    explicit WaveNetReference (const nlohmann::json& doc);
    void prepare (double sampleRate, int maxBlock);
    void setDilationScale (int factor);
    // Runs consecutive processing calls of the given lengths over one or two streams.
    std::vector<std::vector<double>> process (const std::vector<std::vector<float>>& streams,
                                              const std::vector<int>& calls);

private:
    void primeSilence();
    std::vector<std::vector<double>> batch (const std::vector<std::vector<double>>& xs, bool priming);
    double conditioning (int stream, const std::vector<double>& x);

    int C = 0, L = 0, scale = 1, blockSize = 0;
    bool film = true, useSkip = false;
    double normFactor = 1.0, inputScale = 1.0, outputGain = 1.0, a = 0.0, silent = 0.0;
    std::vector<int> baseDilations;
    std::vector<double> wIn, bIn, filmW, filmB, wOut, head1B;
    double bOut = 0.0;
    std::vector<std::vector<double>> convW, convB, resW, resB; // convW [cout][cin][tap] flattened
    std::vector<double> head1W;
    double env[2] = { -1.0, -1.0 };
    std::vector<std::vector<std::vector<double>>> history[2]; // [layer][frame][channel]
};

// The LSTM engine in double precision, sample by sample.
class LstmReference
{
public:
    explicit LstmReference (const nlohmann::json& doc);
    void setDilationScale (int factor);
    void reset();
    std::vector<double> process (int stream, const std::vector<float>& x);
    double dc = 0.0;

private:
    double step (int stream, double x);
    int H = 0, rate = 48000, mode = 0;
    bool general = false;
    double k = 1.0, normFactor = 1.0, inputScale = 1.0, outputGain = 1.0, bLin = 0.0;
    std::vector<double> wIh, wHh, bias, wLin;
    std::vector<double> h[2], c[2], primedH, primedC;
};

} // namespace lumora_test
