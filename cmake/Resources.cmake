# The resource table: every data file embedded in the module, in table order.
set(LUMORA_RESOURCE_FILES
    tables/MicIn_L_lut.json
    tables/MicIn_R_lut.json
    tables/LineIn_L_lut.json
    tables/LineIn_R_lut.json
    tables/clipper_fit_asym.json
    models/wavenet_mic_small_l.json
    models/wavenet_mic_small_r.json
    models/wavenet_line_small_l.json
    models/wavenet_line_small_r.json
    models/wavenet_mic_small_v10_l.json
    models/wavenet_mic_small_v10_r.json
    models/wavenet_line_small_v10_l.json
    models/wavenet_line_small_v10_r.json
    models/wavenet_mic_big_l.json
    models/wavenet_mic_big_r.json
    models/wavenet_line_big_l.json
    models/wavenet_line_big_r.json
    models/lstm_mic_h48_l.json
    models/lstm_mic_h48_r.json
    models/lstm_line_h48_l.json
    models/lstm_line_h48_r.json
    images/vintage_panel_texture_v2.png
    images/vintage_blue_panel_texture_v2.png
    images/knob_big_yellow_plain_300x316_141f.png
    images/knob_big_yellow_pointer_358x342_141f.png
    images/knob_small_grey_plain_174x182_121f.png
    images/knob_small_grey_pointer_206x198_121f.png
    images/knobs_shadow_big_418_523.png
    images/knobs_shadow_small_244_360.png
    images/knob_yellow_lit_128x384.png
    images/knob_grey_lit_128x384.png
    images/knob_yellow_gain_lit_128x384.png
    images/knob_grey_gain_lit_128x384.png
    images/tarvik_knob_panel_shadow_768.png
    images/knob_ring_shadow_384.png
    images/screw_corner_tl.png
    images/screw_corner_tr.png
    images/screw_corner_bl.png
    images/screw_corner_br.png
    images/yellow_button_off.png
    images/yellow_button_on.png
    images/red_button_led_off.png
    images/red_button_led_on.png
    images/led_meter_cyan_off.png
    images/led_meter_cyan_on.png
    images/led_meter_green_off.png
    images/led_meter_green_on.png
    images/led_meter_yellow_off.png
    images/led_meter_yellow_on.png
    images/led_meter_red_off.png
    images/led_meter_red_on.png
    images/green_led_off.png
    images/green_led_on.png
    images/racking_t1.png
    images/racking_t2.png
    images/racking_t3.png
    images/racking_b1.png
    images/racking_b2.png
    images/racking_b3.png
    images/racking_top_wood.png
    images/racking_bottom_wood.png
    fonts/Play-Regular.ttf
    fonts/IBMPlexSansJP-Regular.ttf)

list(TRANSFORM LUMORA_RESOURCE_FILES PREPEND "${CMAKE_SOURCE_DIR}/resources/" OUTPUT_VARIABLE LUMORA_RESOURCE_PATHS)

juce_add_binary_data(LumoraResources NAMESPACE BinaryData SOURCES ${LUMORA_RESOURCE_PATHS})
set_target_properties(LumoraResources PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)

# The generator only reruns when the file list changes; make it follow the contents too.
add_custom_command(
    OUTPUT "${CMAKE_BINARY_DIR}/juce_binarydata_LumoraResources/JuceLibraryCode/BinaryData1.cpp"
    APPEND
    DEPENDS ${LUMORA_RESOURCE_PATHS})
