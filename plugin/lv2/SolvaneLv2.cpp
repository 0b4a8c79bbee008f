// The LV2 plug-in: a thin adapter from LV2's C interface to the plug-in core,
// needing no host feature (the core takes blocks of any length, so neither
// the options nor the URID feature is asked for). Ports: audio in 0 and 1,
// audio out 2 and 3, then the six parameters in table order (4 to 9), as the
// description (Solvane.ttl) states. Each run reads the six control ports once
// and hands their values to the core as the host wrote them (the engine's
// block set-up clamps them); an unconnected control port leaves its value.
// The host saves the control ports' values: they are the plug-in's state.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "plugin/PluginCore.h"

namespace {

namespace info = solvane::info;

constexpr std::uint32_t kAudioPorts = 4;

struct Instance {
  explicit Instance(float rate) : core(solvane::drawNoiseSeeds()), sampleRate(rate) {}
  solvane::PluginCore core;
  float sampleRate;
  const float* inputs[2] = {nullptr, nullptr};
  float* outputs[2] = {nullptr, nullptr};
  const float* controls[info::kNumParams] = {};
};

Instance& of(LV2_Handle handle) { return *static_cast<Instance*>(handle); }

// Each instance draws its noise seeds from rand(), as the VST 2.4 plug-in does.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
  if (!(rate > 0.0 && rate <= 4.0e6)) return nullptr;
  return new (std::nothrow) Instance(static_cast<float>(rate));
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  Instance& instance = of(handle);
  if (port < 2) {
    instance.inputs[port] = static_cast<const float*>(data);
  } else if (port < kAudioPorts) {
    instance.outputs[port - 2] = static_cast<float*>(data);
  } else if (port < kAudioPorts + info::kNumParams) {
    instance.controls[port - kAudioPorts] = static_cast<const float*>(data);
  }
}

void run(LV2_Handle handle, std::uint32_t frames) {
  Instance& instance = of(handle);
  for (int i = 0; i < info::kNumParams; ++i)
    if (instance.controls[i]) instance.core.setParameter(i, *instance.controls[i]);
  // Hosts may hand blocks of any length; the core takes up to INT32_MAX at once.
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = frames - done < 0x40000000u ? frames - done : 0x40000000u;
    const float* in[2] = {instance.inputs[0] ? instance.inputs[0] + done : nullptr,
                          instance.inputs[1] ? instance.inputs[1] + done : nullptr};
    float* out[2] = {instance.outputs[0] ? instance.outputs[0] + done : nullptr,
                     instance.outputs[1] ? instance.outputs[1] + done : nullptr};
    instance.core.process(in, out, static_cast<std::int32_t>(n), instance.sampleRate);
    done += n;
  }
}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const LV2_Descriptor kDescriptor = {
    info::kLv2Uri, instantiate, connectPort, nullptr,
    run,           nullptr,     cleanup,     [](const char*) -> const void* { return nullptr; }};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
