// The VST3 module: DPF's wrapper, with the class id that hosts save in their
// sessions set to ours before the host reads the factory. DPF fills the third
// word with the unique id at module entry and keeps a class id of its own
// otherwise.
#include "DistrhoPluginMain.cpp"
#include "plugin/SolvaneInfo.h"

START_NAMESPACE_DISTRHO
namespace {

constexpr auto& kClassId = solvane::info::kVst3ClassId;
static_assert(kClassId[2] == static_cast<uint32_t>(solvane::info::kUniqueId) && kClassId[3] == 0);

const bool classIdSet = [] {
  dpf_tuid_class[0] = kClassId[0];
  dpf_tuid_class[1] = kClassId[1];
  return true;
}();

}  // namespace
END_NAMESPACE_DISTRHO
