#include "TrimMeterRow.h"

#include "../../processor/PluginProcessor.h"

namespace velkon
{

TrimMeterRow::TrimMeterRow (LumoraProcessor& p) : processor (p)
{
}

TrimMeterRow::~TrimMeterRow() = default;

void TrimMeterRow::setMeterMode (bool peak)
{
    peakMode = peak;
    updateMeters();
    updateNumberLabels();
}

void TrimMeterRow::updateMeters()
{
    const LumoraProcessor::MeterPair* pairs[2] { &processor.inputMeter, &processor.outputMeter };
    for (int side = 0; side < 2; ++side)
        for (int ch = 0; ch < 2; ++ch)
            levels[side][ch] = peakMode ? pairs[side]->peakDb[ch].load (std::memory_order_relaxed)
                                        : pairs[side]->rmsDb[ch].load (std::memory_order_relaxed);
}

void TrimMeterRow::updateNumberLabels()
{
}

void TrimMeterRow::registerHelpTargets (HelpTargetMap&)
{
}

} // namespace velkon
