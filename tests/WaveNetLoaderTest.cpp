/*
 * Decides which model files WaveNetCPU accepts and what state a load leaves behind. A small valid
 * model is built as JSON, edited in one place, turned into text and given to loadFromJsonString,
 * whose result and isLoaded are then checked. Further tests compare geometry before and after a
 * load, and run audio to show that differently nested files give the same engine and that a
 * refused file leaves the loaded one untouched. The last test checks the geometry and size of the
 * packed weights for export.
 */
#include "dsp/WaveNetCPU.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace velkon;
using lumora_test::makeWaveNetModel;
using lumora_test::WaveNetModelSpec;
using json = nlohmann::json;

namespace
{
struct LoadCase
{
    // Shown on failure and turned into the test name through caseName, so two cases must not end
    // up with the same name.
    const char* name;
    bool film;                          // start from a FiLM file, else a legacy one
    std::function<void (json&)> edit;   // applied to the valid file
    // Expected result of the load and, since each case starts with a new engine, of isLoaded too.
    bool loads;
};

// C = 4, dilations 1, 2, 4: 2 L C = 24 FiLM values.
json baseFile (bool film)
{
    // Fields not set here keep the spec's defaults, and later tests count on them: three layers,
    // no skip, and a receptive field of 1 + 1 + 2 + 4 = 8.
    WaveNetModelSpec spec;
    spec.channels = 4;
    spec.film = film;
    return makeWaveNetModel (spec);
}

// Replaces the whole tensor, or adds it if the name is absent. Pass json::array() for an empty
// tensor.
void setTensor (json& f, const char* name, json value) { f["weights"][name] = std::move (value); }

// Sizes are tested right at their edges: 2 * 3 * 4 = 24 FiLM values are needed, so 25 and 23 are
// refused. A dilation of 8192 loads and 9000 does not, while 8192 + 8192 + 8 = 16392 breaks only
// the limit on the sum, as each entry is allowed. Edits to single dilations keep three layers, so
// the weights still fit and only the dilation can cause a refusal. The value 1e39 is a valid
// double but exceeds the largest float, about 3.4e38.
const LoadCase kLoadCases[] = {
    { "film file loads", true, [] (json&) {}, true },
    { "legacy file loads", false, [] (json&) {}, true },
    { "weights missing", true, [] (json& f) { f.erase ("weights"); }, false },
    { "metadata missing", true, [] (json& f) { f.erase ("__metadata__"); }, false },
    { "weights not an object", true, [] (json& f) { f["weights"] = json::array(); }, false },
    { "root not an object", true, [] (json& f) { f = json::array ({ f }); }, false },
    { "17 channels", true, [] (json& f) { f["__metadata__"]["channels"] = 17; }, false },
    { "0 channels", true, [] (json& f) { f["__metadata__"]["channels"] = 0; }, false },
    { "channels a string", true, [] (json& f) { f["__metadata__"]["channels"] = "4"; }, false },
    { "dilations empty", true, [] (json& f) { f["__metadata__"]["dilations"] = json::array(); }, false },
    { "dilations missing", true, [] (json& f) { f["__metadata__"].erase ("dilations"); }, false },
    { "dilation 0", true, [] (json& f) { f["__metadata__"]["dilations"][1] = 0; }, false },
    { "dilation -2", true, [] (json& f) { f["__metadata__"]["dilations"][1] = -2; }, false },
    { "dilation 9000", true, [] (json& f) { f["__metadata__"]["dilations"][2] = 9000; }, false },
    { "dilation 8192 loads", true, [] (json& f) { f["__metadata__"]["dilations"][2] = 8192; }, true },
    { "dilation 1e300", true, [] (json& f) { f["__metadata__"]["dilations"][0] = 1e300; }, false },
    { "dilation a string", true, [] (json& f) { f["__metadata__"]["dilations"][0] = "2"; }, false },
    { "dilations summing past 16384", true,
      [] (json& f) { f["__metadata__"]["dilations"] = { 8192, 8192, 8 }; }, false },
    { "65 layers", true,
      [] (json& f) { f["__metadata__"]["dilations"] = std::vector<int> (65, 1); }, false },
    { "film.weight with 2LC+1 values", true,
      [] (json& f) { f["weights"]["film.weight"].push_back (json::array ({ 0.5 })); }, false },
    { "film.bias with 2LC-1 values", true,
      [] (json& f) { f["weights"]["film.bias"].erase (f["weights"]["film.bias"].end() - 1); }, false },
    { "film.bias missing", true, [] (json& f) { f["weights"].erase ("film.bias"); }, false },
    { "conv weight one value short", true,
      [] (json& f) { f["weights"]["convs.1.conv.weight"][3][3] = json::array ({ 0.1 }); }, false },
    { "conv bias missing", true, [] (json& f) { f["weights"].erase ("convs.2.conv.bias"); }, false },
    { "input_proj.bias with C+1 values", true,
      [] (json& f) { f["weights"]["input_proj.bias"].push_back (0.1); }, false },
    { "input_proj.weight missing", true, [] (json& f) { f["weights"].erase ("input_proj.weight"); }, false },
    { "out_proj.weight wrong size", true,
      [] (json& f) { setTensor (f, "out_proj.weight", { { { 0.1 } } }); }, false },
    { "out_proj.bias empty", true, [] (json& f) { setTensor (f, "out_proj.bias", json::array()); }, false },
    { "out_proj.bias with two values loads", true,
      [] (json& f) { setTensor (f, "out_proj.bias", { 0.1, 0.2 }); }, true },
    { "leaf not a number", true, [] (json& f) { f["weights"]["input_proj.bias"][0] = "x"; }, false },
    { "leaf null", true, [] (json& f) { f["weights"]["input_proj.bias"][0] = nullptr; }, false },
    { "leaf beyond float range", true, [] (json& f) { f["weights"]["input_proj.bias"][0] = 1e39; }, false },
    { "norm_factor a string", true, [] (json& f) { f["__metadata__"]["norm_factor"] = "0.8"; }, false },
    { "use_skip not a boolean", true, [] (json& f) { f["__metadata__"]["use_skip"] = "yes"; }, false },
    { "model_type WaveNet with FiLM tensors", true,
      [] (json& f) { f["__metadata__"]["model_type"] = "WaveNet"; }, false },
    { "model_type absent with FiLM tensors", true,
      [] (json& f) { f["__metadata__"].erase ("model_type"); }, false },
    { "model_type in other case is legacy", true,
      [] (json& f) { f["__metadata__"]["model_type"] = "wavenetfilm"; }, false },
    { "legacy residual projection missing", false,
      [] (json& f) { f["weights"].erase ("layers.1.res_proj.weight"); }, false },
    { "legacy gate conv of C outputs", false,
      [] (json& f) { f["weights"]["layers.0.dilated.conv.weight"].erase (f["weights"]["layers.0.dilated.conv.weight"].begin()); },
      false },
    { "legacy second head bias empty", false,
      [] (json& f) { setTensor (f, "out_proj2.bias", json::array()); }, false },
    { "channels absent takes the engine's", true,
      [] (json& f) {
          // The base file has 4 channels, but the table's engine is Small and defaults to 8. The
          // file is therefore rebuilt with 8 channels, so that its tensors fit the count the
          // engine falls back to once the key is gone.
          f = makeWaveNetModel ({ 8, { 1, 2 }, false, true, 0.8, 1.0, 3 });
          f["__metadata__"].erase ("channels");
      },
      true },
};

class WaveNetLoadTable : public testing::TestWithParam<LoadCase>
{
};

TEST_P (WaveNetLoadTable, LoadsOrRefuses)
{
    const LoadCase& c = GetParam();
    // Each case edits its own new file, so the edits cannot add up from one case to the next.
    json file = baseFile (c.film);
    c.edit (file);
    WaveNetCPU engine (WaveNetEngine::Small);
    // Prepare comes before the load here, the reverse of the usual order, so loading must also
    // work on an engine that is already prepared.
    engine.prepare (48000.0, 64, 1);
    EXPECT_EQ (engine.loadFromJsonString (file.dump()), c.loads) << c.name;
    EXPECT_EQ (engine.isLoaded(), c.loads);
}

INSTANTIATE_TEST_SUITE_P (Cases, WaveNetLoadTable, testing::ValuesIn (kLoadCases),
                          [] (const testing::TestParamInfo<LoadCase>& info) {
                              // The table's names contain spaces and signs, which gtest does not
                              // accept in a test name.
                              return lumora_test::caseName (info.param.name);
                          });

// Covers empty text, an object cut off in the middle and plain words. Each must come back as
// false; an exception leaving the loader would fail the test.
TEST (WaveNetLoader, TextThatIsNotJsonIsRefused)
{
    WaveNetCPU engine (WaveNetEngine::Small);
    EXPECT_FALSE (engine.loadFromJsonString (""));
    EXPECT_FALSE (engine.loadFromJsonString ("{\"__metadata__\": {"));
    EXPECT_FALSE (engine.loadFromJsonString ("not json"));
    EXPECT_FALSE (engine.isLoaded());
}

// The geometry can be read before any file is loaded. The receptive fields fit dilations that
// double from 2: ten layers reach 1024 and sum to 2046, twelve reach 4096 and sum to 8190, plus 1
// for the current frame.
TEST (WaveNetLoader, DefaultGeometryFollowsTheSize)
{
    const WaveNetCPU small (WaveNetEngine::Small), big (WaveNetEngine::Big);
    EXPECT_EQ (small.channels(), 8);
    EXPECT_EQ (small.layers(), 10);
    EXPECT_EQ (small.receptiveField(), 2047);
    EXPECT_FALSE (small.usesSkip());
    EXPECT_EQ (big.channels(), 16);
    EXPECT_EQ (big.layers(), 12);
    EXPECT_EQ (big.receptiveField(), 8191);
    EXPECT_TRUE (big.usesSkip());
}

// Starts from Big so that each value has to change, including skip, which is on by default there
// and off in the file.
TEST (WaveNetLoader, FileGeometryReplacesTheDefault)
{
    WaveNetCPU engine (WaveNetEngine::Big);
    ASSERT_TRUE (engine.loadFromJsonString (baseFile (true).dump()));
    EXPECT_EQ (engine.channels(), 4);
    EXPECT_EQ (engine.layers(), 3);
    EXPECT_EQ (engine.receptiveField(), 8);
    EXPECT_FALSE (engine.usesSkip());
    EXPECT_TRUE (engine.usesFilm());
}

// Nesting depth does not matter: the same values flat, nested one level deeper, or buried
// 100000 arrays deep give the same engine.
TEST (WaveNetLoader, NestingDepthDoesNotMatter)
{
    const json file = baseFile (true);
    json nested = file;
    json bias = json::array();
    // Wraps each of the C values in an array of its own; the order and the number of values stay
    // the same.
    for (const auto& v : file["weights"]["input_proj.bias"])
        bias.push_back (json::array ({ v }));
    nested["weights"]["input_proj.bias"] = bias;

    json flatFilm = file;
    json flatWeights = json::array();
    // Each row holds a single value, so taking row[0] loses nothing and leaves one flat list of
    // 24.
    for (const auto& row : file["weights"]["film.weight"])
        flatWeights.push_back (row[0]);
    flatFilm["weights"]["film.weight"] = flatWeights;

    std::string deepText = file.dump();
    {
        // The key has no space after the colon because dump() without an indent writes none. The
        // assertion below matters, since npos would spoil the index arithmetic that follows.
        const std::string key = "\"out_proj.bias\":";
        const auto pos = deepText.find (key);
        ASSERT_NE (pos, std::string::npos);
        const auto end = deepText.find (']', pos);
        // Cuts out the text between the brackets. For "out_proj.bias":[0.5] at pos 0 the key takes
        // 16 characters and end is 20, so this takes 20 - 16 - 1 = 3 characters from 17, and the
        // replacement covers the 5 characters of [0.5]. The first closing bracket is the right one
        // because the tensor is a flat array.
        const std::string value = deepText.substr (pos + key.size() + 1, end - pos - key.size() - 1);
        deepText.replace (pos + key.size(), end - pos - key.size() + 1,
                          std::string (100000, '[') + value + std::string (100000, ']'));
    }

    // The outputs are compared bit for bit, so a value that was dropped, reordered or rounded
    // differently while flattening would show if it affects the sound.
    const auto input = lumora_test::testSignal (300, 9);
    std::vector<float> reference (input.size());
    WaveNetCPU plain (WaveNetEngine::Small);
    ASSERT_TRUE (plain.loadFromJsonString (file.dump()));
    plain.prepare (48000.0, 128, 1);
    plain.processChannel (input.data(), reference.data(), (int) input.size());

    for (const std::string& text : { nested.dump(), flatFilm.dump(), deepText })
    {
        WaveNetCPU engine (WaveNetEngine::Small);
        ASSERT_TRUE (engine.loadFromJsonString (text));
        engine.prepare (48000.0, 128, 1);
        std::vector<float> out (input.size());
        engine.processChannel (input.data(), out.data(), (int) input.size());
        EXPECT_EQ (out, reference);
    }
}

TEST (WaveNetLoader, RefusedFileLeavesTheLoadedModelRunning)
{
    const json good = baseFile (true);
    json bad = good;
    bad["__metadata__"]["channels"] = 17;
    const auto input = lumora_test::testSignal (256, 4);

    WaveNetCPU reference (WaveNetEngine::Small), engine (WaveNetEngine::Small);
    for (auto* e : { &reference, &engine })
    {
        ASSERT_TRUE (e->loadFromJsonString (good.dump()));
        e->prepare (48000.0, 64, 1);
    }
    // The engine is not prepared again after this, so the refused load must leave the weights, the
    // prepared buffers and the silent state as they were. The reference never sees the bad file.
    EXPECT_FALSE (engine.loadFromJsonString (bad.dump()));
    EXPECT_TRUE (engine.isLoaded());
    EXPECT_EQ (engine.channels(), 4);

    std::vector<float> a (input.size()), b (input.size());
    reference.processChannel (input.data(), a.data(), (int) input.size());
    engine.processChannel (input.data(), b.data(), (int) input.size());
    EXPECT_EQ (a, b);
}

TEST (WaveNetLoader, ExportPacksGeometryAndEveryWeight)
{
    WaveNetCPU engine (WaveNetEngine::Small);
    OrvWnGeom geometry;
    std::vector<float> packed;
    // Without a loaded model there is nothing to pack, and the call reports that by returning
    // false.
    EXPECT_FALSE (engine.exportForGpu (geometry, packed));

    ASSERT_TRUE (engine.loadFromJsonString (baseFile (true).dump()));
    // The exported geometry carries the scaled dilations, not those in the file: 1, 2, 4 become 2,
    // 4, 8, and the receptive field becomes 1 + 14 = 15. No prepare is needed for the export.
    engine.setDilationScale (2);
    ASSERT_TRUE (engine.exportForGpu (geometry, packed));
    EXPECT_EQ (geometry.channels, 4);
    EXPECT_EQ (geometry.layers, 3);
    EXPECT_TRUE (geometry.film);
    EXPECT_EQ (geometry.dilations, (std::vector<int> { 2, 4, 8 }));
    // With C = 4 and L = 3 that is 8 + 108 + 48 + 5 = 169 floats. Only the total is checked here,
    // not the order of the values.
    EXPECT_EQ (geometry.receptiveField, 15);
    // input 2C, layers 3 (2C^2 + C), film 2 (2LC), head C + 1
    EXPECT_EQ (packed.size(), (std::size_t) (8 + 3 * 36 + 48 + 5));
}
} // namespace
