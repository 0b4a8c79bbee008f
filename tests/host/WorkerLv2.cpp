// A tiny LV2 plug-in for the host's tests of the worker: each run() schedules
// work carrying the block's number k; work() answers k + 1000. Output "last"
// is, for the whole block, the last answer delivered before the block's run()
// (0 before any); output "ends" the number of end_run() calls before it.
// Input "in" is read by nothing.
#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

struct Plugin {
  const LV2_Worker_Schedule* schedule = nullptr;
  float* ports[3] = {};
  std::uint32_t blocks = 0, last = 0, ends = 0;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  const LV2_Worker_Schedule* schedule = nullptr;
  for (int i = 0; features && features[i]; ++i)
    if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0)
      schedule = static_cast<const LV2_Worker_Schedule*>(features[i]->data);
  if (!schedule) return nullptr;
  auto* p = new (std::nothrow) Plugin;
  if (p) p->schedule = schedule;
  return p;
}

void connect(LV2_Handle h, std::uint32_t port, void* data) {
  if (port < 3) static_cast<Plugin*>(h)->ports[port] = static_cast<float*>(data);
}

void run(LV2_Handle h, std::uint32_t frames) {
  auto& p = *static_cast<Plugin*>(h);
  for (std::uint32_t i = 0; i < frames; ++i) p.ports[1][i] = float(p.last), p.ports[2][i] = float(p.ends);
  const std::uint32_t k = p.blocks++;
  p.schedule->schedule_work(p.schedule->handle, sizeof k, &k);
}

LV2_Worker_Status work(LV2_Handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       std::uint32_t size, const void* data) {
  if (size != sizeof(std::uint32_t)) return LV2_WORKER_ERR_UNKNOWN;
  std::uint32_t k;
  std::memcpy(&k, data, sizeof k);
  const std::uint32_t answer = k + 1000;
  return respond(handle, sizeof answer, &answer);
}

LV2_Worker_Status workResponse(LV2_Handle h, std::uint32_t size, const void* data) {
  if (size == sizeof(std::uint32_t)) std::memcpy(&static_cast<Plugin*>(h)->last, data, size);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status endRun(LV2_Handle h) {
  ++static_cast<Plugin*>(h)->ends;
  return LV2_WORKER_SUCCESS;
}

const void* extensionData(const char* uri) {
  static const LV2_Worker_Interface kWorker = {work, workResponse, endRun};
  return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &kWorker : nullptr;
}

void cleanup(LV2_Handle h) { delete static_cast<Plugin*>(h); }

const LV2_Descriptor kDescriptor = {"urn:test:worker", instantiate, connect,      nullptr, run,
                                    nullptr,           cleanup,     extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
