// Opening the editor in a process, as a host does: the time from createEditor to the first painted
// frame, the first and the second time, and the resident size of the process before and after
// opening the editor, then after opening a second instance's editor; and the time from a host's
// resize to twice the size to the first frame painted at it. Prints the figures.

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

struct Opened
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double milliseconds = 0.0;
};

void paintFrame (juce::Component& editor)
{
    juce::Image frame (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (frame);
    editor.paintEntireComponent (g, true);
}

// createEditor and the first frame of the whole window.
Opened open (velkon::LumoraProcessor& processor)
{
    Opened o;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    o.editor.reset (processor.createEditorIfNeeded());
    paintFrame (*o.editor);
    o.milliseconds = juce::Time::getMillisecondCounterHiRes() - start;
    return o;
}

// A host's resize to twice the size and the first frame at it.
// Out of line, so that callgrind can collect it alone (--toggle-collect).
__attribute__ ((noinline)) double resizeToDouble (juce::Component& editor)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.setSize (2 * editor.getWidth(), 2 * editor.getHeight());
    paintFrame (editor);
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void close (velkon::LumoraProcessor& processor, Opened& o)
{
    processor.editorBeingDeleted (o.editor.get());
    o.editor.reset();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto first = std::make_unique<velkon::LumoraProcessor>();
    auto second = std::make_unique<velkon::LumoraProcessor>();
    first->prepareToPlay (48000.0, 512);
    second->prepareToPlay (48000.0, 512);

    const double before = residentMegabytes();
    auto a = open (*first);
    const double afterFirst = residentMegabytes();
    auto b = open (*second);
    const double afterSecond = residentMegabytes();

    close (*second, b);
    close (*first, a);
    auto again = open (*first);
    const double resized = resizeToDouble (*again.editor);
    close (*first, again);

    std::cout << "open, first time in the process: " << a.milliseconds << " ms\n"
              << "open, second instance: " << b.milliseconds << " ms\n"
              << "open again after closing: " << again.milliseconds << " ms\n"
              << "resized to 200 %, first frame: " << resized << " ms\n"
              << "resident size: " << before << " MB before, +" << (afterFirst - before)
              << " MB with the first editor, +" << (afterSecond - afterFirst) << " MB with a second\n";
    return 0;
}
