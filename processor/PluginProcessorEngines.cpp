#include "PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace velkon
{
namespace
{
struct ModelRow
{
    const char* left;
    const char* right;
};

// [size][input]: small WaveNet, big WaveNet, LSTM; mic, line.
constexpr ModelRow modelRows[3][2] = {
    { { "wavenet_mic_small_l_json", "wavenet_mic_small_r_json" },
      { "wavenet_line_small_l_json", "wavenet_line_small_r_json" } },
    { { "wavenet_mic_big_l_json", "wavenet_mic_big_r_json" },
      { "wavenet_line_big_l_json", "wavenet_line_big_r_json" } },
    { { "lstm_mic_h48_l_json", "lstm_mic_h48_r_json" }, { "lstm_line_h48_l_json", "lstm_line_h48_r_json" } }
};

constexpr ModelRow v10Rows[2] = { { "wavenet_mic_small_v10_l_json", "wavenet_mic_small_v10_r_json" },
                                  { "wavenet_line_small_v10_l_json", "wavenet_line_small_v10_r_json" } };
} // namespace

std::string LumoraProcessor::modelJson (const char* resourceName) const
{
    if (modelSource)
        return modelSource (resourceName);
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    return data != nullptr && size > 0 ? std::string (data, (size_t) size) : std::string();
}

// Runs off the audio thread under engineMutex. The engine is loaded, prepared and configured
// before the audio thread can see it; a slot that cannot be filled remembers that, so a broken or
// missing model costs one attempt per change of model, input or mode rather than one per chunk.
bool LumoraProcessor::fillEngineSlot (EngineSlot& slot, int size, const char* resourceName, bool setFrame)
{
    if (slot.owner != nullptr || slot.failed.load())
        return false;

    try
    {
        const std::string json = modelJson (resourceName);
        if (json.empty())
        {
            slot.failed.store (true);
            return false;
        }

        auto engine = WaveNetEngine::create ((WaveNetEngine::Size) size, WaveNetEngine::Cpu);
        if (engine == nullptr || ! engine->loadFromJsonString (json))
        {
            slot.failed.store (true);
            return false;
        }

        if (enginePrepBlock > 0)
            engine->prepare (nlBaseRate, enginePrepBlock, 1);
        engine->setDilationScale (totalFactor.load());
        engine->setFilmSmoothingRate (nlRate.load());
        if (setFrame)
            engine->setPipelineFrame (0);

        slot.live.store (engine.get(), std::memory_order_release);
        slot.owner = std::move (engine);
        return true;
    }
    catch (...)
    {
        slot.failed.store (true);
        return false;
    }
}

void LumoraProcessor::ensureEnginesLoadedInto (EngineSlot (&set)[3][2][2], int size, int input, int backend,
                                               int pipelineFrame)
{
    juce::ignoreUnused (backend, pipelineFrame);
    const std::lock_guard<std::recursive_mutex> lock (engineMutex);
    size = juce::jlimit (0, 2, size);
    input = input > 0 ? 1 : 0;
    fillEngineSlot (set[size][input][0], size, modelRows[size][input].left, true);
    fillEngineSlot (set[size][input][1], size, modelRows[size][input].right, true);
}

void LumoraProcessor::ensureV10EnginesLoaded (int input)
{
    const std::lock_guard<std::recursive_mutex> lock (engineMutex);
    input = input > 0 ? 1 : 0;
    fillEngineSlot (v10Engines[input][0], WaveNetEngine::Small, v10Rows[input].left, false);
    fillEngineSlot (v10Engines[input][1], WaveNetEngine::Small, v10Rows[input].right, false);
}

void LumoraProcessor::ensureEnginesForCurrentState (int size, int input)
{
    const std::lock_guard<std::recursive_mutex> lock (engineMutex);
    if (size < 0)
        size = (int) std::lround (paramValue ("hybridMode"));
    if (input < 0)
        input = (int) std::lround (paramValue ("input"));
    size = juce::jlimit (0, 2, size);
    input = input > 0 ? 1 : 0;
    const bool v10 = v10Requested.load();

    // A failed slot is tried again once the request names another model, input or mode.
    const int key = size * 8 + input * 4 + (v10 ? 2 : 0) + ((int) std::lround (paramValue ("mode")) > 0 ? 1 : 0);
    if (key != ensuredEngineKey)
    {
        clearEngineFailures();
        ensuredEngineKey = key;
    }

    ensureEnginesLoadedInto (engines, size, input, WaveNetEngine::Cpu, 0);
    // The stage falls back to the small model when a larger one cannot be loaded: make sure it has one.
    if (size != 0 && engines[size][input][0].owner == nullptr)
        ensureEnginesLoadedInto (engines, 0, input, WaveNetEngine::Cpu, 0);
    if (v10)
        ensureV10EnginesLoaded (input);
}

// Message thread, under the work lock: it only counts the request and wakes the loader.
void LumoraProcessor::requestEngineLoad()
{
    engineLoadsRequested.fetch_add (1);
    if (! engineLoader.isThreadRunning())
        engineLoader.startThread();
    engineLoader.notify();
}

bool LumoraProcessor::loadRequestedEngines()
{
    const std::lock_guard<std::recursive_mutex> lock (engineMutex);
    const unsigned requested = engineLoadsRequested.load();
    if (requested == engineLoadsDone.load())
        return false;
    ensureEnginesForCurrentState (-1, -1);
    // A request that came in meanwhile loads again first, so that one switch follows the last.
    // The switch is posted before the request counts as done: whoever sees no load outstanding
    // also sees the switch's work.
    if (engineLoadsRequested.load() == requested)
        pendingWork.fetch_or (workEnginesLoaded);
    engineLoadsDone.store (requested);
    return true;
}

void LumoraProcessor::EngineLoader::run()
{
    while (! threadShouldExit())
        if (! owner.loadRequestedEngines())
            wait (-1);
}

void LumoraProcessor::clearEngineFailures() noexcept
{
    for (auto& size : engines)
        for (auto& input : size)
            for (auto& slot : input)
                slot.failed.store (false);
    for (auto& input : v10Engines)
        for (auto& slot : input)
            slot.failed.store (false);
}

template <typename Fn>
void LumoraProcessor::forEachEngine (Fn&& fn) noexcept
{
    for (auto& size : engines)
        for (auto& input : size)
            for (auto& slot : input)
                if (auto* e = slot.live.load (std::memory_order_acquire))
                    fn (*e);
    for (auto& input : v10Engines)
        for (auto& slot : input)
            if (auto* e = slot.live.load (std::memory_order_acquire))
                fn (*e);
}

void LumoraProcessor::resetEngines() noexcept
{
    forEachEngine ([] (WaveNetEngine& e) { e.reset(); });
}

void LumoraProcessor::prepareExistingEngines()
{
    const std::lock_guard<std::recursive_mutex> lock (engineMutex);
    forEachEngine ([this] (WaveNetEngine& e) { e.prepare (nlBaseRate, enginePrepBlock, 1); });
    forEachEngine ([] (WaveNetEngine& e) { e.setPipelineFrame (0); });
}

void LumoraProcessor::applyEngineRates() noexcept
{
    const int factor = totalFactor.load();
    const double rate = nlRate.load();
    forEachEngine ([factor, rate] (WaveNetEngine& e) {
        e.setDilationScale (factor);
        e.setFilmSmoothingRate (rate);
    });
}

void LumoraProcessor::resetEnginesOfInput (int input) noexcept
{
    for (auto& size : engines)
        for (auto& slot : size[input])
            if (auto* e = slot.live.load (std::memory_order_acquire))
                e->reset();
    for (auto& slot : v10Engines[input])
        if (auto* e = slot.live.load (std::memory_order_acquire))
            e->reset();
}

// Audio thread, at a switch: the engines the stage will use until the next switch, so an engine
// loaded meanwhile becomes audible only through the crossfade that its loader requests.
void LumoraProcessor::chooseStageEngines() noexcept
{
    const int input = lineInputActive != 0 ? 1 : 0;
    if (v10Active)
        if (auto* l = v10Engines[input][0].live.load (std::memory_order_acquire))
        {
            stageEngineL = l;
            stageEngineR = v10Engines[input][1].live.load (std::memory_order_acquire);
            stageEngineSize = WaveNetEngine::Small;
            stageEngineV10 = true;
            return;
        }

    int size = juce::jlimit (0, 2, engineSize);
    if (engines[size][input][0].live.load (std::memory_order_acquire) == nullptr
        && engines[0][input][0].live.load (std::memory_order_acquire) != nullptr)
        size = 0;
    stageEngineL = engines[size][input][0].live.load (std::memory_order_acquire);
    stageEngineR = engines[size][input][1].live.load (std::memory_order_acquire);
    stageEngineSize = size;
    stageEngineV10 = false;
}

// True when the stage has no engine to choose and the slot it wants may still be filled.
bool LumoraProcessor::stageEngineMissing() const noexcept
{
    const auto has = [] (const EngineSlot& s) { return s.live.load (std::memory_order_acquire) != nullptr; };
    const int input = lineInputActive != 0 ? 1 : 0;
    if (v10Active)
        return ! has (v10Engines[0][0]) && ! has (v10Engines[1][0]) && ! v10Engines[input][0].failed.load();
    const int size = juce::jlimit (0, 2, engineSize);
    return ! has (engines[size][0][0]) && ! has (engines[size][1][0]) && ! has (engines[0][0][0])
           && ! has (engines[0][1][0]) && ! engines[size][input][0].failed.load();
}

} // namespace velkon
