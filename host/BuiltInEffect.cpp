// The built-in Solvane: the plug-in core itself, no binary interface between.
#include <cstdlib>
#include <cstring>

#include "host/Effect.h"
#include "host/Names.h"
#include "host/Seeding.h"
#include "plugin/PluginCore.h"
#include "vst/aeffect.h"

namespace solvane::host {
namespace {

class BuiltInEffect final : public Effect {
 public:
  explicit BuiltInEffect(NoiseSeeds seeds) : core_(std::make_unique<PluginCore>(seeds)) {
    info_.name = info::kEffectName;
    info_.vendor = info::kVendor;
    info_.format = "built-in";
    info_.version = info::kVersion;
    info_.inputChannels = {2};
    info_.outputChannels = {2};
    info_.offers64 = true;
    info_.id = fourCharacters(info::kUniqueId);
    info_.presetId = info::kUniqueId;
    info_.presetVersion = 1;  // as the VST 2.4 build's record says
    info_.takesBanks = true;  // as the VST 2.4 build, whose bank is its one program
    for (int i = 0; i < info::kNumParams; ++i) {
      const auto& p = info::kParameters[std::size_t(i)];
      info_.parameters.push_back({p.name, std::uint32_t(i), 0.0, 1.0, p.defaultValue, true});
    }
  }

  int latency() override { return 0; }
  std::optional<double> tailSeconds() override { return std::nullopt; }

  // In place: a new core would map a new arena for the delay lines, and
  // mapping serialises the threads of a process that renders in parallel.
  void reset() override { core_->resetEngine(); }

  // Kept as Solvane's VST 2.4 build keeps it, at most as long as a VST 2.4 name.
  std::string programName() override { return programName_; }
  void setProgramName(const std::string& name) override { programName_ = name.substr(0, vst::kVstMaxProgNameLen); }

 protected:
  void doPrepare(double sampleRate, int, Precision) override { rate_ = static_cast<float>(sampleRate); }
  double doParameter(std::size_t index) override { return core_->parameter(std::int32_t(index)); }
  void doSetParameter(std::size_t index, double value) override {
    core_->setParameter(std::int32_t(index), static_cast<float>(value));
  }
  std::string doValueText(std::size_t, double value) override {
    char text[PluginCore::kDisplayLength + 1] = {};
    PluginCore::displayText(static_cast<float>(value), text);
    return text;
  }
  void doProcess(const float* const* inputs, float* const* outputs, int frames) override {
    core_->process(inputs, outputs, frames, rate_);
  }
  void doProcess(const double* const* inputs, double* const* outputs, int frames) override {
    core_->process(inputs, outputs, frames, rate_);
  }
  std::vector<std::uint8_t> doState() override {
    const auto* bytes = static_cast<const std::uint8_t*>(core_->saveState());
    return {bytes, bytes + info::kStateSize};
  }
  void doSetState(std::span<const std::uint8_t> bytes) override {
    PluginCore::State values{};
    if (!PluginCore::decodeState(bytes.data(), bytes.size(), values))
      throw HostError(info_.name + ": a state of " + std::to_string(bytes.size()) + " bytes (it takes " +
                      std::to_string(info::kStateSize) + ")");
    core_->restoreState(bytes.data(), bytes.size());
  }
  void doSetBankState(std::span<const std::uint8_t> bytes) override { doSetState(bytes); }

 private:
  std::unique_ptr<PluginCore> core_;
  float rate_ = 44100.0f;
  std::string programName_ = "Default";
};

}  // namespace

NoiseSeeds seedsAfterSrand(unsigned seed) {
  SeededCreation seeded;
  std::srand(seed);
  return drawNoiseSeeds();
}

std::unique_ptr<Effect> openBuiltIn(NoiseSeeds seeds) { return std::make_unique<BuiltInEffect>(seeds); }

}  // namespace solvane::host
