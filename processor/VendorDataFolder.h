#pragma once

#include <juce_core/juce_core.h>

namespace velkon
{
// "Quillfen" in the user's application-data folder, where presets, logs and the update cache live;
// File() when HOME is set but empty or relative, which would put that folder under the filesystem
// root or the host's working folder. The first refusal in a process is written to the log.
juce::File vendorDataFolder();
} // namespace velkon
