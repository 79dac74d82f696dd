// A state block from the host: whatever loads must save to a block that loads again and saves the same.
#include "FuzzSupport.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetState.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    lumora_fuzz::startOnce();
    static auto* processor = new velkon::LumoraProcessor();

    processor->setStateInformation (data, (int) size);
    lumora_fuzz::pumpMessages();

    juce::MemoryBlock first, second;
    processor->getStateInformation (first);
    lumora_fuzz::require (velkon::readUntrustedStateBlock (first.getData(), (int) first.getSize()) != nullptr,
                          "a saved state reads back");
    processor->setStateInformation (first.getData(), (int) first.getSize());
    lumora_fuzz::pumpMessages();
    processor->getStateInformation (second);
    lumora_fuzz::require (first == second, "save, load and save again agree");
    return 0;
}
