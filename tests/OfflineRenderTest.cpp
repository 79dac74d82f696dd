#include "ProcessorTestUtils.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumora_test;

namespace
{
constexpr int block = 256;
constexpr int numBlocks = 80;
constexpr int changeBlock = 40;

struct Change
{
    const char* id;
    float value;
};

struct Render
{
    std::vector<float> out;
    int engineSizeAfter = -1;
};

// An offline bounce: the host's render thread sets the automated parameter right before the block
// it belongs to, as a VST3 host does, and no message loop runs meanwhile. With `onMessageThread` the
// bounce runs on the message thread itself, as a host that renders there and changes parameters
// between blocks does.
Render renderOffline (const std::vector<Change>& atChangeBlock, bool onMessageThread = false)
{
    LumoraProcessor p;
    for (const auto& [id, value] : { std::pair { "mode", 1.0f }, { "driveMic", 60.0f }, { "lmfFreq", 1000.0f },
                                    { "lmfGain", 6.0f } })
        setParam (p, id, value);
    p.setNonRealtime (true);
    p.prepareToPlay (48000.0, block);

    Render r;
    const auto bounce = [&]
    {
        const auto input = noiseBuffer (2, numBlocks * block, 11, 0.2f);
        juce::MidiBuffer midi;
        for (int k = 0; k < numBlocks; ++k)
        {
            if (k == changeBlock)
                for (const auto& c : atChangeBlock)
                    setParam (p, c.id, c.value);
            juce::AudioBuffer<float> b (2, block);
            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, 0, input, c, k * block, block);
            p.processBlock (b, midi);
            r.out.insert (r.out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
        }
    };
    if (onMessageThread)
    {
        bounce();
    }
    else
    {
        std::thread render (bounce);
        render.join();
    }
    r.engineSizeAfter = p.gpuLogStats.engineSizeRun.load();
    return r;
}
} // namespace

TEST (OfflineRender, AutomationLandsInItsBlockAndRendersAlikeEveryTime)
{
    const auto untouched = renderOffline ({});
    ASSERT_EQ (untouched.engineSizeAfter, 0);

    struct Case
    {
        const char* name;
        std::vector<Change> changes;
        bool onMessageThread = false;
    };
    // From the message thread the new model's engines are loaded off it, and the block waits for them.
    const Case cases[] = { { "LMF gain step", { { "lmfGain", 12.0f } } },
                           { "EQ In off", { { "eqOn", 0.0f } } },
                           { "Hybrid+", { { "hybridMode", 1.0f } } },
                           { "Hybrid+ from the message thread", { { "hybridMode", 1.0f } }, true } };
    for (const auto& c : cases)
    {
        const auto first = renderOffline (c.changes, c.onMessageThread);
        const auto second = renderOffline (c.changes, c.onMessageThread);
        EXPECT_EQ (first.out, second.out) << c.name;

        const auto start = untouched.out.begin() + changeBlock * block;
        EXPECT_TRUE (std::equal (untouched.out.begin(), start, first.out.begin())) << c.name;
        EXPECT_FALSE (std::equal (start, start + block, first.out.begin() + changeBlock * block)) << c.name;
    }

    // The switch to Hybrid+ renders with the big model, loaded before the block that needs it.
    EXPECT_EQ (renderOffline ({ { "hybridMode", 1.0f } }).engineSizeAfter, 1);
    EXPECT_EQ (renderOffline ({ { "hybridMode", 1.0f } }, true).engineSizeAfter, 1);
}
