/*
 * Stores the text under the component's address, replacing an earlier entry; an unknown key leaves
 * that entry as is.
 */
#include "HelpTargets.h"

#include "../controls/HelpTexts.h"

namespace velkon
{

void registerHelpText (HelpTargetMap& targets, juce::Component& component, const char* key)
{
    const auto& table = HelpTexts::get();
    const auto it = table.find (key);
    if (it != table.end())
        targets[&component] = it->second;
}

} // namespace velkon
