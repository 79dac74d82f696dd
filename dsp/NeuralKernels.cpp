/*
 * Compiles the shared kernel body with four lanes in namespace portable and keeps the process-wide
 * choice between that variant and the AVX2 one. The choice changes only through useNeuralKernels,
 * and neuralKernels reads it afresh on each call. The two wn_ functions ignore it: they go
 * straight to BLAS or to the portable code.
 */
#include "NeuralKernels.h"

#include <cblas.h>
#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace velkon
{
namespace portable
{
#define LK_LANES 4
#define LK_NAME "portable"
#include "NeuralKernelsBody.inl"
#undef LK_NAME
#undef LK_LANES
} // namespace portable

const NeuralKernels& portableNeuralKernels() { return portable::kernels; }

std::vector<const NeuralKernels*> supportedNeuralKernels()
{
    std::vector<const NeuralKernels*> variants { &portable::kernels };
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        variants.push_back (&avx2FmaNeuralKernels());
    return variants;
}

namespace
{
// Starts at the back of the supported list, so the order of that list decides the default variant.
std::atomic<const NeuralKernels*>& chosenKernels()
{
    static std::atomic<const NeuralKernels*> chosen { supportedNeuralKernels().back() };
    return chosen;
}
} // namespace

const NeuralKernels& neuralKernels() { return *chosenKernels().load(); }

bool useNeuralKernels (const char* name)
{
    for (const NeuralKernels* k : supportedNeuralKernels())
        if (name != nullptr && std::strcmp (k->name, name) == 0)
        {
            chosenKernels().store (k);
            return true;
        }
    return false;
}

void wn_gemm_rm_base (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                      float beta, float* C, int ldc)
{
    cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasNoTrans, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

void wn_film_fused_C8K16_base (int rows, const float* pairs, const float* W, const float* bias,
                               const float* gamma, const float* beta, const float* hIn, float* hOut)
{
    FilmStepArgs a;
    // Both pointers walk the same 16-float rows: row r has its delayed frame at pairs + 16 r and
    // its current one 8 floats later. skip stays null, so nothing is accumulated.
    a.delayed = pairs;
    a.current = pairs + 8;
    a.W = W;
    a.bias = bias;
    a.gamma = gamma;
    a.beta = beta;
    a.hIn = hIn;
    a.hOut = hOut;
    portable::filmFused<8, 16> (rows, a);
}

} // namespace velkon
