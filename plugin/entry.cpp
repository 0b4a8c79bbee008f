// The library's exported entry points. Everything else in the library is
// hidden; on Windows the module-definition file names the exports.
#include "plugin/PluginEntry.h"

#if defined(_WIN32)
#define SOLVANE_EXPORT
#else
#define SOLVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SOLVANE_EXPORT vst::AEffect* VSTCALL VSTPluginMain(vst::audioMasterCallback host) {
  return solvane::pluginEntry(host);
}

#if !defined(_WIN32)
// Older hosts look for the same function under the name "main".
extern "C" SOLVANE_EXPORT vst::AEffect* VSTCALL vstMainAlias(vst::audioMasterCallback host) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
