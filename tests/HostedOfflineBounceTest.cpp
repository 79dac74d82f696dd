// A host bouncing offline (run under Xvfb): the built bundle renders 64-sample blocks on a thread of
// the host's as fast as it can, not in real time, with its editor open in a window, while the host's
// own interface moves the A/B slot back and forth on the message thread. JUCE's hosting hands each
// move to the plug-in's edit controller at once on the message thread and to its processor with the
// next block; the plug-in switches in the work it does before an offline block. The bounce must end,
// its output finite. It runs in a process of its own: a hang is killed at the deadline.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "HostedEditorSupport.h"
#include "ProcessScenario.h"

#include <atomic>
#include <cmath>
#include <thread>

LUMORA_SCENARIO_IN_OWN_PROCESS (HostedOfflineBounce, SlotMovedByTheHostWhileTheEditorIsOpen)
{
    constexpr int block = 64, moves = 600;
    juce::String error;
    auto plugin = loadHostedPlugin (48000.0, block, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (48000.0, block);
    auto* slot = findParameter (*plugin, "Preset A/B");
    auto* drive = findParameter (*plugin, "Drive (Mic)");
    ASSERT_NE (slot, nullptr);
    ASSERT_NE (drive, nullptr);

    // Slot B holds a sound of its own, so that every move replaces the live parameters. The host
    // hands each value to the processor with the next block: one block follows each. (Which slot
    // the bounce ends in, and what each holds, is not asserted: JUCE's wrapper also applies the
    // host's late echo of a value the processor reported, which may land after the next move.)
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (const auto& [parameter, value] : { std::pair { slot, 1.0f }, { drive, 0.8f }, { slot, 0.0f } })
    {
        parameter->setValueNotifyingHost (value);
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }

    HostedEditorWindow hosted (*plugin, { 0, 0 });
    ASSERT_NE (hosted.getEditor(), nullptr);
    ASSERT_TRUE (hosted.waitUntilShown());

    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread render ([&] {
        for (int n = 0; ! stop.load(); ++n)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) (n * block + i)));
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite.store (false);
            blocks.fetch_add (1);
        }
    });

    // Each move goes on once a block has ended after it: the render thread is then working on the
    // move, or about to, as the next one reaches the edit controller.
    for (int move = 1; move <= moves; ++move)
    {
        slot->setValueNotifyingHost (move % 2 == 1 ? 1.0f : 0.0f);
        const int from = blocks.load();
        ASSERT_TRUE (pumpUntil ([&] { return blocks.load() > from; })) << "move " << move;
    }
    // Two more blocks: the last move has reached the processor.
    const int from = blocks.load();
    ASSERT_TRUE (pumpUntil ([&] { return blocks.load() >= from + 2; }));
    stop.store (true);
    render.join();

    EXPECT_TRUE (finite.load());
    EXPECT_TRUE (hosted.close());
    plugin->releaseResources();
}
