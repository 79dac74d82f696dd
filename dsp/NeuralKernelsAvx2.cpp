// The AVX2 with FMA variant of the engines' inner loops, in a file of its own so that its instruction
// set comes from this file's compile flags (dsp/CMakeLists.txt): clang ignores GCC's target pragmas.
#include "NeuralKernels.h"

#include <immintrin.h>

namespace velkon
{
namespace avx2fma
{
#define LK_LANES 8
#define LK_NAME "avx2-fma"
#include "NeuralKernelsBody.inl"
#undef LK_NAME
#undef LK_LANES
} // namespace avx2fma

const NeuralKernels& avx2FmaNeuralKernels() { return avx2fma::kernels; }
} // namespace velkon
