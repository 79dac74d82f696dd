#pragma once

#include <atomic>

namespace qfui
{

// Interface preferences shared by every instance in the host process, so that a newly opened
// instance starts with the settings last used in this session. Zero (not valid) until the first
// capture; `valid` is stored last and read first.
struct SessionUi
{
    std::atomic<bool> valid { false };
    std::atomic<int> scalePercent { 0 };
    std::atomic<bool> eqCurveExpanded { false };
    std::atomic<bool> eqKnobVisible { false };
    std::atomic<bool> languageJa { false };
    std::atomic<bool> helpMode { false };
    std::atomic<bool> peakMode { false };
    std::atomic<bool> fftEnabled { false };
    std::atomic<int> fftSize { 0 };
    std::atomic<int> octCorr { 0 };
    std::atomic<int> dbScale { 0 };
    std::atomic<int> fftViewCycle { 0 };
};

extern SessionUi sessionUi;

} // namespace qfui
