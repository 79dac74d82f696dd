#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace velkon
{
// The contents of a regular file of at most `maxBytes`, or nothing. Anything else at the path (a
// named pipe, a device, a folder) is refused without waiting on it.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes);
} // namespace velkon
