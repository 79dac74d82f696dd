/*
 * Builds repeatable random models and test signals, and computes in double precision the output
 * the engines are compared with. The makers write geometry under "__metadata__" and tensors under
 * "weights", and the reference classes read that layout back into flat arrays. WaveNetReference
 * needs prepare before process, because prepare sets the block size and fills the layer histories
 * with silence; LstmReference settles on silence in its constructor. Both subtract their output
 * for silence and carry state per stream from call to call, so the order of calls matters.
 */
#include "EngineTestSupport.h"

#include "dsp/LstmCPU.h"
#include "dsp/WaveNetCPU.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace lumora_test
{
namespace
{
using json = nlohmann::json;

// LUMORA_TEST_KERNELS=portable runs every engine of a test or benchmark process on that variant,
// as on a CPU without AVX2; a name this CPU cannot run is ignored.
[[maybe_unused]] const bool kernelsChosen = [] {
    // Evaluated while statics are initialised, so the choice is in place before a test creates an
    // engine.
    const char* wanted = std::getenv ("LUMORA_TEST_KERNELS");
    return wanted != nullptr && velkon::useNeuralKernels (wanted);
}();

// A linear congruential generator whose sequence depends on the seed alone. Standard library
// distributions may differ between implementations, which would change the models and signals.
class Rng
{
public:
    // The product wraps in 32 bits before it is widened; seed 0 starts the state at 12345.
    explicit Rng (std::uint32_t seed) : state (seed * 2654435761u + 12345u) {}
    double uniform() // [-1, 1)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly. They are scaled to [0, 2) and shifted down by one,
        // so a state of 2^63 gives 0.0.
        return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

// Draws values between offset - scale and offset + scale, rounded to float, with the last
// dimension varying fastest. Shape { 2, 3 } gives two arrays of three numbers, and an empty shape
// gives a single number.
json randomTensor (Rng& rng, std::vector<int> shape, double scale, double offset = 0.0)
{
    if (shape.empty())
        return (float) (offset + scale * rng.uniform());
    json arr = json::array();
    const int n = shape.front();
    // The shape is this level's own copy, so dropping its first dimension leaves the caller's
    // shape intact.
    shape.erase (shape.begin());
    for (int i = 0; i < n; ++i)
        arr.push_back (randomTensor (rng, shape, scale, offset));
    return arr;
}

// Walks depth first, which keeps the row-major order that the index formulas in the reference
// classes rely on. Reading through float gives the reference single-precision weights even though
// it computes in double.
void leaves (const json& v, std::vector<double>& out)
{
    if (v.is_array())
        for (const auto& e : v)
            leaves (e, out);
    else
        out.push_back ((double) v.get<float>());
}

std::vector<double> flat (const json& v)
{
    std::vector<double> out;
    leaves (v, out);
    return out;
}

double tanhA (double v)
{
    if (v > 4.0)
        return 1.0;
    if (v < -4.0)
        return -1.0;
    return v * (27.0 + v * v) / (27.0 + 9.0 * v * v);
}

// Equals 0.5 + 0.5 * tanhA (y / 2), so it saturates once y passes 8 in either direction. For y = 2
// it gives 0.5 + 0.5 * 0.7778 = 0.8889.
double sigmoidA (double y)
{
    const double q = y / 2;
    if (q > 4.0)
        return 1.0;
    if (q < -4.0)
        return 0.0;
    return 0.5 + 0.25 * y * (27.0 + q * q) / (27.0 + 9.0 * q * q);
}

// The exact logistic function, used by the LSTM reference; the WaveNet gates use sigmoidA.
double sigmoid (double v) { return 1.0 / (1.0 + std::exp (-v)); }
} // namespace

// An engine that is not a WaveNetCPU must be an LstmCPU, otherwise the reference cast throws.
void useKernels (velkon::WaveNetEngine& engine, const velkon::NeuralKernels& kernels)
{
    if (auto* wavenet = dynamic_cast<velkon::WaveNetCPU*> (&engine))
        wavenet->setKernels (kernels);
    else
        dynamic_cast<velkon::LstmCPU&> (engine).setKernels (kernels);
}

// All tensors draw from one generator, so adding, removing or reordering a draw changes every
// later weight for the same seed.
json makeWaveNetModel (const WaveNetModelSpec& spec)
{
    Rng rng (spec.seed);
    const int C = spec.channels, L = (int) spec.dilations.size();
    json meta = { { "channels", C }, { "dilations", spec.dilations }, { "use_skip", spec.useSkip },
                  { "norm_factor", spec.normFactor }, { "output_gain", spec.outputGain }, { "kernel_size", 2 } };
    json w;
    w["input_proj.weight"] = randomTensor (rng, { C, 1, 1 }, 1.0);
    w["input_proj.bias"] = randomTensor (rng, { C }, 0.2);
    // Each convolution output sums 2 * C products, so weights shrink with the square root of that
    // count to keep levels steady through the layers. For C = 8 the scale is 0.9 / 4 = 0.225.
    const double convScale = 0.9 / std::sqrt (2.0 * C);
    if (spec.film)
    {
        meta["model_type"] = "WaveNetFiLM";
        for (int i = 0; i < L; ++i)
        {
            w["convs." + std::to_string (i) + ".conv.weight"] = randomTensor (rng, { C, C, 2 }, convScale);
            w["convs." + std::to_string (i) + ".conv.bias"] = randomTensor (rng, { C }, 0.1);
        }
        json filmW = json::array(), filmB = json::array();
        // The first L * C rows hold the multipliers and the rest the offsets. Their biases centre
        // on 1 and 0, so the modulation stays near identity. With L = 10 and C = 8, rows 0 to 79
        // multiply and rows 80 to 159 offset.
        for (int j = 0; j < 2 * L * C; ++j)
        {
            filmW.push_back (json::array ({ (float) (0.8 * rng.uniform()) }));
            filmB.push_back ((float) ((j < L * C ? 1.0 : 0.0) + 0.2 * rng.uniform()));
        }
        w["film.weight"] = filmW;
        w["film.bias"] = filmB;
        w["out_proj.weight"] = randomTensor (rng, { 1, C, 1 }, 0.3);
        w["out_proj.bias"] = randomTensor (rng, { 1 }, 0.05);
    }
    else
    {
        meta["model_type"] = "WaveNet";
        for (int i = 0; i < L; ++i)
        {
            const std::string p = "layers." + std::to_string (i) + ".";
            // The 2 * C outputs are C tanh inputs followed by C gate inputs, the split that
            // WaveNetReference::batch expects.
            w[p + "dilated.conv.weight"] = randomTensor (rng, { 2 * C, C, 2 }, convScale);
            w[p + "dilated.conv.bias"] = randomTensor (rng, { 2 * C }, 0.1);
            w[p + "res_proj.weight"] = randomTensor (rng, { C, C, 1 }, 0.9 / std::sqrt ((double) C));
            w[p + "res_proj.bias"] = randomTensor (rng, { C }, 0.05);
        }
        w["out_proj1.weight"] = randomTensor (rng, { C, C, 1 }, 0.6);
        w["out_proj1.bias"] = randomTensor (rng, { C }, 0.1);
        w["out_proj2.weight"] = randomTensor (rng, { 1, C, 1 }, 0.4);
        w["out_proj2.bias"] = randomTensor (rng, { 1 }, 0.05);
    }
    return { { "__metadata__", meta }, { "weights", w } };
}

// The 4 * H rows stack the input, forget, candidate and output gates in that order, H rows each,
// as LstmReference::step reads them.
json makeLstmModel (const LstmModelSpec& spec)
{
    Rng rng (spec.seed);
    const int H = spec.hidden;
    json meta = { { "model_type", "LSTM" },  { "input_size", 1 },          { "num_layers", 1 },
                  { "hidden_size", H },      { "norm_factor", spec.normFactor }, { "output_gain", spec.outputGain },
                  { "sample_rate", spec.sampleRate }, { "gate_order", "i_f_g_o" } };
    json w;
    w["lstm.weight_ih_l0"] = randomTensor (rng, { 4 * H, 1 }, 1.0);
    w["lstm.weight_hh_l0"] = randomTensor (rng, { 4 * H, H }, 0.8 / std::sqrt ((double) H));
    json bih = json::array();
    for (int j = 0; j < 4 * H; ++j)
    {
        // Forget gates lean towards remembering; the last unit's gate sits at 1 - 1e-7, where the
        // adaptation falls back to the multiplier 1 / k.
        double b = 0.3 * rng.uniform();
        // With H = 48 the forget rows are 48 to 95; row 95 gets 16 added and the others 2.
        if (j >= H && j < 2 * H)
            b += j == 2 * H - 1 ? 16.0 : 2.0;
        bih.push_back ((float) b);
    }
    w["lstm.bias_ih_l0"] = bih;
    w["lstm.bias_hh_l0"] = randomTensor (rng, { 4 * H }, 0.1);
    w["linear.weight"] = randomTensor (rng, { 1, H }, 0.5);
    w["linear.bias"] = randomTensor (rng, { 1 }, 0.05);
    return { { "__metadata__", meta }, { "weights", w } };
}

// Ten dilations from 2 to 1024, which with two-tap kernels give a receptive field of 2047 samples.
json makeSmallGeometryModel (std::uint32_t seed)
{
    WaveNetModelSpec spec;
    spec.channels = 8;
    spec.dilations.clear();
    for (int i = 1; i <= 10; ++i)
        spec.dilations.push_back (1 << i);
    spec.seed = seed;
    return makeWaveNetModel (spec);
}

// Twelve dilations from 2 to 4096 give a receptive field of 8191 samples, and the output head
// reads the skip sum.
json makeBigGeometryModel (std::uint32_t seed)
{
    WaveNetModelSpec spec;
    spec.channels = 16;
    spec.dilations.clear();
    for (int i = 1; i <= 12; ++i)
        spec.dilations.push_back (1 << i);
    spec.useSkip = true;
    spec.seed = seed;
    return makeWaveNetModel (spec);
}

std::vector<float> testSignal (int n, std::uint32_t seed, float level)
{
    Rng rng (seed);
    std::vector<float> x ((std::size_t) n);
    double gain = level;
    for (int t = 0; t < n; ++t)
    {
        // Redraws the gain every 300 samples, between 0.2 and 1 times the level, so that the
        // level-driven FiLM conditioning has changes to follow. The noise and sine weights add up
        // to 1, which keeps peaks within the level.
        if (t % 300 == 0)
            gain = level * (0.2 + 0.8 * std::fabs (rng.uniform()));
        x[(std::size_t) t] = (float) (gain * (0.7 * rng.uniform() + 0.3 * std::sin (0.01 * t)));
    }
    return x;
}

// Tensors and geometry are read with at, which throws when a key is missing; the optional metadata
// entries fall back to defaults.
WaveNetReference::WaveNetReference (const json& doc)
{
    const json& meta = doc.at ("__metadata__");
    const json& w = doc.at ("weights");
    film = meta.value ("model_type", std::string ("WaveNet")) == "WaveNetFiLM";
    baseDilations = meta.at ("dilations").get<std::vector<int>>();
    C = meta.at ("channels").get<int>();
    L = (int) baseDilations.size();
    useSkip = meta.value ("use_skip", false);
    normFactor = (double) (float) meta.value ("norm_factor", 1.0);
    // A norm factor of zero or close to it leaves the input unscaled, which avoids a division by
    // zero.
    inputScale = normFactor > 1e-12 ? 1.0 / normFactor : 1.0;
    outputGain = (double) (float) meta.value ("output_gain", 1.0);
    wIn = flat (w.at ("input_proj.weight"));
    bIn = flat (w.at ("input_proj.bias"));
    for (int i = 0; i < L; ++i)
    {
        const std::string s = std::to_string (i);
        if (film)
        {
            convW.push_back (flat (w.at ("convs." + s + ".conv.weight")));
            convB.push_back (flat (w.at ("convs." + s + ".conv.bias")));
        }
        else
        {
            convW.push_back (flat (w.at ("layers." + s + ".dilated.conv.weight")));
            convB.push_back (flat (w.at ("layers." + s + ".dilated.conv.bias")));
            resW.push_back (flat (w.at ("layers." + s + ".res_proj.weight")));
            resB.push_back (flat (w.at ("layers." + s + ".res_proj.bias")));
        }
    }
    if (film)
    {
        filmW = flat (w.at ("film.weight"));
        filmB = flat (w.at ("film.bias"));
        wOut = flat (w.at ("out_proj.weight"));
        bOut = flat (w.at ("out_proj.bias"))[0];
    }
    else
    {
        head1W = flat (w.at ("out_proj1.weight"));
        head1B = flat (w.at ("out_proj1.bias"));
        wOut = flat (w.at ("out_proj2.weight"));
        bOut = flat (w.at ("out_proj2.bias"))[0];
    }
}

void WaveNetReference::prepare (double sampleRate, int maxBlock)
{
    blockSize = std::max (64, maxBlock);
    // Per-sample decay of the mean-square follower. At 48000 Hz the exponent is -1 / 4096, a time
    // constant of 4096 samples; the rate is kept at 1 or more to avoid dividing by zero.
    a = std::exp (-11.71875 / std::max (sampleRate, 1.0));
    primeSilence();
}

void WaveNetReference::setDilationScale (int factor)
{
    // Limits the factor to 1 to 8, so 0 becomes 1 and 12 becomes 8. An unchanged scale keeps the
    // running state, while a new one changes the history lengths and has to prime again.
    const int s = factor < 2 ? 1 : std::min (factor, 8);
    if (s != scale)
    {
        scale = s;
        primeSilence();
    }
}

void WaveNetReference::primeSilence()
{
    // Must be zero before the batch below, which subtracts it; otherwise the new silent level
    // would be measured relative to the old one. Zero envelopes give the priming run a
    // conditioning of exactly 0.
    silent = 0.0;
    env[0] = env[1] = 0.0;
    for (auto& hist : history)
        hist.assign ((std::size_t) L, {});
    // One silent sample for both streams fills both sets of histories. The streams get the same
    // input, so the first result serves for both.
    if (blockSize > 0)
        silent = batch ({ { 0.0 }, { 0.0 } }, true)[0][0];
    // A mean square cannot be negative, so -1 marks an envelope that takes its start value from
    // the next block.
    env[0] = env[1] = -1.0;
}

// Gives one level for the whole block, and x must not be empty. A first block is measured by its
// own mean square: samples 3 and 4 give sqrt (12.5), about 3.54, before input scaling.
double WaveNetReference::conditioning (int stream, const std::vector<double>& x)
{
    double& e = env[stream];
    if (e < 0.0)
    {
        double sum = 0.0;
        for (double v : x)
            sum += v * v;
        e = sum / (double) x.size();
        return std::sqrt (e) * inputScale;
    }
    // Read before the block is folded in, so the level lags by one block and the output depends on
    // where blocks are cut.
    const double value = std::sqrt (e) * inputScale;
    for (double v : x)
        e = a * e + (1.0 - a) * v * v;
    return value;
}

// Runs one block of each stream through the layers. The position in xs selects the envelope and
// histories, so a channel must keep its position from call to call, and there can be at most two.
std::vector<std::vector<double>> WaveNetReference::batch (const std::vector<std::vector<double>>& xs, bool priming)
{
    std::vector<std::vector<double>> outs;
    for (std::size_t s = 0; s < xs.size(); ++s)
    {
        const auto& x = xs[s];
        const std::size_t n = x.size();
        const double cond = film ? conditioning ((int) s, x) : 0.0;
        std::vector<std::vector<double>> h (n, std::vector<double> ((std::size_t) C));
        std::vector<std::vector<double>> skip (n, std::vector<double> ((std::size_t) C, 0.0));
        for (std::size_t t = 0; t < n; ++t)
            for (int c = 0; c < C; ++c)
                h[t][(std::size_t) c] = wIn[(std::size_t) c] * (x[t] * inputScale) + bIn[(std::size_t) c];
        for (int l = 0; l < L; ++l)
        {
            const int d = baseDilations[(std::size_t) l] * scale;
            auto& hist = history[s][(std::size_t) l];
            // Constant input gives every earlier frame the same value, so d copies of the first
            // frame stand for an endless silent past.
            std::vector<std::vector<double>> buf = priming ? std::vector<std::vector<double>> ((std::size_t) d, h[0]) : hist;
            // After d past frames come the n current ones, so buf[t] lies d samples before buf[t +
            // d]. With d = 4 and n = 3, the first output pairs frames 0 and 4.
            buf.insert (buf.end(), h.begin(), h.end());
            const int outs2 = film ? C : 2 * C;
            for (std::size_t t = 0; t < n; ++t)
            {
                const auto& past = buf[t];
                const auto& now = buf[t + (std::size_t) d];
                std::vector<double> z ((std::size_t) outs2);
                for (int co = 0; co < outs2; ++co)
                {
                    double acc = convB[(std::size_t) l][(std::size_t) co];
                    for (int ci = 0; ci < C; ++ci)
                    {
                        // Weights are laid out by output, input and tap, with the older tap first.
                        // For C = 8, output 1 and input 2 start at (8 + 2) * 2 = 20.
                        const std::size_t base = ((std::size_t) co * (std::size_t) C + (std::size_t) ci) * 2;
                        acc += convW[(std::size_t) l][base] * past[(std::size_t) ci] + convW[(std::size_t) l][base + 1] * now[(std::size_t) ci];
                    }
                    z[(std::size_t) co] = acc;
                }
                if (film)
                {
                    for (int c = 0; c < C; ++c)
                    {
                        // For L = 10 and C = 8, channel 2 of layer 1 finds its multiplier at 10
                        // and its offset at 90.
                        const std::size_t gi = (std::size_t) (l * C + c), bi = (std::size_t) ((L + l) * C + c);
                        const double gamma = filmW[gi] * cond + filmB[gi];
                        const double beta = filmW[bi] * cond + filmB[bi];
                        const double act = tanhA (gamma * z[(std::size_t) c] + beta);
                        // Updating in place is possible because the convolution reads the copies
                        // in buf, which still hold this layer's input.
                        h[t][(std::size_t) c] += act;
                        skip[t][(std::size_t) c] += act;
                    }
                }
                else
                {
                    std::vector<double> act ((std::size_t) C);
                    for (int c = 0; c < C; ++c)
                        act[(std::size_t) c] = tanhA (z[(std::size_t) c]) * sigmoidA (z[(std::size_t) (C + c)]);
                    for (int co = 0; co < C; ++co)
                    {
                        double acc = resB[(std::size_t) l][(std::size_t) co];
                        for (int ci = 0; ci < C; ++ci)
                            acc += resW[(std::size_t) l][(std::size_t) (co * C + ci)] * act[(std::size_t) ci];
                        h[t][(std::size_t) co] += acc;
                        // The skip sum takes the activation before the residual projection,
                        // whereas h receives the projected one.
                        skip[t][(std::size_t) co] += act[(std::size_t) co];
                    }
                }
            }
            // Keeps the layer's input frames, not its output. Since buf holds d + n frames, d
            // remain even when the block is shorter than the dilation.
            hist.assign (buf.end() - d, buf.end());
        }
        std::vector<double> out (n);
        for (std::size_t t = 0; t < n; ++t)
        {
            const auto& P = useSkip ? skip[t] : h[t];
            double r = bOut;
            if (film)
            {
                for (int c = 0; c < C; ++c)
                    r += wOut[(std::size_t) c] * P[(std::size_t) c];
            }
            else
            {
                for (int co = 0; co < C; ++co)
                {
                    double v = head1B[(std::size_t) co];
                    // The head of this model type applies a rectifier before each of its two
                    // projections.
                    for (int ci = 0; ci < C; ++ci)
                        v += head1W[(std::size_t) (co * C + ci)] * std::max (0.0, P[(std::size_t) ci]);
                    r += wOut[(std::size_t) co] * std::max (0.0, v);
                }
            }
            // Adds the unscaled input back to the network output. During priming silent is 0, so
            // the raw offset comes through and becomes the new silent level.
            out[t] = (r * normFactor + x[t]) * outputGain - silent;
        }
        outs.push_back (out);
    }
    return outs;
}

// Cuts each call into blocks of at most blockSize; with 512, a call of 700 runs as 512 and 188.
// Conditioning is fixed per block, so the same audio with other call lengths can give other
// results. Each stream must hold at least the sum of the calls.
std::vector<std::vector<double>> WaveNetReference::process (const std::vector<std::vector<float>>& streams,
                                                            const std::vector<int>& calls)
{
    std::vector<std::vector<double>> outs (streams.size());
    std::size_t pos = 0;
    for (int call : calls)
    {
        for (int done = 0; done < call;)
        {
            const int m = std::min (blockSize, call - done);
            std::vector<std::vector<double>> xs;
            for (const auto& s : streams)
                xs.emplace_back (s.begin() + (std::ptrdiff_t) pos, s.begin() + (std::ptrdiff_t) pos + m);
            const auto res = batch (xs, false);
            for (std::size_t i = 0; i < res.size(); ++i)
                outs[i].insert (outs[i].end(), res[i].begin(), res[i].end());
            pos += (std::size_t) m;
            done += m;
        }
    }
    return outs;
}

LstmReference::LstmReference (const json& doc)
{
    const json& meta = doc.at ("__metadata__");
    const json& w = doc.at ("weights");
    H = meta.at ("hidden_size").get<int>();
    normFactor = (double) (float) meta.value ("norm_factor", 1.0);
    inputScale = normFactor > 1e-12 ? 1.0 / normFactor : 1.0;
    outputGain = (double) (float) meta.value ("output_gain", 1.0);
    rate = meta.value ("sample_rate", 48000);
    wIh = flat (w.at ("lstm.weight_ih_l0"));
    wHh = flat (w.at ("lstm.weight_hh_l0"));
    bias = flat (w.at ("lstm.bias_ih_l0"));
    const auto bhh = flat (w.at ("lstm.bias_hh_l0"));
    // The two bias vectors are only ever used as a sum, so they are merged once here.
    for (std::size_t j = 0; j < bias.size(); ++j)
        bias[j] += bhh[j];
    wLin = flat (w.at ("linear.weight"));
    bLin = flat (w.at ("linear.bias"))[0];

    for (int s = 0; s < 2; ++s)
    {
        h[s].assign ((std::size_t) H, 0.0);
        c[s].assign ((std::size_t) H, 0.0);
    }
    std::vector<float> zeros (256, 0.0f);
    double previous = 0.0, y = 0.0;
    // Runs at most 200 blocks of 256 silent samples and stops once the last outputs of two blocks
    // in a row differ by less than 1e-9. The first block has no real predecessor to compare with.
    for (int block = 0; block < 200; ++block)
    {
        y = process (0, zeros).back();
        if (block > 0 && std::fabs (y - previous) < 1e-9)
            break;
        previous = y;
    }
    dc = y;
    // Only stream 0 was run; reset copies its settled state to both streams.
    primedH = h[0];
    primedC = c[0];
    reset();
}

void LstmReference::reset()
{
    for (int s = 0; s < 2; ++s)
    {
        h[s] = primedH;
        c[s] = primedC;
    }
}

void LstmReference::setDilationScale (int factor)
{
    const double s = factor < 2 ? 1.0 : factor;
    // Ratio of the running rate to the training rate: factor 2 gives 2 for a model trained at
    // 48000 Hz and 1 for one trained at 96000 Hz. Unlike the WaveNet scale, the factor has no
    // upper limit.
    const double kk = s * 48000.0 / rate;
    if (std::fabs (kk - k) < 1e-9)
        return;
    k = kk;
    // The mode is the base-2 logarithm of k, so 8 gives 3 and the exponent 1 / 8 in step. Other
    // ratios apart from 1 use the general power, and 1 runs the cell as trained.
    mode = k == 8.0 ? 3 : k == 4.0 ? 2 : k == 2.0 ? 1 : 0;
    general = mode == 0 && std::fabs (k - 1.0) > 1e-9;
    // The primed state stays usable for a new k, because the adapted update has the same resting
    // cell value, cand * i / (1 - f).
    reset();
}

// All gate inputs are computed before any state changes, since each of them reads the whole
// previous h of the stream.
double LstmReference::step (int s, double x)
{
    const std::size_t uH = (std::size_t) H;
    const double u = x * inputScale;
    std::vector<double> g (4 * uH);
    for (std::size_t j = 0; j < 4 * uH; ++j)
    {
        double acc = wIh[j] * u + bias[j];
        for (std::size_t l = 0; l < uH; ++l)
            acc += wHh[j * uH + l] * h[s][l];
        g[j] = acc;
    }
    for (std::size_t m = 0; m < uH; ++m)
    {
        const double i = sigmoid (g[m]), f = sigmoid (g[uH + m]), cand = std::tanh (g[2 * uH + m]), o = sigmoid (g[3 * uH + m]);
        double fp = f, q = 1.0;
        if (mode > 0 || general)
        {
            // Spreads one trained step over k steps. With f = 0.81 and k = 2, fp is 0.9 and q is
            // 0.1 / 0.19 = 0.526: two steps keep 0.9 * 0.9 = 0.81 of the cell and add 0.526 * 1.9
            // = 1 times the input.
            fp = mode > 0 ? std::pow (f, 1.0 / (1 << mode)) : std::pow (f, 1.0 / k);
            // As f nears 1 both differences vanish and their quotient loses precision, so its
            // limit 1 / k is used.
            q = 1.0 - f > 1e-6 ? (1.0 - fp) / (1.0 - f) : 1.0 / k;
        }
        c[s][m] = cand * i * q + fp * c[s][m];
        h[s][m] = std::tanh (c[s][m]) * o;
    }
    double r = bLin;
    for (std::size_t m = 0; m < uH; ++m)
        r += wLin[m] * h[s][m];
    return (r * normFactor + x) * outputGain - dc;
}

// State advances sample by sample, so splitting the audio into other call lengths does not change
// the result.
std::vector<double> LstmReference::process (int stream, const std::vector<float>& x)
{
    std::vector<double> out;
    out.reserve (x.size());
    for (float v : x)
        out.push_back (step (stream, v));
    return out;
}

} // namespace lumora_test
