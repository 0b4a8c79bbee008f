// A VST 2.4 library through the host side of our VST 2.4 layer. Every
// parameter is 0..1; the state is the plug-in's program chunk where it keeps
// one, else its parameter values as little-endian floats.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/Effect.h"
#include "host/FloatingPoint.h"
#include "host/Names.h"
#include "host/Seeding.h"
#include "vst/host/HostedPlugin.h"

namespace solvane::host {
namespace {

// Presents a VST 2.4 plug-in as an Effect. Methods that run plug-in code hold a PluginCall
// meanwhile; resume() and suspend() rely on their caller's. resumed_ records whether the plug-in
// is switched on, so that on and off calls stay paired through prepare, reset and destruction.
class Vst2Effect final : public Effect {
 public:
  explicit Vst2Effect(std::unique_ptr<vst::HostedPlugin> plugin, const std::string& library)
      : plugin_(std::move(plugin)) {
    PluginCall call;
    const vst::AEffect& e = *plugin_->effect();
    // effOpen goes first, before the plug-in is asked for names or parameters.
    plugin_->dispatch(vst::effOpen);
    info_.name = plugin_->text(vst::effGetEffectName);
    if (info_.name.empty()) info_.name = plugin_->text(vst::effGetProductString);
    // A plug-in that gives neither an effect name nor a product name goes by its library path.
    if (info_.name.empty()) info_.name = library;
    info_.vendor = plugin_->text(vst::effGetVendorString);
    info_.format = "VST2";
    info_.version = std::to_string(e.version);
    info_.path = library;
    info_.id = fourCharacters(e.uniqueID);
    info_.presetId = e.uniqueID;
    info_.presetVersion = e.version;
    info_.stateIsChunk = (e.flags & vst::effFlagsProgramChunks) != 0;
    info_.takesBanks = info_.stateIsChunk;
    // Without inputs or outputs the list stays empty rather than holding a 0.
    if (e.numInputs > 0) info_.inputChannels = {e.numInputs};
    if (e.numOutputs > 0) info_.outputChannels = {e.numOutputs};
    info_.offers32 = (e.flags & vst::effFlagsCanReplacing) != 0;
    info_.offers64 = (e.flags & vst::effFlagsCanDoubleReplacing) != 0;
    // The parameter values recorded here are those the plug-in holds right after opening.
    for (vst::VstInt32 i = 0; i < e.numParams; ++i)
      info_.parameters.push_back({plugin_->text(vst::effGetParamName, i), std::uint32_t(i), 0.0, 1.0,
                                  plugin_->getParameter(i), plugin_->dispatch(vst::effCanBeAutomated, i) != 0});
  }

  ~Vst2Effect() override {
    PluginCall call;
    suspend();
    // Destroyed here by hand, while `call` is still alive; left to the member's own destructor, it
    // would go after `call` had ended.
    plugin_.reset();
  }

  // Read anew on each call, so a delay the plug-in changes later is seen.
  int latency() override { return plugin_->effect()->initialDelay; }
  std::optional<double> tailSeconds() override {
    PluginCall call;
    const vst::VstIntPtr frames = plugin_->dispatch(vst::effGetTailSize);
    // In VST 2.4, 0 means the plug-in does not say and 1 means no tail. Larger values are frames
    // and need a sample rate: 96000 at 48000 Hz is 2 s, but unknown before prepare.
    if (frames <= 1 || !prepared()) return frames == 1 ? std::optional<double>(0.0) : std::nullopt;
    return double(frames) / sampleRate();
  }

  void reset() override {
    if (!resumed_) return;
    PluginCall call;
    // Switching off and on again is how the plug-in is told to drop what it still holds; one not
    // switched on is left alone.
    suspend();
    resume();
  }

  std::string programName() override {
    PluginCall call;
    return plugin_->text(vst::effGetProgramName);
  }
  // At most the format's length of a name; the plug-in reads a buffer of that size.
  void setProgramName(const std::string& name) override {
    PluginCall call;
    // copy() writes no terminator; the zeroed extra byte supplies it, and longer names are cut.
    char text[vst::kVstMaxProgNameLen + 1] = {};
    name.copy(text, vst::kVstMaxProgNameLen);
    plugin_->dispatch(vst::effSetProgramName, 0, 0, text);
  }

 protected:
  void doPrepare(double sampleRate, int maxBlock, Precision precision) override {
    PluginCall call;
    // Rate, block size and precision are set while the plug-in is off. On the first prepare
    // nothing is on yet and suspend() does nothing.
    suspend();
    plugin_->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    plugin_->dispatch(vst::effSetBlockSize, 0, maxBlock);
    plugin_->dispatch(vst::effSetProcessPrecision, 0, precision == Precision::bits64 ? 1 : 0);
    resume();
  }
  double doParameter(std::size_t index) override {
    PluginCall call;
    return plugin_->getParameter(vst::VstInt32(index));
  }
  void doSetParameter(std::size_t index, double value) override {
    PluginCall call;
    plugin_->setParameter(vst::VstInt32(index), static_cast<float>(value));
  }
  // VST 2.4 shows only the current value: set it, read, put the old one back.
  std::string doValueText(std::size_t index, double value) override {
    PluginCall call;
    const auto i = vst::VstInt32(index);
    const float old = plugin_->getParameter(i);
    // Compared as floats, which is what the plug-in takes: 0.1 as a double differs from 0.1f and
    // would force a needless change and restore.
    const bool other = static_cast<float>(value) != old;
    if (other) plugin_->setParameter(i, static_cast<float>(value));
    std::string text = plugin_->text(vst::effGetParamDisplay, i);
    // With the unit the plug-in gives it ("10.000000 seconds").
    if (const std::string unit = plugin_->text(vst::effGetParamLabel, i); !unit.empty()) text += " " + unit;
    if (other) plugin_->setParameter(i, old);
    return text;
  }
  void doProcess(const float* const* inputs, float* const* outputs, int frames) override {
    PluginCall call;
    // The format's process call takes non-const pointers, so the const is cast away for the call.
    plugin_->process(const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
  }
  void doProcess(const double* const* inputs, double* const* outputs, int frames) override {
    PluginCall call;
    plugin_->process(const_cast<double**>(inputs), const_cast<double**>(outputs), frames);
  }
  std::vector<std::uint8_t> doState() override {
    PluginCall call;
    if (takesChunks()) {
      void* data = nullptr;
      // Index 1 asks for the current program, not the bank. The plug-in owns the memory it points
      // to, so the bytes are copied out before returning. Size 0 is accepted as an empty state,
      // even with a null pointer.
      const vst::VstIntPtr size = plugin_->dispatch(vst::effGetChunk, 1, 0, &data);
      if (size < 0 || (size > 0 && !data)) throw HostError(info_.name + ": the plug-in handed out no state");
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      return {bytes, bytes + size};
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < info_.parameters.size(); ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(plugin_->getParameter(vst::VstInt32(i)));
      // Lowest byte first whatever the machine's order: 0.5 is 0x3F000000 and is stored as 00 00
      // 00 3F. doSetState reverses this.
      for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(bits >> (8 * b)));
    }
    return bytes;
  }
  void doSetState(std::span<const std::uint8_t> bytes) override {
    PluginCall call;
    if (takesChunks()) {
      std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());  // the plug-in may write into it
      plugin_->dispatch(vst::effSetChunk, 1, vst::VstIntPtr(copy.size()), copy.data());
      return;
    }
    // Checked before the first parameter is set, so a state of the wrong size changes nothing. Ten
    // parameters take exactly 40 bytes.
    if (bytes.size() != 4 * info_.parameters.size())
      throw HostError(info_.name + ": a state of " + std::to_string(bytes.size()) + " bytes (it takes " +
                      std::to_string(4 * info_.parameters.size()) + ")");
    for (std::size_t i = 0; i < info_.parameters.size(); ++i) {
      std::uint32_t bits = 0;
      for (int b = 0; b < 4; ++b) bits |= std::uint32_t(bytes[4 * i + std::size_t(b)]) << (8 * b);
      plugin_->setParameter(vst::VstInt32(i), std::bit_cast<float>(bits));
    }
  }
  // Index 0 of effSetChunk: the chunk is a bank, not one program.
  void doSetBankState(std::span<const std::uint8_t> bytes) override {
    if (!takesChunks()) return Effect::doSetBankState(bytes);  // refuses it
    PluginCall call;
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());  // the plug-in may write into it
    plugin_->dispatch(vst::effSetChunk, 0, vst::VstIntPtr(copy.size()), copy.data());
  }

 private:
  // Asks the plug-in's flags each time, whereas info_.stateIsChunk keeps what they were on
  // opening.
  bool takesChunks() const { return (plugin_->effect()->flags & vst::effFlagsProgramChunks) != 0; }
  void resume() {
    // Power on comes before start; suspend() undoes the two in reverse order.
    plugin_->dispatch(vst::effMainsChanged, 0, 1);
    plugin_->dispatch(vst::effStartProcess);
    resumed_ = true;
  }
  void suspend() {
    if (!resumed_) return;
    plugin_->dispatch(vst::effStopProcess);
    plugin_->dispatch(vst::effMainsChanged, 0, 0);
    resumed_ = false;
  }

  std::unique_ptr<vst::HostedPlugin> plugin_;
  bool resumed_ = false;
};

}  // namespace

std::unique_ptr<Effect> openVst2(const std::string& library) {
  std::string error;
  std::unique_ptr<vst::HostedPlugin> plugin;
  {
    // The inner scope holds the creation lock and the fixed seed for the load alone; both guards
    // are gone before an error is thrown or the constructor sends effOpen.
    SeededCreation seeded;
    PluginCall call;
    plugin = vst::HostedPlugin::load(library, error);
  }
  if (!plugin) throw HostError(error);
  return std::make_unique<Vst2Effect>(std::move(plugin), library);
}

}  // namespace solvane::host
