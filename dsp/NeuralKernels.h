#pragma once

#include <vector>

namespace velkon
{

// Operands of one LSTM recursion run. The hidden size is rounded up to `paddedHidden`, a multiple
// of 8; the padding units have zero weights and stay exactly zero. Units go in groups of eight, and
// a group's 32 gate columns lie together: its i, f, g and o gates, eight each. The recurrent matrix
// is stored in panels of three such groups (96 columns; the last panel holds the one or two left):
// panel p's H rows, each as wide as the panel, start at float 96 p H.
struct LstmKernelArgs
{
    int hidden = 0;
    int paddedHidden = 0;
    const float* inputWeights = nullptr;   // [4 Hp], in gate-column order
    const float* gateBias = nullptr;       // [4 Hp], input plus recurrent bias
    const float* recurrent = nullptr;      // [H][4 Hp] in panels
    const float* outputWeights = nullptr;  // [Hp]
    float outputBias = 0.0f;
    float inputScale = 1.0f;
    float normFactor = 1.0f;
    float outputGain = 1.0f;
    float dcOffset = 0.0f;
    int rootMode = 0;            // forget gate takes 1, 2 or 3 square roots (rate ratio 2, 4, 8)
    bool generalPower = false;   // forget gate raised to 1 / ratio
    float inverseRatio = 1.0f;
    float* nextHidden = nullptr; // scratch [Hp]
};

// Operands of one fused FiLM layer step over rows of C channels. Row r takes its frame d back from
// delayed + r C and its own frame from current + r C; hIn, hOut and skip hold C floats a row. hOut
// may be hIn and current: a row is read whole before it is written.
struct FilmStepArgs
{
    const float* delayed = nullptr;
    const float* current = nullptr;
    const float* W = nullptr;      // [2C][C], the delayed tap's C rows first
    const float* bias = nullptr;   // [C]
    const float* gamma = nullptr;  // [C]
    const float* beta = nullptr;   // [C]
    const float* hIn = nullptr;
    float* hOut = nullptr;
    float* skip = nullptr;         // accumulates the activation when not null
};

// One instruction-set variant of the engines' inner loops. Every variant computes each row (WaveNet)
// or sample (LSTM) with the same sequence of operations whatever the row count, so a frame gives
// bit-identical results in a batch of one and in a batch of 512 (the WaveNet's matrix products of
// the shapes no fused step covers go to wn_gemm_rm_base instead).
struct NeuralKernels
{
    const char* name;

    // FiLM layer steps for C = 8 and C = 16, per row: z = bias + [delayed, current] x W,
    // a = tanhA(z gamma + beta), hOut = hIn + a, skip += a.
    void (*filmFusedC8) (int rows, const FilmStepArgs& args);
    void (*filmFusedC16) (int rows, const FilmStepArgs& args);

    // a = tanhA(z gamma + beta) per row of C channels; h += a; skip += a when skip is not null.
    void (*filmActivate) (int rows, int channels, const float* z, const float* gamma, const float* beta,
                          float* h, float* skip);

    // Gated activation of rows of 2C values: a[c] = tanhA(z[c]) sigmoidA(z[C + c]).
    void (*gatedActivate) (int rows, int channels, const float* z, float* a);

    // The LSTM recursion over n samples of one stream; h and c are [Hp]. Returns the last output.
    float (*lstmRun) (const LstmKernelArgs& args, float* h, float* c, const float* in, float* out, int n);

    // exp, tanh and sigmoid to a few ulp, for n values in place (the LSTM gates use a cheaper
    // exponential of their own).
    void (*expInPlace) (float* x, int n);
    void (*tanhInPlace) (float* x, int n);
    void (*sigmoidInPlace) (float* x, int n);
};

// The variant new engines take: the fastest this CPU runs (AVX2 with FMA when present) unless
// useNeuralKernels has chosen another.
const NeuralKernels& neuralKernels();

// Makes engines created from now on take the named variant ("portable", "avx2-fma") if this CPU runs
// it; returns whether it did. Tests and benchmarks use it to run a whole process on one variant.
bool useNeuralKernels (const char* name);

// The variant every x86-64 CPU runs.
const NeuralKernels& portableNeuralKernels();

// The AVX2 with FMA variant; only for CPUs that have both.
const NeuralKernels& avx2FmaNeuralKernels();

// Every variant this CPU runs, the portable one first.
std::vector<const NeuralKernels*> supportedNeuralKernels();

// C = alpha A B + beta C, all row-major (A is M x K, B is K x N), by the serial BLAS. The library
// computes an element differently depending on the shape of the call and on its column within it:
// callers that need bit-identical columns keep every call the same shape.
void wn_gemm_rm_base (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                      float beta, float* C, int ldc);

// The portable fused C = 8 layer step on rows of frame pairs (16 floats: the frame d back, then the
// current frame).
void wn_film_fused_C8K16_base (int rows, const float* pairs, const float* W, const float* bias,
                               const float* gamma, const float* beta, const float* hIn, float* hOut);

} // namespace velkon
