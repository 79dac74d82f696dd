#pragma once

// The built bundle loaded the way a host loads it, through JUCE's own VST3 hosting, and its editor
// shown in a top-level window of the host's. The test executables and the editor monkey share these.
#include <juce_audio_processors/juce_audio_processors.h>

#include "MessagePump.h"
#include "XServerView.h"

#include <memory>

inline std::unique_ptr<juce::AudioPluginInstance> loadHostedPlugin (double rate, int block, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    const juce::File bundle (juce::File (LUMORA_BUNDLE_PATH).getFullPathName());
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in in " + bundle.getFullPathName();
        return nullptr;
    }
    return format.createInstanceFromDescription (*types[0], rate, block, error);
}

// The hosted plug-in's parameter of that name, or null.
inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

// The plug-in's own state block, which travels base64-encoded in the hosting wrapper's "IComponent"
// element; null when the block holds none.
inline std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& outer)
{
    auto wrapper = juce::AudioProcessor::getXmlFromBinary (outer.getData(), (int) outer.getSize());
    if (wrapper == nullptr || wrapper->getChildByName ("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock inner;
    inner.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
}

// The plug-in's editor in a borderless window at the given screen position, at a content scale the
// host gives the plug-in's view as a host on a scaled desktop does (the window's pixels are the
// editor's times the scale). JUCE's X embedding
// answers each configure event of the plug-in's window with a call posted to the message thread that
// holds a raw pointer to itself: closing waits for each step to take effect in the X server (its map
// state, then a round trip) and runs the calls posted by then before the next step, and before the
// window goes.
class HostedEditorWindow
{
public:
    HostedEditorWindow (juce::AudioPluginInstance& plugin, juce::Point<int> topLeft, float contentScale = 1.0f)
        : editor (plugin.createEditor())
    {
        if (editor == nullptr)
            return;
        if (contentScale != 1.0f)
            editor->setScaleFactor (contentScale);
        window = std::make_unique<juce::DocumentWindow> ("VELKON Lumora", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (topLeft);
        window->setVisible (true);
    }

    ~HostedEditorWindow() { close(); }

    // False when a step hung.
    bool close()
    {
        if (window == nullptr)
            return true;
        XServerView server;
        bool settled = pumpUntil ([&] { return server.isViewable (*window); }) && drainPostedCalls();
        window->setVisible (false);
        settled = pumpUntil ([&] { return ! server.isViewable (*window); }) && drainPostedCalls() && settled;
        window->clearContentComponent();
        settled = server.sync() && drainPostedCalls() && settled;
        window.reset();
        editor.reset();
        return drainPostedCalls() && settled;
    }

    // Waits until the X server shows the window; false if that hung.
    bool waitUntilShown()
    {
        XServerView server;
        return window != nullptr && pumpUntil ([&] { return server.isViewable (*window); }) && drainPostedCalls();
    }

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
    juce::DocumentWindow& getWindow() const { return *window; }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;

    JUCE_DECLARE_NON_COPYABLE (HostedEditorWindow)
};
