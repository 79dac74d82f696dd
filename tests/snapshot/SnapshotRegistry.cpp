/*
 * Keeps a list of named factories and turns one of them into an image. Registration only stores
 * the factory; render() builds a Stage, writes the requested parameter values into its processor
 * and only then calls the factory, so a control is constructed against those values. A plain
 * control is then put in an undisplayed parent whose width carries the scale, while a window entry
 * is captured at the size it gave itself.
 */
#include "SnapshotRegistry.h"

#include "ui/controls/PanelHelpers.h"

namespace velkon::snapshot
{

Stage::Stage (Options options)
    : opts (std::move (options)), lookAndFeelPtr (std::make_shared<CustomLookAndFeel>())
{
    // Only the look-and-feel's scale is clamped; px() uses opts.scale as given. At 3.0 the
    // look-and-feel works at 2.0 while lengths still triple.
    lookAndFeelPtr->uiScale = juce::jlimit (0.75f, 2.0f, opts.scale);
}

Stage::~Stage() = default;

int Stage::px (float designLength) const
{
    return roundHalfEven ((double) designLength * opts.scale);
}

LumoraProcessor& Stage::processor()
{
    if (processorPtr == nullptr)
        processorPtr = std::make_unique<LumoraProcessor>();
    return *processorPtr;
}

//==============================================================================
void Registry::add (juce::String name, juce::Point<int> designSize, Entry::Factory create)
{
    jassert (find (name) == nullptr);
    all.push_back ({ std::move (name), designSize, std::move (create), false });
}

void Registry::addWindow (juce::String name, Entry::Factory create)
{
    jassert (find (name) == nullptr);
    all.push_back ({ std::move (name), {}, std::move (create), true });
}

// The result points into the vector, so a later add() can invalidate it.
const Entry* Registry::find (const juce::String& name) const
{
    for (const auto& entry : all)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

//==============================================================================
namespace
{
// Stands in for the editor window: controls read their scale from the top-level width.
class StageWindow : public juce::Component
{
};

bool applyParameters (Stage& stage, juce::String& error)
{
    if (stage.options().parameters.empty())
        return true;

    auto& tree = stage.processor().apvts;
    for (const auto& [id, value] : stage.options().parameters)
    {
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr)
        {
            error = "unknown parameter " + id;
            return false;
        }
        // The host-facing setter takes 0..1, while the options carry real values.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    return true;
}
} // namespace

juce::Image render (const Entry& entry, const Options& options, juce::String& error)
{
    Stage stage (options);
    if (! applyParameters (stage, error))
        return {};

    auto component = entry.create (stage);
    if (component == nullptr)
    {
        error = "entry " + entry.name + " made no component";
        return {};
    }

    if (entry.isWindow)
        return component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);

    const auto design = options.size.x > 0 && options.size.y > 0 ? options.size : entry.designSize;
    const int w = std::max (1, stage.px ((float) design.x));
    const int h = std::max (1, stage.px ((float) design.y));

    StageWindow window;
    window.setLookAndFeel (&stage.lookAndFeel());
    // Controls divide this width by 1100 to get their scale, so even a small one needs the full
    // stage: at 1.5 a 120 x 36 control is 180 x 54 in a window 1650 wide.
    window.setSize (std::max (w, stage.px (1100.0f)), h);
    window.addAndMakeVisible (*component);
    component->setBounds (0, 0, w, h);

    auto image = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);

    // The control goes first, while its look-and-feel is still reachable through the window; the
    // window then lets go of it before the stage is destroyed.
    window.removeChildComponent (component.get());
    component.reset();
    window.setLookAndFeel (nullptr);
    return image;
}

} // namespace velkon::snapshot
