// The framework's compile-time facts about the plug-in. They must be
// preprocessor literals; SolvaneDpf.cpp checks each against SolvaneInfo.h.
#pragma once

#define DISTRHO_PLUGIN_BRAND "merrowgate"
#define DISTRHO_PLUGIN_NAME "Solvane"
#define DISTRHO_PLUGIN_URI "urn:merrowgate:solvane"
#define DISTRHO_PLUGIN_CLAP_ID "com.merrowgate.solvane"

#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
#define DISTRHO_PLUGIN_WANT_STATE 0

#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:ReverbPlugin"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Reverb|Stereo"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "reverb", "stereo"
