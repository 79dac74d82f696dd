// Loads the built VST3 bundle through JUCE's own hosting, the way a host would.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "HostedEditorSupport.h"
#include "ToneMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block)
{
    juce::String error;
    auto instance = loadHostedPlugin (rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}
} // namespace

TEST (HostedPlugin, DescribesItself)
{
    auto p = loadPlugin (48000.0, 512);
    ASSERT_NE (p, nullptr);
    const auto d = p->getPluginDescription();
    EXPECT_EQ (d.name, "VELKON Lumora");
    EXPECT_EQ (d.manufacturerName, "Quillfen");
    EXPECT_TRUE (d.category.contains ("EQ"));
    EXPECT_FALSE (d.isInstrument);
    EXPECT_FALSE (p->acceptsMidi());

    // Hosts see the 63 parameters; JUCE's VST3 wrapper may add its own program/bypass entries only
    // where the plug-in has none, and this one has its own bypass.
    int own = 0;
    for (auto* param : p->getParameters())
        if (! param->getName (100).startsWith ("MIDI CC"))
            ++own;
    EXPECT_EQ (own, 63);
    EXPECT_NE (findParameter (*p, "Digital G"), nullptr);
    EXPECT_NE (findParameter (*p, "LMF Gain (R)"), nullptr);
}

TEST (HostedPlugin, AcceptsStereoAndMonoOnly)
{
    auto p = loadPlugin (48000.0, 512);
    ASSERT_NE (p, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true }, Case { Set::mono(), Set::mono(), true },
                           Case { Set::mono(), Set::stereo(), false },
                           Case { Set::create5point1(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostedPlugin, PassesAudioAtEveryRateAndBlockSize)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 64, 512, 4096 })
        {
            auto p = loadPlugin (rate, block);
            ASSERT_NE (p, nullptr);
            p->prepareToPlay (rate, block);

            const int total = (int) (rate * 0.3);
            double inEnergy = 0.0, outEnergy = 0.0;
            bool finite = true;
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int pos = 0; pos < total; pos += block)
            {
                for (int i = 0; i < block; ++i)
                {
                    const float x = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (pos + i) / rate);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, -x);
                    if (pos + i > total / 2)
                        inEnergy += (double) x * x;
                }
                p->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                    {
                        const float y = buffer.getSample (c, i);
                        finite = finite && std::isfinite (y);
                        if (c == 0 && pos + i > total / 2)
                            outEnergy += (double) y * y;
                    }
            }
            p->releaseResources();

            EXPECT_TRUE (finite) << rate << " / " << block;
            const double ratioDb = 10.0 * std::log10 ((outEnergy + 1e-20) / inEnergy);
            EXPECT_NEAR (ratioDb, 0.0, 3.0) << rate << " / " << block;
        }
}

TEST (HostedPlugin, StateRoundTrips)
{
    auto a = loadPlugin (48000.0, 512);
    ASSERT_NE (a, nullptr);
    auto* lmfGain = findParameter (*a, "LMF Gain");
    auto* mode = findParameter (*a, "Mode");
    ASSERT_NE (lmfGain, nullptr);
    ASSERT_NE (mode, nullptr);
    lmfGain->setValueNotifyingHost (0.75f);
    mode->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    a->getStateInformation (state);

    auto b = loadPlugin (48000.0, 512);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (findParameter (*b, "LMF Gain")->getValue(), 0.75f, 1e-4f);
    EXPECT_NEAR (findParameter (*b, "Mode")->getValue(), 1.0f, 1e-4f);

    juce::MemoryBlock again;
    b->getStateInformation (again);
    EXPECT_EQ (again, state);
}

namespace
{
void setHostedParameter (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    auto* param = findParameter (p, name);
    ASSERT_NE (param, nullptr) << name;
    param->setValueNotifyingHost (normalised);
}

// Plays `samples` of the generator's signal on both channels and returns channel 0; clears
// `finite` when anything that is not a finite number comes out.
template <typename Generator>
std::vector<float> play (juce::AudioPluginInstance& p, int samples, int block, Generator&& gen, long long& pos,
                         bool& finite)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = gen (pos + i);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        p.processBlock (buffer, midi);
        pos += block;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return out;
}

// Delay of an impulse response from its phase at 1 kHz, where the oversamplers' minimum-phase
// filters and the DC blocker are flat in delay.
double delayAt1kHz (const std::vector<float>& h, double rate)
{
    const auto peak = std::max_element (h.begin(), h.end(), [] (float x, float y) { return std::abs (x) < std::abs (y); })
                      - h.begin();
    const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
    double re = 0.0, im = 0.0;
    for (long n = std::max (0L, (long) peak - 256); n < std::min ((long) h.size(), (long) peak + 256); ++n)
    {
        re += h[(size_t) n] * std::cos (w * (double) (n - peak));
        im -= h[(size_t) n] * std::sin (w * (double) (n - peak));
    }
    return (double) peak - std::atan2 (im, re) / w;
}

// Passes an impulse through until the plug-in has settled on its message thread after the
// preparation, where the latency reaches the host through the plug-in's restart message and engines
// asked for meanwhile come in through a crossfade: two passes in a row give the same delay (within
// `tolerance`) and the same latency, and the latency is the delay. A delay can be steady long before
// the plug-in's message thread has reported it, and meanwhile the host holds the latency of before
// (the preparation's, or one the restart brought before the oversampling was set), so a steady pair
// alone is no sign of a plug-in that has settled.
template <typename Pass>
bool settles (juce::AudioPluginInstance& p, Pass&& delayOfAPass, double tolerance)
{
    double delay = delayOfAPass();
    int latency = p.getLatencySamples();
    return pumpUntil ([&] {
        const double nextDelay = delayOfAPass();
        const int nextLatency = p.getLatencySamples();
        const bool steady = std::abs (nextDelay - delay) <= tolerance && nextLatency == latency;
        delay = nextDelay;
        latency = nextLatency;
        return steady && std::abs (delay - latency) <= tolerance;
    });
}

// Level of the 2nd to 5th harmonics of a 1 kHz tone relative to the tone, over whole periods.
double harmonicsRelative (const std::vector<float>& y, double rate)
{
    const int length = (int) (rate / 10.0); // 100 periods of 1 kHz
    const float* x = y.data() + y.size() - (size_t) length;
    const double fundamental = velkon::test::toneAmplitude (x, length, 1000.0, rate);
    double sum = 0.0;
    for (int h = 2; h <= 5; ++h)
        sum += std::pow (velkon::test::toneAmplitude (x, length, 1000.0 * h, rate), 2.0);
    return std::sqrt (sum) / std::max (fundamental, 1e-12);
}
} // namespace

// Every mode and model at both rate families and every oversampling: finite output, an impulse
// as late as the reported latency, and more harmonics as the drive rises.
TEST (HostedPlugin, EveryModeAndModelPlaysWithItsLatencyAndDrive)
{
    struct Model
    {
        const char* label;
        float mode, hybridModel, v10;
    };
    const Model models[] = { { "Standard", 0.0f, 0.0f, 0.0f },
                             { "Hybrid-", 1.0f, 0.0f, 0.0f },
                             { "Hybrid+", 1.0f, 0.5f, 0.0f },
                             { "Professional", 1.0f, 1.0f, 0.0f },
                             { "v1.0", 1.0f, 0.0f, 1.0f } };
    const int block = 256;
    for (const auto& m : models)
        for (const double rate : { 44100.0, 48000.0 })
            for (int os = 0; os < 3; ++os)
            {
                const auto where = juce::String (m.label) + " " + juce::String (rate) + " x" + juce::String (1 << os);
                auto p = loadPlugin (rate, block);
                ASSERT_NE (p, nullptr);
                setHostedParameter (*p, "Mode", m.mode);
                setHostedParameter (*p, "Hybrid Model", m.hybridModel);
                setHostedParameter (*p, "v1.0 Mode", m.v10);
                setHostedParameter (*p, "Oversample", (float) os / 2.0f);
                setHostedParameter (*p, "Clipper Mode", 0.0f);
                setHostedParameter (*p, "Drive (Mic)", 0.0f);
                p->prepareToPlay (rate, block);

                bool finite = true;
                long long pos = 0;
                const auto silence = [] (long long) { return 0.0f; };
                play (*p, (int) (rate * 0.2), block, silence, pos, finite);

                // The delay of an impulse `offset` samples into a pass of 4096, from the impulse on.
                const auto delayAt = [&] (int offset) {
                    const long long impulseAt = pos + offset;
                    const auto impulse = [impulseAt] (long long i) { return i == impulseAt ? 0.5f : 0.0f; };
                    return delayAt1kHz (play (*p, 4096, block, impulse, pos, finite), rate) - offset;
                };
                ASSERT_TRUE (settles (*p, [&] { return delayAt (0); }, 0.1)) << where;
                // Each pass puts the impulse at another phase of the rate bridge and the oversamplers.
                for (const int offset : { 0, 1, 2, 3, 64, 129, 250 })
                {
                    ASSERT_TRUE (drainPostedCalls());
                    EXPECT_NEAR (delayAt (offset), p->getLatencySamples(), 0.1) << where << ", impulse at " << offset;
                }

                const auto tone = [rate] (long long i) {
                    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / rate);
                };
                const double clean = harmonicsRelative (play (*p, (int) (rate * 0.3), block, tone, pos, finite), rate);
                setHostedParameter (*p, "Drive (Mic)", 1.0f);
                const double driven = harmonicsRelative (play (*p, (int) (rate * 0.5), block, tone, pos, finite), rate);

                // Bypassed, the input is delayed by the same latency, so toggling never shifts a track.
                setHostedParameter (*p, "Bypass", 1.0f);
                play (*p, 4 * block, block, silence, pos, finite);
                const long long bypassImpulseAt = pos + 10;
                const auto dry = play (
                    *p, 2 * block, block, [bypassImpulseAt] (long long i) { return i == bypassImpulseAt ? 0.5f : 0.0f; },
                    pos, finite);
                EXPECT_EQ (std::max_element (dry.begin(), dry.end()) - dry.begin() - 10, p->getLatencySamples()) << where;
                p->releaseResources();

                EXPECT_TRUE (finite) << where;
                EXPECT_GT (driven, 2.0 * clean + 1e-3) << where << ": " << clean << " -> " << driven;
            }
}

namespace
{

juce::MemoryBlock wrapPluginState (const juce::XmlElement& state)
{
    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (state, inner);
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (inner.toBase64Encoding());
    juce::MemoryBlock outer;
    juce::AudioProcessor::copyXmlToBinary (wrapper, outer);
    return outer;
}

void setParamValue (juce::XmlElement& state, const juce::String& id, double value)
{
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            child->setAttribute ("value", juce::var ((double) (float) value).toString());
}
} // namespace

TEST (HostedPlugin, FullStateRoundTripsByteForByte)
{
    auto a = loadPlugin (48000.0, 512);
    ASSERT_NE (a, nullptr);
    juce::MemoryBlock defaults;
    a->getStateInformation (defaults);
    auto state = pluginStateXml (defaults);
    ASSERT_NE (state, nullptr);
    ASSERT_NE (state->getChildByName ("abSlotA"), nullptr);
    ASSERT_EQ (state->getChildByName ("abSlotB"), nullptr);

    // A session on slot B with every stored field away from its default.
    for (const auto& [key, value] : { std::pair { "uiScalePercent", "150" }, std::pair { "uiEqCurveExpanded", "1" },
                                      std::pair { "uiEqKnobVisible", "0" }, std::pair { "uiLanguageJa", "1" },
                                      std::pair { "uiHelpMode", "1" }, std::pair { "uiPeakMode", "1" },
                                      std::pair { "uiFftEnabled", "0" }, std::pair { "uiFftSize", "2" },
                                      std::pair { "uiOctCorr", "0" }, std::pair { "uiDbScale", "6" },
                                      std::pair { "uiFftViewCycle", "2" }, std::pair { "editWhileBypassed", "1" },
                                      std::pair { "refCalInDb", "-3.5" }, std::pair { "muteFlags", "107941" },
                                      std::pair { "abPresetNameA", "Warm" }, std::pair { "abPresetNameB", "Bright" } })
        state->setAttribute (key, value);

    auto* slotA = state->getChildByName ("abSlotA")->getChildElement (0);
    setParamValue (*slotA, "lmfGain", -2.0);
    setParamValue (*state, "presetAB", 1.0);
    setParamValue (*state, "lmfGain", 4.5);
    setParamValue (*state, "hfStep", 10000.0);
    auto* slotB = state->createNewChildElement ("abSlotB");
    slotB->addChildElement (new juce::XmlElement (*state));
    slotB->getChildElement (0)->deleteAllChildElementsWithTagName ("abSlotA");
    slotB->getChildElement (0)->deleteAllChildElementsWithTagName ("abSlotB");
    while (slotB->getChildElement (0)->getNumAttributes() > 0)
        slotB->getChildElement (0)->removeAttribute (slotB->getChildElement (0)->getAttributeName (0));
    const auto expected = state->toString();

    auto b = loadPlugin (48000.0, 512);
    ASSERT_NE (b, nullptr);
    const auto block = wrapPluginState (*state);
    b->setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock fromB;
    b->getStateInformation (fromB);
    ASSERT_NE (pluginStateXml (fromB), nullptr);
    EXPECT_EQ (pluginStateXml (fromB)->toString(), expected);

    auto c = loadPlugin (48000.0, 512);
    ASSERT_NE (c, nullptr);
    c->setStateInformation (fromB.getData(), (int) fromB.getSize());
    juce::MemoryBlock fromC;
    c->getStateInformation (fromC);
    EXPECT_EQ (fromC, fromB);
}

// Bypassing or not, in single or double precision, an impulse comes out exactly as late as the
// latency the host compensates for, so toggling never shifts a track.
TEST (HostedPlugin, ImpulseDelayEqualsReportedLatencyInEveryState)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const bool doublePrecision : { false, true })
            for (const bool bypass : { false, true })
            {
                auto p = loadPlugin (rate, 256);
                ASSERT_NE (p, nullptr);
                if (doublePrecision)
                    p->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
                auto* bypassParam = findParameter (*p, "Bypass");
                ASSERT_NE (bypassParam, nullptr);
                bypassParam->setValueNotifyingHost (bypass ? 1.0f : 0.0f);
                p->prepareToPlay (rate, 256);

                juce::AudioBuffer<float> f (2, 256);
                juce::AudioBuffer<double> d (2, 256);
                juce::MidiBuffer midi;
                std::vector<double> out;
                // 40 blocks of silence, then an impulse `offset` samples into the next of 8 blocks: the
                // delay of the output's peak, and how loud the peak is.
                double peakLevel = 0.0;
                const auto delayAt = [&] (int offset) {
                    out.clear();
                    for (int k = 0; k < 48; ++k)
                    {
                        f.clear();
                        if (k == 40)
                            f.setSample (0, offset, 0.5f);
                        if (doublePrecision)
                        {
                            d.makeCopyOf (f);
                            p->processBlock (d, midi);
                            if (k >= 40)
                                out.insert (out.end(), d.getReadPointer (0), d.getReadPointer (0) + 256);
                        }
                        else
                        {
                            p->processBlock (f, midi);
                            if (k >= 40)
                                out.insert (out.end(), f.getReadPointer (0), f.getReadPointer (0) + 256);
                        }
                    }
                    const auto peak = std::max_element (out.begin(), out.end(),
                                                        [] (double a, double b) { return std::abs (a) < std::abs (b); });
                    peakLevel = std::abs (*peak);
                    return (int) (peak - out.begin()) - offset;
                };
                const auto where = juce::String (rate) + (doublePrecision ? " double" : " float")
                                   + (bypass ? " bypassed" : "");
                ASSERT_TRUE (settles (*p, [&] { return delayAt (100); }, 0.0)) << where;
                for (const int offset : { 0, 1, 100, 255 })
                {
                    ASSERT_TRUE (drainPostedCalls());
                    EXPECT_EQ (delayAt (offset), p->getLatencySamples()) << where << ", impulse at " << offset;
                    EXPECT_GT (peakLevel, 0.25) << where << ", impulse at " << offset;
                }
                p->releaseResources();
            }
}
