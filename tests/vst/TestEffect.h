// A bare effect on the VST layer for the layer's own tests: it counts the
// process calls that reach it and can hold one inside until the test lets it
// go. It is made with new; effClose deletes it.
#pragma once

#include <atomic>
#include <thread>

#include "vst/AudioEffect.h"

namespace vsttest {

class TestEffect : public vst::AudioEffect {
 public:
  explicit TestEffect(std::atomic<bool>* destroyed = nullptr) : AudioEffect(nullptr, 0, 2), destroyed_(destroyed) {
    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing();
  }
  ~TestEffect() override {
    if (destroyed_) destroyed_->store(!inside.load());
  }

  void processReplacing(float** /*inputs*/, float** /*outputs*/, vst::VstInt32 /*frames*/) override {
    calls.fetch_add(1);
    lastRate.store(getSampleRate());
    if (holdNext.exchange(false)) {
      inside.store(true);
      while (!letGo.load()) std::this_thread::yield();
      inside.store(false);
    }
  }

  std::atomic<int> calls{0};
  std::atomic<float> lastRate{0.0f};
  std::atomic<bool> holdNext{false};  // the next process call waits for letGo
  std::atomic<bool> inside{false};
  std::atomic<bool> letGo{false};

 private:
  std::atomic<bool>* destroyed_;  // set on destruction: true when no process call was inside
};

// Drives a TestEffect through its record as a host does.
struct Host {
  explicit Host(TestEffect* effect) : record(effect->getAeffect()) {}
  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) const {
    return record->dispatcher(record, opcode, 0, value, ptr, opt);
  }
  void process() const {
    float left[4] = {}, right[4] = {};
    float* channels[2] = {left, right};
    record->processReplacing(record, channels, channels, 4);
  }
  void processWithoutChannels() const { record->processReplacing(record, nullptr, nullptr, 4); }
  vst::AEffect* record;
};

}  // namespace vsttest
