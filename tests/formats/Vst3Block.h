// One block of stereo 32-bit audio through a VST3 audio processor, as a host
// hands it over: one bus each way, the host's parameter changes if any, and a
// list for the plug-in's output parameter changes, which DPF expects in every
// call (Solvane reports none).
#pragma once

#include "travesty/audio_processor.h"

namespace formatstest {

struct NoParameterChanges {
  v3_funknown unknown{};
  v3_param_changes changes{};
  NoParameterChanges* self = this;
  NoParameterChanges() {
    unknown.query_interface = [](void*, const v3_tuid, void**) -> v3_result { return V3_NO_INTERFACE; };
    unknown.ref = unknown.unref = [](void*) -> uint32_t { return 1; };
    changes.get_param_count = [](void*) -> int32_t { return 0; };
    changes.get_param_data = [](void*, int32_t) -> v3_param_value_queue** { return nullptr; };
    changes.add_param_data = [](void*, v3_param_id*, int32_t*) -> v3_param_value_queue** { return nullptr; };
  }
  NoParameterChanges(const NoParameterChanges&) = delete;
  v3_param_changes** handle() { return reinterpret_cast<v3_param_changes**>(&self); }
};

inline v3_result processStereo(v3_audio_processor* proc, void* processor, float** in, float** out, int32_t frames,
                               NoParameterChanges& changes, v3_param_changes** inputChanges = nullptr) {
  v3_audio_bus_buffers inBus{}, outBus{};
  inBus.num_channels = outBus.num_channels = 2;
  inBus.channel_buffers_32 = in;
  outBus.channel_buffers_32 = out;
  v3_process_data data{};
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = frames;
  data.num_input_buses = data.num_output_buses = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.input_params = inputChanges;
  data.output_params = changes.handle();
  return proc->process(processor, &data);
}

}  // namespace formatstest
