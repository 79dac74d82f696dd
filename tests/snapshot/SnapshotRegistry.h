#pragma once

#include "processor/PluginProcessor.h"
#include "ui/controls/CustomLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// The snapshot program renders any registered control, or the whole editor, to a PNG without a
// display. Each entry is one control in one state ("button.vintage.on", "knob.big.p050", ...) or
// one editor state; it is registered with a name, its size in design units and a factory.
namespace velkon::snapshot
{

struct Options
{
    float scale = 1.0f;                          // window width / 1100 (1.5 = 150 %)
    juce::Point<int> size;                       // design size; 0 x 0 = the entry's own
    juce::String layout;                         // editor layout: "hidden", "curve" or "compact"
    bool japanese = false;
    bool help = false;                           // help overlay shown
    std::map<juce::String, float> parameters;    // parameter ID -> real value
};

// What a factory gets: the options, the look-and-feel at the options' scale, and a processor
// created on first use with the options' parameter values.
class Stage
{
public:
    explicit Stage (Options);
    ~Stage();

    const Options& options() const { return opts; }
    float scale() const { return opts.scale; }
    // A design length in pixels at the stage's scale (halves to even, like the editor's grid).
    int px (float designLength) const;

    CustomLookAndFeel& lookAndFeel() { return *lookAndFeelPtr; }
    std::shared_ptr<CustomLookAndFeel> sharedLookAndFeel() { return lookAndFeelPtr; }
    LumoraProcessor& processor();

private:
    Options opts;
    std::shared_ptr<CustomLookAndFeel> lookAndFeelPtr;
    std::unique_ptr<LumoraProcessor> processorPtr;
};

struct Entry
{
    using Factory = std::function<std::unique_ptr<juce::Component> (Stage&)>;

    juce::String name;
    juce::Point<int> designSize;   // at 100 %; ignored for windows
    Factory create;
    // The component is a window (the editor): it is rendered as the top-level component at the
    // size it gives itself, and the gallery adds 150 %.
    bool isWindow = false;
};

class Registry
{
public:
    void add (juce::String name, juce::Point<int> designSize, Entry::Factory create);
    void addWindow (juce::String name, Entry::Factory create);

    const Entry* find (const juce::String& name) const;
    const std::vector<Entry>& entries() const { return all; }

private:
    std::vector<Entry> all;
};

// Every entry the program knows (SnapshotEntries.cpp).
const Registry& registry();

// The entry rendered at the options' scale: a control at round(design size x scale) inside a
// top-level stage 1100 x scale wide (the width the controls take their scale from), a window at
// its own size. An empty image when the stage refuses the options (unknown parameter).
juce::Image render (const Entry& entry, const Options& options, juce::String& error);

} // namespace velkon::snapshot
