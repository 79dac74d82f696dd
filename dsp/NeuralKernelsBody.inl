// The engines' inner loops, compiled once per instruction set (NeuralKernels.cpp for the portable
// variant, NeuralKernelsAvx2.cpp with its own flags), each time inside its own namespace. Only
// builtins and functions local to this body are used, so no out-of-line code generated for one
// instruction set can be shared with another.
//
// Every loop treats a row (WaveNet) or a sample (LSTM) with one fixed sequence of operations, whatever
// the number of rows around it: the silent output primed on one frame then cancels exactly.

// LK_LANES floats per vector: 4 (SSE) in the portable variant, 8 with AVX2.
static constexpr int lanes = LK_LANES;
typedef float vf __attribute__ ((vector_size (4 * LK_LANES)));
typedef int vi __attribute__ ((vector_size (4 * LK_LANES)));

#define LK_INLINE static inline __attribute__ ((always_inline))

LK_INLINE vf vload (const float* p)
{
    vf v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

LK_INLINE void vstore (float* p, vf v) { __builtin_memcpy (p, &v, sizeof (v)); }

LK_INLINE vf vsplat (float x) { return vf {} + x; }

LK_INLINE vf vselect (vi mask, vf a, vf b) { return mask ? a : b; }

LK_INLINE vf vsqrt (vf v)
{
#if LK_LANES == 8
    return (vf) _mm256_sqrt_ps ((__m256) v);
#else
    return (vf) _mm_sqrt_ps ((__m128) v);
#endif
}

// tanhA(v) = v (27 + v^2) / (27 + 9 v^2), held at +-1 beyond |v| > 4.
LK_INLINE vf vtanhA (vf v)
{
    const vf v2 = v * v;
    const vf r = v * (27.0f + v2) / (27.0f + 9.0f * v2);
    return vselect (v > vsplat (4.0f), vsplat (1.0f), vselect (v < vsplat (-4.0f), vsplat (-1.0f), r));
}

LK_INLINE float stanhA (float v)
{
    if (v > 4.0f)
        return 1.0f;
    if (v < -4.0f)
        return -1.0f;
    const float v2 = v * v;
    return v * (27.0f + v2) / (27.0f + 9.0f * v2);
}

// sigmoidA(y) = 0.5 + 0.5 tanhA(y / 2), written out as the gate of the legacy layout computes it.
LK_INLINE vf vsigmoidA (vf y)
{
    const vf q = 0.5f * y;
    const vf q2 = q * q;
    const vf r = 0.5f + 0.25f * y * (27.0f + q2) / (27.0f + 9.0f * q2);
    return vselect (q > vsplat (4.0f), vsplat (1.0f), vselect (q < vsplat (-4.0f), vsplat (0.0f), r));
}

LK_INLINE float ssigmoidA (float y)
{
    const float q = 0.5f * y;
    if (q > 4.0f)
        return 1.0f;
    if (q < -4.0f)
        return 0.0f;
    const float q2 = q * q;
    return 0.5f + 0.25f * y * (27.0f + q2) / (27.0f + 9.0f * q2);
}

// exp to about one ulp for x >= -87. Below that it returns exp(-87): no subnormal ever leaves it,
// which matters because the LSTM runs with flush-to-zero off.
LK_INLINE vf vexp (vf x)
{
    const vf hi = vsplat (88.3762626647949f), lo = vsplat (-87.0f);
    x = x < hi ? x : hi;
    x = x > lo ? x : lo;
    const vf fx = x * 1.44269504088896341f + 0.5f;
#if LK_LANES == 8
    const vf nf = (vf) _mm256_floor_ps ((__m256) fx);
    vi n = __builtin_convertvector (nf, vi);
#else
    vi n = __builtin_convertvector (fx, vi);
    n = n + (__builtin_convertvector (n, vf) > fx);
    const vf nf = __builtin_convertvector (n, vf);
#endif
    vf r = x - nf * 0.693359375f;
    r = r - nf * -2.12194440e-4f;
    const vf z = r * r;
    vf y = vsplat (1.9875691500e-4f);
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * z + r + 1.0f;
    // fx stays below 128, so n + 127 is at most 254: a finite power of two.
    const vi bits = (n + 127) << 23;
    return y * (vf) bits;
}

LK_INLINE vf vsigmoid (vf v) { return 1.0f / (1.0f + vexp (-v)); }

// tanh to a few ulp: an odd polynomial near zero, 1 - 2 / (exp(2|x|) + 1) beyond.
LK_INLINE vf vtanh (vf x)
{
    const vi sign = (vi) x & (vi {} + (int) 0x80000000u);
    const vf ax = (vf) ((vi) x & (vi {} + 0x7fffffff));
    const vf z = x * x;
    vf p = vsplat (-5.70498872745e-3f);
    p = p * z + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const vf nearZero = p * z * x + x;
    const vf clamped = vselect (ax > vsplat (10.0f), vsplat (10.0f), ax);
    const vf e = vexp (clamped + clamped);
    const vf far = (vf) ((vi) (1.0f - 2.0f / (e + 1.0f)) | sign);
    return vselect (ax < vsplat (0.625f), nearZero, far);
}

static void filmFusedC8 (int rows, const float* pairs, const float* W, const float* bias,
                         const float* gamma, const float* beta, const float* hIn, float* hOut)
{
    constexpr int perRow = 8 / lanes;
    vf b[perRow], g[perRow], be[perRow], w[16][perRow];
    for (int v = 0; v < perRow; ++v)
    {
        b[v] = vload (bias + v * lanes);
        g[v] = vload (gamma + v * lanes);
        be[v] = vload (beta + v * lanes);
        for (int k = 0; k < 16; ++k)
            w[k][v] = vload (W + 8 * k + v * lanes);
    }

    int r = 0;
    for (; r + 4 <= rows; r += 4)
    {
        const float* p = pairs + 16 * r;
        vf z[4][perRow];
        for (int i = 0; i < 4; ++i)
            for (int v = 0; v < perRow; ++v)
                z[i][v] = b[v];
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k)
            for (int i = 0; i < 4; ++i)
                for (int v = 0; v < perRow; ++v)
                    z[i][v] += p[16 * i + k] * w[k][v];
        for (int i = 0; i < 4; ++i)
            for (int v = 0; v < perRow; ++v)
            {
                const int o = 8 * (r + i) + v * lanes;
                vstore (hOut + o, vload (hIn + o) + vtanhA (z[i][v] * g[v] + be[v]));
            }
    }
    for (; r < rows; ++r)
    {
        const float* p = pairs + 16 * r;
        vf z[perRow];
        for (int v = 0; v < perRow; ++v)
            z[v] = b[v];
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k)
            for (int v = 0; v < perRow; ++v)
                z[v] += p[k] * w[k][v];
        for (int v = 0; v < perRow; ++v)
        {
            const int o = 8 * r + v * lanes;
            vstore (hOut + o, vload (hIn + o) + vtanhA (z[v] * g[v] + be[v]));
        }
    }
}

static void filmActivate (int rows, int channels, const float* z, const float* gamma, const float* beta,
                          float* h, float* skip)
{
    const int vectorChannels = channels - channels % lanes;
    for (int r = 0; r < rows; ++r)
    {
        const float* zr = z + r * channels;
        float* hr = h + r * channels;
        float* sr = skip != nullptr ? skip + r * channels : nullptr;
        for (int c = 0; c < vectorChannels; c += lanes)
        {
            const vf a = vtanhA (vload (zr + c) * vload (gamma + c) + vload (beta + c));
            vstore (hr + c, vload (hr + c) + a);
            if (sr != nullptr)
                vstore (sr + c, vload (sr + c) + a);
        }
        for (int c = vectorChannels; c < channels; ++c)
        {
            const float a = stanhA (zr[c] * gamma[c] + beta[c]);
            hr[c] += a;
            if (sr != nullptr)
                sr[c] += a;
        }
    }
}

static void gatedActivate (int rows, int channels, const float* z, float* a)
{
    const int vectorChannels = channels - channels % lanes;
    for (int r = 0; r < rows; ++r)
    {
        const float* zr = z + 2 * r * channels;
        float* ar = a + r * channels;
        for (int c = 0; c < vectorChannels; c += lanes)
            vstore (ar + c, vtanhA (vload (zr + c)) * vsigmoidA (vload (zr + channels + c)));
        for (int c = vectorChannels; c < channels; ++c)
            ar[c] = stanhA (zr[c]) * ssigmoidA (zr[channels + c]);
    }
}

// Gates j0 .. j0 + 8 vectors - 1 of one sample: input term, bias, then the recurrent sum unit by unit.
LK_INLINE void lstmGateBlock (int vectors, const LstmKernelArgs& a, float u, const float* h, int j0)
{
    const int G = 4 * a.paddedHidden;
    vf acc[8];
    for (int m = 0; m < vectors; ++m)
        acc[m] = vload (a.inputWeights + j0 + lanes * m) * u + vload (a.gateBias + j0 + lanes * m);
#pragma GCC unroll 4
    for (int l = 0; l < a.hidden; ++l)
    {
        const float hl = h[l];
        const float* w = a.recurrentT + l * G + j0;
        for (int m = 0; m < vectors; ++m)
            acc[m] += hl * vload (w + lanes * m);
    }
    for (int m = 0; m < vectors; ++m)
        vstore (a.gates + j0 + lanes * m, acc[m]);
}

static float lstmRun (const LstmKernelArgs& a, float* h, float* c, const float* in, float* out, int n)
{
    const int Hp = a.paddedHidden;
    const int G = 4 * Hp;
    const float* g = a.gates;
    const bool adapted = a.rootMode > 0 || a.generalPower;
    float y = 0.0f;
    for (int t = 0; t < n; ++t)
    {
        // A non-finite sample counts as silence: it would otherwise poison the cell state for good.
        const float raw = in[t];
        const float x = raw - raw == 0.0f ? raw : 0.0f;
        const float u = x * a.inputScale;

        // G is a multiple of 32: whole blocks of 8 vectors, then at most one of 4.
        int j0 = 0;
        for (; j0 + 8 * lanes <= G; j0 += 8 * lanes)
            lstmGateBlock (8, a, u, h, j0);
        if (j0 < G)
            lstmGateBlock (4, a, u, h, j0);

        vf acc {};
        for (int m = 0; m < Hp; m += lanes)
        {
            const vf ig = vsigmoid (vload (g + m));
            const vf fg = vsigmoid (vload (g + Hp + m));
            const vf cand = vtanh (vload (g + 2 * Hp + m));
            const vf og = vsigmoid (vload (g + 3 * Hp + m));
            vf cm = vload (c + m);
            if (adapted)
            {
                vf fp = fg;
                if (a.rootMode > 0)
                {
                    for (int k = 0; k < a.rootMode; ++k)
                        fp = vsqrt (fp);
                }
                else
                {
                    for (int k = 0; k < lanes; ++k)
                        fp[k] = __builtin_powf (fg[k], a.inverseRatio);
                }
                const vf oneMinusF = 1.0f - fg;
                const vf q = vselect (oneMinusF > vsplat (1e-6f), (1.0f - fp) / oneMinusF, vsplat (a.inverseRatio));
                cm = cand * ig * q + fp * cm;
            }
            else
            {
                cm = cand * ig + fg * cm;
            }
            const vf hm = vtanh (cm) * og;
            vstore (c + m, cm);
            vstore (h + m, hm);
            acc += vload (a.outputWeights + m) * hm;
        }
        float sum = 0.0f;
        for (int k = 0; k < lanes; ++k)
            sum += acc[k];
        const float r = a.outputBias + sum;
        y = (r * a.normFactor + x) * a.outputGain - a.dcOffset;
        out[t] = y;
    }
    return y;
}

// Applies one of the vector functions to n values in place; the tail goes through a padded vector.
#define LK_APPLY_IN_PLACE(name, function)                                          \
    static void name (float* x, int n)                                            \
    {                                                                             \
        int i = 0;                                                                \
        for (; i + lanes <= n; i += lanes)                                        \
            vstore (x + i, function (vload (x + i)));                             \
        if (i < n)                                                                \
        {                                                                         \
            float tail[lanes] = {};                                               \
            __builtin_memcpy (tail, x + i, sizeof (float) * (unsigned) (n - i));  \
            vstore (tail, function (vload (tail)));                               \
            __builtin_memcpy (x + i, tail, sizeof (float) * (unsigned) (n - i));  \
        }                                                                         \
    }

LK_APPLY_IN_PLACE (expInPlace, vexp)
LK_APPLY_IN_PLACE (tanhInPlace, vtanh)
LK_APPLY_IN_PLACE (sigmoidInPlace, vsigmoid)
#undef LK_APPLY_IN_PLACE

static const NeuralKernels kernels { LK_NAME, filmFusedC8, filmActivate,   gatedActivate,
                                     lstmRun, expInPlace,  tanhInPlace,    sigmoidInPlace };

#undef LK_INLINE
