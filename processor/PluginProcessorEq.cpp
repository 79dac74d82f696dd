/*
 * Turns parameter values and mute flags into settings of the shared `eq` object, and passes audio
 * chunks through its main and cut stages. Single bands are refreshed by refreshEQBand, which both
 * refreshAllEQ and the bit-driven performEqWork call. Settings are staged while eq.coeffLock is
 * held, and the callers take that lock around the whole batch, so it is entered again for each
 * band. The response curve for the host is built from a snapshot of channel 0.
 */
#include "PluginProcessor.h"

namespace velkon
{

void LumoraProcessor::processEqMain (juce::AudioBuffer<float>& chunk)
{
    eq.processMain (chunk);
}

void LumoraProcessor::processEqCut (juce::AudioBuffer<float>& chunk)
{
    eq.processHPFLPF (chunk);
}

void LumoraProcessor::resetRoadFilterStates()
{
    eq.reset();
    resetModellingStates();
}

void LumoraProcessor::refreshEQBand (int band)
{
    struct BandIds
    {
        const char* freq;
        const char* gain;
        const char* q;
        MuteFlag muteA, muteB;
    };
    // Indexed by band number, 0 to 5. The two cut filters have no gain or Q id; the null entries
    // are never read because cases 0 and 1 use only the frequency.
    static const BandIds ids[6] = { { "hpfStep", nullptr, nullptr, muteHpfA, muteHpfB },
                                    { "lpfStep", nullptr, nullptr, muteLpfA, muteLpfB },
                                    { "lfStep", "lfGain", "lfQ", muteLfGainA, muteLfGainB },
                                    { "lmfFreq", "lmfGain", "lmfQ", muteLmfGainA, muteLmfGainB },
                                    { "hmfFreq", "hmfGain", "hmfQ", muteHmfGainA, muteHmfGainB },
                                    { "hfStep", "hfGain", "hfQ", muteHfGainA, muteHfGainB } };
    if (band < 0 || band > 5)
        return;

    const auto& b = ids[band];
    const bool linked = paramValue ("stereoLink") > 0.5f;
    // Side B parameters carry the side A id plus "B", so "lfGain" is read as "lfGainB".
    const auto value = [this] (const char* id, bool sideB)
    { return sideB ? paramValue ((juce::String (id) + "B").toRawUTF8()) : paramValue (id); };

    // Both sides are staged under one hold of the lock, so the audio thread adopts them together.
    const juce::ScopedLock lock (eq.coeffLock);
    for (int side = 0; side < (linked ? 1 : 2); ++side)
    {
        // When linked, the loop runs once with channel -1, and side A's values and mute flag
        // decide the setting; side B's are not read.
        const int ch = linked ? -1 : side;
        const bool sideB = side == 1;
        const bool muted = muteFlags[sideB ? b.muteB : b.muteA].load();
        const float freq = value (b.freq, sideB);
        switch (band)
        {
            // A muted cut filter is moved to the end of its range instead of using its parameter:
            // 0 for the HPF, 24000 for the LPF.
            case 0: eq.setHPF (muted ? 0.0f : freq, ch); break;
            case 1: eq.setLPF (muted ? 24000.0f : freq, ch); break;
            default:
            {
                // Muting a gain band zeroes only its gain; frequency and Q still follow the
                // parameters.
                const float gain = muted ? 0.0f : value (b.gain, sideB);
                const float q = value (b.q, sideB);
                if (band == 2)
                    eq.setLF (freq, gain, q, ch);
                else if (band == 3)
                    eq.setLMF (freq, gain, q, ch);
                else if (band == 4)
                    eq.setHMF (freq, gain, q, ch);
                else
                    eq.setHF (freq, gain, q, ch);
            }
        }
    }
}

void LumoraProcessor::refreshAllEQ()
{
    {
        const juce::ScopedLock lock (eq.coeffLock);
        for (int band = 0; band < 6; ++band)
            refreshEQBand (band);
        eq.setEQIn (eqInForEq[0].load(), 0);
        eq.setEQIn (eqInForEq[1].load(), 1);
    }
    // The inner scope has released the lock by now, so the callback does not run under it. Off the
    // message thread the callback is skipped and a work bit is posted instead.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || onMessageThread())
    {
        if (onAsyncRefresh)
            onAsyncRefresh();
    }
    else
    {
        pendingWork.fetch_or (workEqIn);
    }
}

// Switch settings first, then the bands that read them, then the EQ-in flags; all staged under
// one hold of the lock.
void LumoraProcessor::performEqWork (int bits)
{
    const auto has = [bits] (int bit) { return (bits & bit) != 0; };
    const juce::ScopedLock lock (eq.coeffLock);
    if (has (workDigitalF))
        eq.setDigitalF (paramValue ("digitalF") > 0.5f);
    if (has (workDigitalQ))
        eq.setDigitalQ (paramValue ("digitalQ") > 0.5f);
    if (has (workDigitalG))
        eq.setDigitalG (paramValue ("digitalG") > 0.5f);
    if (has (workExpansion))
        eq.setAnalogExpansion (muteFlags[muteAnalogExpansion].load() ? 0.0f : paramValue ("analogExpansion") * 0.01f);
    if (has (workSwap))
        eq.setIndividualitySwap (msSwapForEq.load());
    // Band n is requested by bit n, so bits 36 (4 + 32) refresh bands 2 and 5.
    for (int band = 0; band < 6; ++band)
        if (has (1 << band))
            refreshEQBand (band);
    if (has (workEqIn))
    {
        eq.setEQIn (eqInForEq[0].load(), 0);
        eq.setEQIn (eqInForEq[1].load(), 1);
    }
}

juce::AudioProcessor::CurveData LumoraProcessor::getResponseCurve (CurveData::Type type) const
{
    if (type != CurveData::Type::EQ)
        return {};
    CurveData data;
    const auto snapshot = eq.snapshotResponse (0);
    // The snapshot is captured by value, so the returned function neither reads `eq` nor follows
    // later changes.
    data.curve = [snapshot] (float hz) { return CookbookEQ::evalResponseDb (snapshot, hz); };
    data.xRange = { 20.0f, 20000.0f };
    data.yRange = { -18.0f, 18.0f };
    return data;
}

} // namespace velkon
