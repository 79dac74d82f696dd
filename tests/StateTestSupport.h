/*
 * Helpers that let a test drive a processor in plain parameter units, take its saved state apart
 * and watch what it would ask the user. State goes out through stateXml, can be edited on an entry
 * found with findParam, and comes back through restore, so it passes through the same binary form
 * that a host stores. The mute helpers pack the flags into one integer, and Boxes stands in for
 * the dialogs once attached.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace statetest
{
using velkon::LumoraProcessor;

// Each test starts without preset files: a new instance then writes and loads the defaults.
class CleanPresetFolder : public ::testing::Test
{
protected:
    void SetUp() override { LumoraProcessor::getUserPresetDirectory().deleteRecursively(); }
    void TearDown() override { LumoraProcessor::getUserPresetDirectory().deleteRecursively(); }
};

inline void setParam (LumoraProcessor& p, const char* id, float value)
{
    // The parameter takes positions from 0 to 1, so the plain value is converted first. The ID
    // must name an existing parameter.
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float param (LumoraProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline juce::MemoryBlock saveBlock (LumoraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> stateXml (LumoraProcessor& p)
{
    const auto block = saveBlock (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline void restore (LumoraProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The result points into root, which keeps ownership, and is null when no entry has the ID.
inline juce::XmlElement* findParam (juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}

inline int muteMask (const LumoraProcessor& p)
{
    int mask = 0;
    // A flag's bit comes from the table, not from its index: an entry of 3 adds 8 to the mask.
    for (int i = 0; i < LumoraProcessor::numMuteFlags; ++i)
        if (p.muteFlags[i].load())
            mask |= 1 << LumoraProcessor::kMuteFlagBits[i];
    return mask;
}

inline void setMuteMask (LumoraProcessor& p, int mask)
{
    for (int i = 0; i < LumoraProcessor::numMuteFlags; ++i)
        p.muteFlags[i].store (((mask >> LumoraProcessor::kMuteFlagBits[i]) & 1) != 0);
}

// Collects the message boxes an instance would show.
struct Boxes
{
    std::vector<juce::String> warnings;
    std::vector<juce::String> questions;
    bool answer = false;

    // Both callbacks keep a pointer to this object, so it must stay in place while the processor
    // can call them. The question is answered at once, inside the call.
    void attach (LumoraProcessor& p)
    {
        p.showWarningBox = [this] (const juce::String& title, const juce::String& message)
        {
            EXPECT_EQ (title, "VELKON Lumora");
            warnings.push_back (message);
        };
        p.askToConfirm = [this] (const juce::String& title, const juce::String& message, const juce::String&,
                                 const juce::String&, std::function<void (bool)> onResult)
        {
            EXPECT_EQ (title, "VELKON Lumora");
            questions.push_back (message);
            onResult (answer);
        };
    }
};

} // namespace statetest
