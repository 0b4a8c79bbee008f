// Solvane in the framework that builds the LV2, VST3 and CLAP plug-ins: a thin
// adapter over the plug-in core. The framework keeps each format's parameter
// values and saved state itself (the six values, through the format's own
// mechanism); every value it hands on goes to the core as sent.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "DistrhoPlugin.hpp"
#include "plugin/PluginCore.h"
#include "plugin/dpf/SolvaneDpf.h"

// string_view compares the characters at compile time, so a name, brand, URI or id changed on one
// side only stops the build.
static_assert(std::string_view(DISTRHO_PLUGIN_NAME) == solvane::info::kEffectName);
static_assert(std::string_view(DISTRHO_PLUGIN_BRAND) == solvane::info::kVendor);
static_assert(std::string_view(DISTRHO_PLUGIN_URI) == solvane::info::kLv2Uri);
static_assert(std::string_view(DISTRHO_PLUGIN_CLAP_ID) == solvane::info::kClapId);
static_assert(DISTRHO_PLUGIN_NUM_INPUTS == 2 && DISTRHO_PLUGIN_NUM_OUTPUTS == 2);

START_NAMESPACE_DISTRHO

namespace info = solvane::info;

class SolvaneDpf : public Plugin {
 public:
  // Each instance draws its noise seeds from rand(), as the VST 2.4 plug-in does.
  SolvaneDpf() : Plugin(info::kNumParams, 0, 0), core_(solvane::drawNoiseSeeds()) {
    // The pointer is stored as a Plugin* turned into void*, because of() below casts back through
    // Plugin* first; storing this directly would break that round trip.
    lastMade = static_cast<Plugin*>(this);
  }
  // One slot per thread, so that instances created at the same time on two threads cannot be taken
  // for each other.
  static thread_local void* lastMade;

 protected:
  const char* getLabel() const override { return info::kEffectName; }
  const char* getDescription() const override { return info::kDescription; }
  const char* getMaker() const override { return info::kVendor; }
  const char* getLicense() const override { return info::kLicenseUri; }
  uint32_t getVersion() const override {
    return d_version(info::kVersionMajor, info::kVersionMinor, info::kVersionPatch);
  }
  int64_t getUniqueId() const override { return info::kUniqueId; }

  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
  }

  void initParameter(uint32_t index, Parameter& parameter) override {
    if (index >= static_cast<uint32_t>(info::kNumParams)) return;
    const info::Parameter& p = info::kParameters[index];
    parameter.hints = kParameterIsAutomatable;
    parameter.name = p.name;
    parameter.shortName = p.name;
    parameter.symbol = p.symbol;
    parameter.unit = p.label;
    parameter.ranges.def = p.defaultValue;
    parameter.ranges.min = 0.0f;
    parameter.ranges.max = 1.0f;
  }

  // The range is checked while the index is still unsigned, so the cast for the core cannot yield
  // a negative index; an index past the table reads as 0.
  float getParameterValue(uint32_t index) const override {
    return index < static_cast<uint32_t>(info::kNumParams) ? core_.parameter(static_cast<int32_t>(index)) : 0.0f;
  }

  void setParameterValue(uint32_t index, float value) override {
    if (index < static_cast<uint32_t>(info::kNumParams)) core_.setParameter(static_cast<int32_t>(index), value);
  }

  void run(const float** inputs, float** outputs, uint32_t frames) override {
    // A count above INT32_MAX would not survive the cast to the core's signed length. Such a
    // block, like an empty one, returns with the outputs untouched.
    if (frames == 0 || frames > static_cast<uint32_t>(INT32_MAX)) return;
    // The rate goes along with each block, so this class needs no hook of its own for a rate
    // change.
    core_.process(inputs, outputs, static_cast<int32_t>(frames), static_cast<float>(getSampleRate()));
  }

 private:
  friend struct solvane::dpf::Direct;
  solvane::PluginCore core_;
  std::atomic<std::uint32_t> busesOff_{0};  // bit index (inputs) or 16 + index (outputs)
  // Part of the object, so the audio thread allocates nothing when it needs them: 2 channels of
  // 4096 floats.
  float spare_[2][solvane::dpf::Direct::kSpareFrames] = {};
  float* const spareChannels_[2] = {spare_[0], spare_[1]};

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SolvaneDpf)
};

thread_local void* SolvaneDpf::lastMade = nullptr;

Plugin* createPlugin() { return new SolvaneDpf(); }

END_NAMESPACE_DISTRHO

namespace solvane::dpf {
namespace {
DISTRHO::SolvaneDpf& of(void* instance) {
  return *static_cast<DISTRHO::SolvaneDpf*>(static_cast<DISTRHO::Plugin*>(instance));
}
}  // namespace

void Direct::run(void* instance, const float** inputs, float** outputs, uint32_t frames) {
  of(instance).run(inputs, outputs, frames);
}

void Direct::setBusOn(void* instance, bool input, int index, bool on) {
  // Each direction has 16 bits. Without this check input 16 would land on the bit of output 0.
  if (index < 0 || index >= 16) return;
  // Input 1 gives 1 << 1 = 0x2, output 0 gives 1 << 16 = 0x10000.
  const std::uint32_t bit = std::uint32_t{1} << (input ? index : 16 + index);
  std::atomic<std::uint32_t>& off = of(instance).busesOff_;
  // A set bit means off, so the initial 0 has every bus on. The atomic read-modify-write changes
  // one bit and keeps the others; relaxed order is enough because the bit announces no other data.
  if (on) off.fetch_and(~bit, std::memory_order_relaxed);
  else off.fetch_or(bit, std::memory_order_relaxed);
}

// The exchange empties the slot as it reads it, so a second call without a new instance in between
// gets null.
void* Direct::takeLastMade() { return std::exchange(DISTRHO::SolvaneDpf::lastMade, nullptr); }

bool Direct::firstBusOn(void* instance, bool input) {
  const std::uint32_t bit = std::uint32_t{1} << (input ? 0 : 16);
  return (of(instance).busesOff_.load(std::memory_order_relaxed) & bit) == 0;
}

float* const* Direct::spareOutputs(void* instance) { return of(instance).spareChannels_; }

}  // namespace solvane::dpf
