// Tiny effects with other channel layouts than Solvane's, for the renderer's
// tests: TEST_INPUTS in, TEST_OUTPUTS out, 32-bit processing only (as most
// third-party plug-ins). Output k is input k mod the inputs times k + 1, so a
// test can tell every output apart; with no inputs it is an instrument that
// plays a tone. TEST_BLOCK_SLEEP_MS makes every block take that long, so that a
// render lasts long enough to be interrupted; with TEST_SAYS_BLOCK it writes
// kInBlockLine to standard error as each block starts, so that a test knows
// the renderer is inside the effect. With TEST_CHUNKS its programs are chunks:
// it keeps the last chunk given, marked "bank:" or "program:" by how it came,
// and hands that back, so that a test sees which one a host gave.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "vst/AudioEffectX.h"

namespace {

constexpr vst::VstInt32 kInstrumentCategory = 2;
constexpr char kInBlockLine[] = "test effect: in a block\n";
#ifndef TEST_SAYS_BLOCK
#define TEST_SAYS_BLOCK 0
#endif
#ifndef TEST_CHUNKS
#define TEST_CHUNKS 0
#endif

class TestEffect : public vst::AudioEffectX {
 public:
  explicit TestEffect(vst::audioMasterCallback host) : AudioEffectX(host, 0, 0) {
    setNumInputs(TEST_INPUTS);
    setNumOutputs(TEST_OUTPUTS);
    setUniqueID(TEST_CHUNKS ? vst::fourCharCode("tstC") : vst::fourCharCode("tst0") + TEST_INPUTS * 16 + TEST_OUTPUTS);
    canProcessReplacing();
    if (TEST_CHUNKS) programsAreChunks();
    if (TEST_INPUTS == 0) cEffect_.flags |= vst::effFlagsIsSynth;
  }

  vst::VstInt32 getChunk(void** data, bool /*isPreset*/) override {
    *data = chunk_.data();
    return vst::VstInt32(chunk_.size());
  }
  vst::VstInt32 setChunk(void* data, vst::VstInt32 byteSize, bool isPreset) override {
    chunk_ = std::string(isPreset ? "program:" : "bank:") +
             std::string(static_cast<const char*>(data), std::size_t(byteSize));
    return 0;
  }

  vst::VstInt32 getPluginCategory() override { return TEST_INPUTS == 0 ? kInstrumentCategory : vst::kPlugCategEffect; }

  void processReplacing(float** inputs, float** outputs, vst::VstInt32 frames) override {
    for (int k = 0; k < TEST_OUTPUTS; ++k)
      for (vst::VstInt32 i = 0; i < frames; ++i)
        outputs[k][i] = TEST_INPUTS ? inputs[k % std::max(TEST_INPUTS, 1)][i] * float(k + 1)
                                    : float(0.5 * std::sin(0.0628 * double(played_ + i)));
    played_ += frames;
    if (TEST_SAYS_BLOCK) [[maybe_unused]]
      const auto said = write(STDERR_FILENO, kInBlockLine, sizeof kInBlockLine - 1);
    if (TEST_BLOCK_SLEEP_MS) std::this_thread::sleep_for(std::chrono::milliseconds(TEST_BLOCK_SLEEP_MS));
  }

 private:
  long long played_ = 0;
  std::string chunk_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTCALL VSTPluginMain(vst::audioMasterCallback host) {
  return (new TestEffect(host))->getAeffect();
}
