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

LK_INLINE vf vsplat (float x)
{
#if LK_LANES == 8
    return (vf) _mm256_set1_ps (x);
#else
    return (vf) _mm_set1_ps (x);
#endif
}

LK_INLINE vf vselect (vi mask, vf a, vf b) { return mask ? a : b; }

// The smaller and the larger of a and b, as one instruction each.
LK_INLINE vf vmin (vf a, vf b)
{
#if LK_LANES == 8
    return (vf) _mm256_min_ps ((__m256) a, (__m256) b);
#else
    return (vf) _mm_min_ps ((__m128) a, (__m128) b);
#endif
}

LK_INLINE vf vmax (vf a, vf b)
{
#if LK_LANES == 8
    return (vf) _mm256_max_ps ((__m256) a, (__m256) b);
#else
    return (vf) _mm_max_ps ((__m128) a, (__m128) b);
#endif
}

// a b + c, fused where the instruction set has it: written out so the compiler cannot contract one
// row's sum differently from another's.
LK_INLINE vf vfma (vf a, vf b, vf c)
{
#if LK_LANES == 8
    return (vf) _mm256_fmadd_ps ((__m256) a, (__m256) b, (__m256) c);
#else
    return a * b + c;
#endif
}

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
// which matters to callers that run with flush-to-zero off, as the LSTM does.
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

// e^-x for the LSTM gates, to about three parts in ten million, x held within +-40: every gate has
// saturated to the last bit there, a product of two results stays finite, and none is subnormal.
// The integer part is rounded by adding 1.5 2^23, which leaves it in the low bits; e^0 is exactly 1.
LK_INLINE vf vexpNeg (vf x)
{
    x = vmax (vmin (x, vsplat (40.0f)), vsplat (-40.0f));
    const vf shifter = vsplat (12582912.0f);
    const vf t = vfma (x, vsplat (-1.44269504088896341f), shifter);
    const vf n = t - shifter;
    // |n| <= 58: the rounding of ln 2 costs at most a part in ten million.
    const vf v = vfma (n, vsplat (0.693147180559945309f), x);
    vf p = vsplat (-8.363173343e-3f);
    p = vfma (p, v, vsplat (4.187564552e-2f));
    p = vfma (p, v, vsplat (-1.666657776e-1f));
    p = vfma (p, v, vsplat (4.999937117e-1f));
    p = vfma (p, v, vsplat (-1.0f));
    p = vfma (p, v, vsplat (1.0f));
    return (vf) ((vi) p + ((vi) t << 23));
}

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

// The sum of a vector's lanes, halving the width at each step.
LK_INLINE float hsum (vf v)
{
#if LK_LANES == 8
    __m128 s = _mm_add_ps (_mm256_castps256_ps128 ((__m256) v), _mm256_extractf128_ps ((__m256) v, 1));
#else
    __m128 s = (__m128) v;
#endif
    s = _mm_add_ps (s, _mm_movehl_ps (s, s));
    s = _mm_add_ss (s, _mm_shuffle_ps (s, s, 1));
    return _mm_cvtss_f32 (s);
}

// One tap's share of R rows' sums: z[i] += in[i S + k] W[k] for k = 0 .. C-1, in that order.
template <int C, int S, int R>
LK_INLINE void filmTap (vf (&z)[(unsigned) R][(unsigned) (C / lanes)], const float* in, const float* W)
{
    constexpr int V = C / lanes;
    // Unrolled whole, the SSE variant's loads are hoisted until its registers spill.
#if LK_LANES == 8
#pragma GCC unroll 16
#else
#pragma GCC unroll 4
#endif
    for (int k = 0; k < C; ++k)
        for (int i = 0; i < R; ++i)
        {
            const vf p = vsplat (in[i * S + k]);
            for (int v = 0; v < V; ++v)
                z[i][v] = vfma (p, vload (W + C * k + v * lanes), z[i][v]);
        }
}

// Rows of one FiLM layer step, R at a time, the input frames S floats apart. A row's sum always runs
// bias, then the delayed tap's inputs, then the current frame's, one multiply-add each, so it ends in
// the same bits in a block of R rows and alone. Kept out of line: inlined into the row loop, every
// input address became an induction variable of its own and the registers ran out.
template <int C, int S, int R>
static __attribute__ ((noinline)) void filmRows (const FilmStepArgs& a, int r0)
{
    constexpr int V = C / lanes;
    vf z[(unsigned) R][(unsigned) V];
    for (int i = 0; i < R; ++i)
        for (int v = 0; v < V; ++v)
            z[i][v] = vload (a.bias + v * lanes);
    filmTap<C, S, R> (z, a.delayed + r0 * S, a.W);
    filmTap<C, S, R> (z, a.current + r0 * S, a.W + C * C);
    for (int v = 0; v < V; ++v)
    {
        const vf g = vload (a.gamma + v * lanes), be = vload (a.beta + v * lanes);
        for (int i = 0; i < R; ++i)
        {
            const int o = C * (r0 + i) + v * lanes;
            const vf act = vtanhA (z[i][v] * g + be);
            vstore (a.hOut + o, vload (a.hIn + o) + act);
            if (a.skip != nullptr)
                vstore (a.skip + o, vload (a.skip + o) + act);
        }
    }
}

// Twelve accumulators with AVX2, eight with SSE: enough independent sums to keep the multiply-add
// units busy, few enough to stay in the sixteen registers next to one input's weights and the
// broadcast input.
template <int C, int S = C>
static void filmFused (int rows, const FilmStepArgs& a)
{
    constexpr int R = (lanes == 8 ? 12 : 8) / (C / lanes);
    int r = 0;
    for (; r + R <= rows; r += R)
        filmRows<C, S, R> (a, r);
    for (; r < rows; ++r)
        filmRows<C, S, 1> (a, r);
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

// Units go in groups of eight: a group's gate sums are 32 consecutive floats, its i, f, g and o
// gates eight each. The recurrent matrix is stored in panels of three groups (the last may hold one
// or two), each panel's rows contiguous, so a panel's sums read one stream.
static constexpr int lstmGroup = 32;
static constexpr int lstmPanelGroups = 3;

// Cell and hidden state of one group of eight units from its gate sums z (i, f, g, o, each 8 / lanes
// vectors); hNext receives the new hidden state, c is updated in place.
LK_INLINE void lstmUnits (const LstmKernelArgs& a, const vf* z, float* c, float* hNext)
{
    constexpr int S = 8 / lanes;
    const bool adapted = a.rootMode > 0 || a.generalPower;
    for (int s = 0; s < S; ++s)
    {
        // sigmoid(v) = 1 / (1 + e^-v) and tanh(v) = (1 - e^-2v) / (1 + e^-2v); a sigmoid times a
        // tanh takes one division for both.
        const vf gc = z[2 * S + s];
        const vf ei = vexpNeg (z[s]), ef = vexpNeg (z[S + s]), eg = vexpNeg (gc + gc), eo = vexpNeg (z[3 * S + s]);
        const vf fg = 1.0f / (1.0f + ef);
        const vf candIn = (1.0f - eg) / ((1.0f + ei) * (1.0f + eg));
        vf cm = vload (c + lanes * s);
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
            cm = candIn * q + fp * cm;
        }
        else
        {
            cm = candIn + fg * cm;
        }
        const vf ec = vexpNeg (cm + cm);
        vstore (c + lanes * s, cm);
        vstore (hNext + lanes * s, (1.0f - ec) / ((1.0f + eo) * (1.0f + ec)));
    }
}

// NG groups of one sample, starting at group g0, their weights w with a row stride of `stride`
// floats: input term, bias, the recurrent sum unit by unit, then the groups' new states. Each sum
// runs on its own, so the order of the groups does not change a bit; the gate functions of one
// panel overlap the sums of the next.
template <int NG>
LK_INLINE void lstmGroups (const LstmKernelArgs& a, float u, const float* h, const float* w, int stride, int g0,
                           float* c, float* hNext)
{
    constexpr int V = NG * lstmGroup / lanes;
    const int col0 = g0 * lstmGroup;
    vf acc[(unsigned) V];
    for (int m = 0; m < V; ++m)
        acc[m] = vfma (vload (a.inputWeights + col0 + lanes * m), vsplat (u), vload (a.gateBias + col0 + lanes * m));
#pragma GCC unroll 4
    for (int l = 0; l < a.hidden; ++l)
    {
        const vf hl = vsplat (h[l]);
        const float* wl = w + l * stride;
        for (int m = 0; m < V; ++m)
            acc[m] = vfma (hl, vload (wl + lanes * m), acc[m]);
    }
    for (int k = 0; k < NG; ++k)
        lstmUnits (a, acc + k * (lstmGroup / lanes), c + 8 * (g0 + k), hNext + 8 * (g0 + k));
}

// One panel of the recurrent matrix: all of it at once with AVX2 (twelve accumulators), group by
// group with SSE (eight).
LK_INLINE void lstmPanel (const LstmKernelArgs& a, float u, const float* h, int p, [[maybe_unused]] bool backwards,
                          float* c, float* hNext)
{
    const int groups = 4 * a.paddedHidden / lstmGroup;
    const int g0 = p * lstmPanelGroups;
    const int width = groups - g0 < lstmPanelGroups ? groups - g0 : lstmPanelGroups;
    const int stride = width * lstmGroup;
    const float* w = a.recurrent + g0 * lstmGroup * a.hidden;
#if LK_LANES == 8
    if (width == 3)
        lstmGroups<3> (a, u, h, w, stride, g0, c, hNext);
    else if (width == 2)
        lstmGroups<2> (a, u, h, w, stride, g0, c, hNext);
    else
        lstmGroups<1> (a, u, h, w, stride, g0, c, hNext);
#else
    for (int k = 0; k < width; ++k)
    {
        const int q = backwards ? width - 1 - k : k;
        lstmGroups<1> (a, u, h, w + q * lstmGroup, stride, g0 + q, c, hNext);
    }
#endif
}

static float lstmRun (const LstmKernelArgs& a, float* h, float* c, const float* in, float* out, int n)
{
    const int Hp = a.paddedHidden;
    const int panels = (4 * Hp / lstmGroup + lstmPanelGroups - 1) / lstmPanelGroups;
    float* hNext = a.nextHidden;
    float y = 0.0f;
    for (int t = 0; t < n; ++t)
    {
        // A non-finite sample counts as silence: it would otherwise poison the cell state for good.
        const float raw = in[t];
        const float x = raw - raw == 0.0f ? raw : 0.0f;
        const float u = x * a.inputScale;
        // Sweeping the panels forwards and backwards in turn finds most of the recurrent matrix
        // (36 KiB for 48 units, a little more than a level-1 data cache) still cached from the
        // sample before, where one direction would find none of it.
        if ((t & 1) != 0)
            for (int p = panels - 1; p >= 0; --p)
                lstmPanel (a, u, h, p, true, c, hNext);
        else
            for (int p = 0; p < panels; ++p)
                lstmPanel (a, u, h, p, false, c, hNext);

        vf acc {};
        for (int m = 0; m < Hp; m += lanes)
        {
            const vf hm = vload (hNext + m);
            vstore (h + m, hm);
            acc = vfma (vload (a.outputWeights + m), hm, acc);
        }
        const float r = a.outputBias + hsum (acc);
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

static const NeuralKernels kernels { LK_NAME,       filmFused<8>, filmFused<16>, filmActivate,  gatedActivate,
                                     lstmRun,       expInPlace,   tanhInPlace,   sigmoidInPlace };

#undef LK_INLINE
