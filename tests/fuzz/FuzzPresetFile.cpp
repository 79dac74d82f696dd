// A preset file, read as an ordinary preset or as the User Default (the first byte's low bit): one
// that loads must save to a file that loads again to the same parameters.
#include "FuzzSupport.h"
#include "processor/PluginProcessor.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    lumora_fuzz::startOnce();
    static auto* processor = new velkon::LumoraProcessor();
    static const auto folder = velkon::LumoraProcessor::getUserPresetDirectory();

    folder.createDirectory();
    const auto file = folder.getChildFile ("fuzzed.qfpd");
    // Written in place, so that empty data makes an empty file (replacing with it would delete it).
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        lumora_fuzz::require (out.openedOk() && (size == 0 || out.write (data, size)), "the input is written");
    }
    const bool userDefault = size > 0 && (data[0] & 1) != 0;
    if (! processor->loadPresetFromPath (file, userDefault, false))
        return 0;
    lumora_fuzz::pumpMessages();

    const auto loaded = processor->apvts.copyState().toXmlString();
    const auto saved = userDefault ? folder.getChildFile ("User Default.qfpd") : folder.getChildFile ("saved.qfpd");
    if (userDefault)
        lumora_fuzz::require (processor->saveUserDefault (false), "the User Default saves");
    else
        lumora_fuzz::require (processor->apvts.copyState().createXml()->writeTo (saved), "the preset saves");
    lumora_fuzz::require (processor->loadPresetFromPath (saved, userDefault, false), "a saved preset loads");
    lumora_fuzz::require (processor->apvts.copyState().toXmlString() == loaded, "and gives the same parameters");
    lumora_fuzz::pumpMessages();
    return 0;
}
