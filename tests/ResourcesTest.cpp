/*
 * Compares the embedded resource list with a fixed table of resource names and original file
 * names, and tries the lookup functions on good and bad names. The table walk covers order, names
 * and non-empty data for the whole list, and the later tests look closer at two fonts and one JSON
 * file and at what a failed lookup returns. The table has to be edited together with the embedded
 * resources, or the first test fails.
 */
#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
// The complete resource table, in order.
const char* const kTable[][2] = {
    { "MicIn_L_lut_json", "MicIn_L_lut.json" },
    { "MicIn_R_lut_json", "MicIn_R_lut.json" },
    { "LineIn_L_lut_json", "LineIn_L_lut.json" },
    { "LineIn_R_lut_json", "LineIn_R_lut.json" },
    { "clipper_fit_asym_json", "clipper_fit_asym.json" },
    { "wavenet_mic_small_l_json", "wavenet_mic_small_l.json" },
    { "wavenet_mic_small_r_json", "wavenet_mic_small_r.json" },
    { "wavenet_line_small_l_json", "wavenet_line_small_l.json" },
    { "wavenet_line_small_r_json", "wavenet_line_small_r.json" },
    { "wavenet_mic_small_v10_l_json", "wavenet_mic_small_v10_l.json" },
    { "wavenet_mic_small_v10_r_json", "wavenet_mic_small_v10_r.json" },
    { "wavenet_line_small_v10_l_json", "wavenet_line_small_v10_l.json" },
    { "wavenet_line_small_v10_r_json", "wavenet_line_small_v10_r.json" },
    { "wavenet_mic_big_l_json", "wavenet_mic_big_l.json" },
    { "wavenet_mic_big_r_json", "wavenet_mic_big_r.json" },
    { "wavenet_line_big_l_json", "wavenet_line_big_l.json" },
    { "wavenet_line_big_r_json", "wavenet_line_big_r.json" },
    { "lstm_mic_h48_l_json", "lstm_mic_h48_l.json" },
    { "lstm_mic_h48_r_json", "lstm_mic_h48_r.json" },
    { "lstm_line_h48_l_json", "lstm_line_h48_l.json" },
    { "lstm_line_h48_r_json", "lstm_line_h48_r.json" },
    { "vintage_panel_texture_v2_png", "vintage_panel_texture_v2.png" },
    { "vintage_blue_panel_texture_v2_png", "vintage_blue_panel_texture_v2.png" },
    { "knob_big_yellow_plain_300x316_141f_png", "knob_big_yellow_plain_300x316_141f.png" },
    { "knob_big_yellow_pointer_358x342_141f_png", "knob_big_yellow_pointer_358x342_141f.png" },
    { "knob_small_grey_plain_174x182_121f_png", "knob_small_grey_plain_174x182_121f.png" },
    { "knob_small_grey_pointer_206x198_121f_png", "knob_small_grey_pointer_206x198_121f.png" },
    { "knobs_shadow_big_418_523_png", "knobs_shadow_big_418_523.png" },
    { "knobs_shadow_small_244_360_png", "knobs_shadow_small_244_360.png" },
    { "knob_yellow_lit_128x384_png", "knob_yellow_lit_128x384.png" },
    { "knob_grey_lit_128x384_png", "knob_grey_lit_128x384.png" },
    { "knob_yellow_gain_lit_128x384_png", "knob_yellow_gain_lit_128x384.png" },
    { "knob_grey_gain_lit_128x384_png", "knob_grey_gain_lit_128x384.png" },
    { "tarvik_knob_panel_shadow_768_png", "tarvik_knob_panel_shadow_768.png" },
    { "knob_ring_shadow_384_png", "knob_ring_shadow_384.png" },
    { "screw_corner_tl_png", "screw_corner_tl.png" },
    { "screw_corner_tr_png", "screw_corner_tr.png" },
    { "screw_corner_bl_png", "screw_corner_bl.png" },
    { "screw_corner_br_png", "screw_corner_br.png" },
    { "yellow_button_off_png", "yellow_button_off.png" },
    { "yellow_button_on_png", "yellow_button_on.png" },
    { "red_button_led_off_png", "red_button_led_off.png" },
    { "red_button_led_on_png", "red_button_led_on.png" },
    { "led_meter_cyan_off_png", "led_meter_cyan_off.png" },
    { "led_meter_cyan_on_png", "led_meter_cyan_on.png" },
    { "led_meter_green_off_png", "led_meter_green_off.png" },
    { "led_meter_green_on_png", "led_meter_green_on.png" },
    { "led_meter_yellow_off_png", "led_meter_yellow_off.png" },
    { "led_meter_yellow_on_png", "led_meter_yellow_on.png" },
    { "led_meter_red_off_png", "led_meter_red_off.png" },
    { "led_meter_red_on_png", "led_meter_red_on.png" },
    { "green_led_off_png", "green_led_off.png" },
    { "green_led_on_png", "green_led_on.png" },
    { "racking_t1_png", "racking_t1.png" },
    { "racking_t2_png", "racking_t2.png" },
    { "racking_t3_png", "racking_t3.png" },
    { "racking_b1_png", "racking_b1.png" },
    { "racking_b2_png", "racking_b2.png" },
    { "racking_b3_png", "racking_b3.png" },
    { "racking_top_wood_png", "racking_top_wood.png" },
    { "racking_bottom_wood_png", "racking_bottom_wood.png" },
    { "PlayRegular_ttf", "Play-Regular.ttf" },
    { "IBMPlexSansJPRegular_ttf", "IBMPlexSansJP-Regular.ttf" },
};
} // namespace

// Walks the list once while next moves only forward through kTable, which is what enforces the
// order. If LineIn_L came before MicIn_R, next would pass the MicIn_R row, and the later search
// for that name would run off the end of the table and fail.
TEST (Resources, ListFollowsTheTableOrderAndNamesMatchFiles)
{
    ASSERT_EQ (std::size (kTable), 63u);
    // The walk below simply steps over a table row that the list lacks, so this count is what
    // reveals a missing resource. It is an EXPECT, so the walk still runs after a mismatch and can
    // name an unknown or misplaced entry.
    EXPECT_EQ (BinaryData::namedResourceListSize, 63);
    size_t next = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* name = BinaryData::namedResourceList[i];
        while (next < std::size (kTable) && std::strcmp (kTable[next][0], name) != 0)
            ++next;
        // Has to stop the test here, because next would otherwise index past the table in the
        // lines below.
        ASSERT_LT (next, std::size (kTable)) << name << " is out of order or unknown";
        EXPECT_STREQ (BinaryData::originalFilenames[i], kTable[next][1]);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (name), kTable[next][1]);
        // Starts at -1, so a lookup that leaves size untouched fails the check for a positive size
        // just as an empty resource does.
        int size = -1;
        EXPECT_NE (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_GT (size, 0) << name;
    }
}

TEST (Resources, FontsAndClipperFitAreEmbedded)
{
    for (const char* name : { "PlayRegular_ttf", "IBMPlexSansJPRegular_ttf", "clipper_fit_asym_json" })
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        // Counts bytes; it rejects an empty or stub file that a mere pointer check would accept.
        EXPECT_GT (size, 500) << name;
    }

    int size = 0;
    // The loop above has already ended the test if this resource is absent, so play is not null
    // here.
    const char* play = BinaryData::getNamedResource ("PlayRegular_ttf", size);
    auto typeface = juce::Typeface::createSystemTypefaceFor (play, (size_t) size);
    ASSERT_NE (typeface, nullptr);
    // The name comes from inside the font data, so this shows that the bytes were parsed as the
    // expected font and not merely found under the right resource name.
    EXPECT_EQ (typeface->getName(), "Play");
}

TEST (Resources, LookupsRefuseWhatIsNotAResourceName)
{
    // Gives the list below one element type; a bare braced list mixing nullptr and string literals
    // would not let the loop deduce one.
    struct Case
    {
        const char* name;
    };
    // Besides null, empty and unknown names, the list holds two near misses: the original file
    // name instead of the resource name, and the right name with its ending in capitals. Lookup
    // therefore has to be exact and case-sensitive.
    for (const auto c : { Case { nullptr }, Case { "" }, Case { "Play-Regular.ttf" }, Case { "PlayRegular_TTF" },
                          Case { "no_such_resource" } })
    {
        // A non-zero start value proves that a failed lookup sets size to 0 itself, so a caller
        // that reads only the size does not go on with a stale length.
        int size = 1234;
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), nullptr) << (c.name ? c.name : "(null)");
        EXPECT_EQ (size, 0);
    }
    // The file name lookup is keyed by resource name too: an unknown one gives null, and a known
    // one gives back the hyphen and dot that the resource name cannot carry as a C++ identifier.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("no_such_resource"), nullptr);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("IBMPlexSansJPRegular_ttf"),
                  "IBMPlexSansJP-Regular.ttf");
}
