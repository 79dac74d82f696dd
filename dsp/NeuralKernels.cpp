#include "NeuralKernels.h"

#include <cblas.h>
#include <immintrin.h>

#include <cstddef>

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

const NeuralKernels& neuralKernels()
{
    static const NeuralKernels& chosen = [] () -> const NeuralKernels& {
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return avx2FmaNeuralKernels();
        return portable::kernels;
    }();
    return chosen;
}

void wn_gemm_rm_base (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                      float beta, float* C, int ldc)
{
    cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasNoTrans, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

void wn_film_fused_C8K16_base (int rows, const float* pairs, const float* W, const float* bias,
                               const float* gamma, const float* beta, const float* hIn, float* hOut)
{
    portable::kernels.filmFusedC8 (rows, pairs, W, bias, gamma, beta, hIn, hOut);
}

} // namespace velkon
