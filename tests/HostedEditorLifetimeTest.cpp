// A host closing a project right after its editor closed (run under Xvfb): twenty times an
// instance of the built bundle is loaded, its editor opened in a window and resized to 200 %,
// closed, and the instance destroyed at once. JUCE inside the plug-in then shuts down while the
// editor's workers may have work queued or in progress, and starts again with the next instance:
// nothing may reach a message queue that is gone, and no worker may outlive what it uses.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "HostedEditorSupport.h"

TEST (HostedEditorLifetime, InstanceDestroyedRightAfterItsEditorClosed)
{
    for (int round = 0; round < 20; ++round)
    {
        juce::String error;
        auto plugin = loadHostedPlugin (48000.0, 256, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->enableAllBuses();
        plugin->prepareToPlay (48000.0, 256);
        {
            HostedEditorWindow hosted (*plugin, { 0, 0 });
            auto* editor = hosted.getEditor();
            ASSERT_NE (editor, nullptr) << round;
            editor->setSize (2200, 1588);
            EXPECT_EQ (editor->getWidth(), 2200) << round;
            EXPECT_TRUE (hosted.close()) << round;
        }
        plugin->releaseResources();
        plugin.reset();
    }
    EXPECT_TRUE (drainPostedCalls());
}
