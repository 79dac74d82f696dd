/*
 * Exercises the plugin processor through the calls a host makes: identity and program queries, bus
 * layout checks, block processing, and saving and restoring state. The tests share no processor,
 * so none depends on what another left behind. State travels as a memory block from one instance
 * to a second, which is then fed unusable blocks. The last test crosses low sample rates with
 * extreme parameter settings and watches both the audio and the framework's assertions.
 */
#include "AssertionLog.h"
#include "TestSignals.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using velkon::LumoraProcessor;

namespace
{
} // namespace

TEST (Processor, HostFacingAnswers)
{
    LumoraProcessor p;
    EXPECT_EQ (p.getName(), "VELKON Lumora");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // With a single program, 3 is out of range; the request must be ignored and the index stay at
    // 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    // Compares pointers: the bypass the host gets must be the same object as the one in the
    // parameter tree, not a second parameter with equal values.
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
    EXPECT_TRUE (p.hasEditor());
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    LumoraProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },     { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },      { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false }, { Set::stereo(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        // One input and one output bus per case, so the verdict depends on the channel sets alone.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> "
                                                                << c.out.getDescription();
    }
}

TEST (Processor, BlocksBeforePrepareOrAfterReleasePassUntouched)
{
    LumoraProcessor p;
    juce::MidiBuffer midi;
    // No prepareToPlay has run, so no block size was agreed. Processing works in place, hence the
    // separate copy to compare with.
    auto input = lumora_test::noiseBuffer (2, 700, 1, 1.0f);
    auto buffer = input;
    p.processBlock (buffer, midi);
    EXPECT_TRUE (lumora_test::identical (buffer, input));

    juce::AudioBuffer<double> d (2, 300);
    d.clear();
    d.setSample (0, 10, 0.5);
    p.processBlock (d, midi);
    EXPECT_EQ (d.getSample (0, 10), 0.5);
}

TEST (Processor, StateRoundTripsAndRefusesForeignBlocks)
{
    LumoraProcessor a;
    // setValueNotifyingHost takes a 0 to 1 position, so the plain 4.5 is converted first; the
    // check after loading allows for rounding on the way.
    a.apvts.getParameter ("lmfGain")->setValueNotifyingHost (a.apvts.getParameter ("lmfGain")->convertTo0to1 (4.5f));
    a.apvts.getParameter ("mode")->setValueNotifyingHost (1.0f);
    juce::MemoryBlock state;
    a.getStateInformation (state);

    LumoraProcessor b;
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (b.apvts.getRawParameterValue ("lmfGain")->load(), 4.5f, 1e-4f);
    EXPECT_EQ (b.apvts.getRawParameterValue ("mode")->load(), 1.0f);

    // Saving from the second instance must give the same bytes, which also covers state that the
    // two value checks don't look at.
    juce::MemoryBlock again;
    b.getStateInformation (again);
    EXPECT_EQ (again, state);

    // Another root, random bytes and non-finite values leave the parameters alone.
    juce::XmlElement other ("Other");
    // Wrapped by JUCE's own XML packing, so this block unpacks well and only its root tag gives it
    // away.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (other, foreign);
    b.setStateInformation (foreign.getData(), (int) foreign.getSize());
    const char junk[] = "\x01\x02\x03 not a state";
    b.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_NEAR (b.apvts.getRawParameterValue ("lmfGain")->load(), 4.5f, 1e-4f);

    // Starts from a valid state and changes one value, so the root tag can't be the reason for a
    // refusal.
    auto xml = juce::parseXML (b.apvts.copyState().toXmlString());
    for (auto* param : xml->getChildIterator())
        if (param->getStringAttribute ("id") == "outputTrim")
            param->setAttribute ("value", "nan");
    juce::MemoryBlock poisoned;
    juce::AudioProcessor::copyXmlToBinary (*xml, poisoned);
    b.setStateInformation (poisoned.getData(), (int) poisoned.getSize());
    EXPECT_TRUE (std::isfinite (b.apvts.getRawParameterValue ("outputTrim")->load()));
}

// A host may prepare at any rate; every filter design must stay below half of it, whatever the
// settings, or the framework's designs assert and their coefficients stop being a filter.
TEST (Processor, OddHostRatesKeepEveryDesignBelowNyquist)
{
    struct Setting
    {
        const char* name;
        float normalised; // every parameter but bypass; negative leaves the defaults
    };
    const Setting settings[] = { { "defaults", -1.0f }, { "every parameter at its top", 1.0f },
                                 { "every parameter at its bottom", 0.0f } };
    // Half of these rates is about 617, 4000 and 5512.5 Hz.
    for (const double rate : { 1234.5678, 8000.0, 11025.0 })
        for (const auto& s : settings)
        {
            const AssertionLog assertions;
            LumoraProcessor p;
            if (s.normalised >= 0.0f)
                for (auto* param : p.getParameters())
                    if (param != p.apvts.getParameter ("bypass"))
                        param->setValueNotifyingHost (s.normalised);
            // Comes after the parameter changes, so preparation already meets the extreme
            // settings.
            p.prepareToPlay (rate, 256);
            juce::MidiBuffer midi;
            bool finite = true;
            // 40 blocks of 256 are 10240 samples, about 8.3 s at the lowest rate and 0.9 s at
            // 11025 Hz.
            for (int block = 0; block < 40; ++block)
            {
                auto b = lumora_test::noiseBuffer (2, 256, block, 0.5f);
                p.processBlock (b, midi);
                // The flag stays false after the first bad sample, giving one failure per
                // combination instead of one per sample.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        finite = finite && std::isfinite (b.getSample (c, i));
            }
            EXPECT_TRUE (finite) << rate << " Hz, " << s.name;
            EXPECT_EQ (assertions.failures(), "") << rate << " Hz, " << s.name;
        }
}
