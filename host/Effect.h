// One hosted audio effect, whatever its format: the built-in Solvane on its
// core, a VST 2.4 library, or a CLAP plug-in. Open it, read what it declares,
// prepare it for a rate and block size, process planar blocks, save and
// restore its state. Parameter values are in each parameter's own range as
// the plug-in declares it (0..1 for VST 2.4 and the built-in Solvane); a
// value set between blocks reaches the plug-in at the start of the next one.
// One instance is driven from one thread at a time; separate instances may
// run in parallel threads. Every failure is a HostError of one line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/OutputStep.h"

namespace solvane::host {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ParameterInfo {
  std::string name;
  std::uint32_t id = 0;  // the plug-in's own id (CLAP), else the index
  double minValue = 0, maxValue = 1, defaultValue = 0;
  bool automatable = true;
};

struct EffectInfo {
  std::string name, vendor, format, version;
  std::string path;  // the library, empty for the built-in Solvane
  // The format's own id: the VST 2.4 unique ID as four characters, the CLAP
  // id, the VST3 class id in hex, the LV2 URI.
  std::string id;
  // What a VST 2.4 preset file (.fxp) names the plug-in by: the VST 2.4
  // unique ID and version; for the other formats a hash of their id (Solvane's
  // own builds keep the VST 2.4 one, so presets go between them). A plug-in
  // whose state is no chunk (a VST 2.4 plug-in without chunks) saves and
  // takes its parameter values instead.
  std::int32_t presetId = 0, presetVersion = 0;
  bool stateIsChunk = true;
  // Takes a bank preset (.fxb) as one chunk: a VST 2.4 plug-in whose programs
  // are chunks, and the built-in Solvane (as its VST 2.4 build, the bank's
  // chunk is its state). The other formats keep one state, no banks.
  bool takesBanks = false;
  std::vector<int> inputChannels;  // per port, as declared
  std::vector<int> outputChannels;
  bool offers32 = true, offers64 = false;
  std::vector<ParameterInfo> parameters;
  int inputs() const;  // all ports' channels together
  int outputs() const;
};

enum class Precision { bits32, bits64 };

class Effect {
 public:
  virtual ~Effect() = default;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  const EffectInfo& info() const { return info_; }

  // Sample rate (1 Hz to 1 MHz), largest block, precision. Throws where the
  // plug-in refuses or does not offer the precision. Call again to change.
  void prepare(double sampleRate, int maxBlock, Precision precision);
  bool prepared() const { return prepared_; }
  double sampleRate() const { return sampleRate_; }
  int maxBlock() const { return maxBlock_; }
  Precision precision() const { return precision_; }

  // Frames of latency and of tail the plug-in reports (tail: empty when it
  // reports none or an endless one).
  virtual int latency() = 0;
  virtual std::optional<double> tailSeconds() = 0;

  std::size_t parameterIndex(const std::string& name) const;  // throws naming the choices
  double parameter(std::size_t index);                        // the value set last, or the plug-in's
  void setParameter(std::size_t index, double value);         // throws outside the range or for NaN
  std::string valueText(std::size_t index, double value);

  // Planar blocks of at most maxBlock() frames, info().inputs() and
  // info().outputs() channels, in the prepared precision.
  void process(const float* const* inputs, float* const* outputs, int frames);
  void process(const double* const* inputs, double* const* outputs, int frames);

  std::vector<std::uint8_t> state();
  void setState(std::span<const std::uint8_t> bytes);  // throws where the plug-in refuses it
  // Back to silence: delay lines cleared, parameters kept.
  virtual void reset() = 0;

  // The current program's name where the format keeps one (VST 2.4, and the
  // built-in Solvane as its VST 2.4 build does: "Default" until renamed);
  // empty elsewhere, where a name given is dropped.
  virtual std::string programName() { return {}; }
  virtual void setProgramName(const std::string& /*name*/) {}
  // A bank of programs as the plug-in's one chunk, where info().takesBanks;
  // throws elsewhere.
  void setBankState(std::span<const std::uint8_t> bytes);

  // The state as the format's own preset file (.vstpreset for VST3), and
  // back; throws for formats without one here.
  virtual std::vector<std::uint8_t> presetFile();
  void loadPresetFile(std::span<const std::uint8_t> bytes);

  // The presets the plug-in ships, by label (LV2); none elsewhere.
  virtual std::vector<std::string> presetNames() { return {}; }
  // Loads one of them by label or URI; throws naming the choices.
  void loadPreset(const std::string& labelOrUri);

 protected:
  Effect() = default;
  EffectInfo info_;

  virtual void doPrepare(double sampleRate, int maxBlock, Precision precision) = 0;
  virtual double doParameter(std::size_t index) = 0;
  // Applies a value now (between blocks, or before a block on the audio thread).
  virtual void doSetParameter(std::size_t index, double value) = 0;
  virtual std::string doValueText(std::size_t index, double value) = 0;
  virtual void doProcess(const float* const* inputs, float* const* outputs, int frames) = 0;
  virtual void doProcess(const double* const* inputs, double* const* outputs, int frames) = 0;
  virtual std::vector<std::uint8_t> doState() = 0;
  virtual void doSetState(std::span<const std::uint8_t> bytes) = 0;
  virtual void doSetBankState(std::span<const std::uint8_t> bytes);
  virtual bool doLoadPreset(const std::string&) { return false; }  // false: no such preset
  virtual void doLoadPresetFile(std::span<const std::uint8_t> bytes);
  // Formats that carry parameter changes in the block (CLAP) take them here;
  // the others get doSetParameter() before the block.
  virtual bool changesTravelWithBlock() const { return false; }
  std::vector<std::optional<double>>& pending() { return pending_; }
  void flushPending();

 private:
  void checkBlock(int frames, Precision precision) const;
  std::vector<std::optional<double>> pending_;
  bool prepared_ = false;
  double sampleRate_ = 0;
  int maxBlock_ = 0;
  Precision precision_ = Precision::bits32;
};

// The built-in Solvane with its noise seeds given, so that renders repeat.
std::unique_ptr<Effect> openBuiltIn(NoiseSeeds seeds);

// The noise seeds Solvane draws after srand(seed) (one caller at a time).
NoiseSeeds seedsAfterSrand(unsigned seed);

// The seeds a Solvane library draws when std::rand() starts from srand(1),
// as every instance openEffect() makes does: the built-in with these sounds
// as the libraries do.
inline constexpr NoiseSeeds kSeedsAfterSrand1{2490677913u, 3448036410u};

// A VST 2.4, CLAP, VST3 or LV2 plug-in by path, bundle folder, LV2 URI or
// name (searched along each format's variable and usual folders, by file
// name, then by the plug-ins' own names: host/PluginLookup.h). It is first loaded in a child process,
// killed after `probeSeconds`, so one that crashes or hangs while loading is
// refused here.
std::unique_ptr<Effect> openEffect(const std::string& pathOrName, double probeSeconds = 30.0);

// Opening by exact library path, without a search or a child process.
std::unique_ptr<Effect> openVst2(const std::string& library);
std::unique_ptr<Effect> openClap(const std::string& library);
// A VST3 bundle folder or module library, in this process.
std::unique_ptr<Effect> openVst3(const std::string& bundleOrLibrary);
bool isVst3Path(const std::string& text);
// An LV2 plug-in by bundle folder, URI or name, in this process.
std::unique_ptr<Effect> openLv2(const std::string& bundleUriOrName);
bool isLv2Reference(const std::string& text);  // an .lv2 folder or a URI
// The URIs of the LV2 plug-ins a bundle folder describes (read from its
// data; no library is loaded).
std::vector<std::string> lv2Plugins(const std::string& bundle);

}  // namespace solvane::host
