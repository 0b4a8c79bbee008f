/*
 * Checks what callers pass in before handing the work to a format's do... methods. A value set by
 * the caller waits in pending_, one slot per parameter, until a block or a state save delivers it,
 * while restoring a state or loading a preset discards it. Blocks are accepted only after a
 * successful prepare(), in the precision and up to the size given there. Failed checks throw a
 * HostError that starts with the plug-in's name.
 */
#include "host/Effect.h"
#include "host/Names.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace solvane::host {
namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Sums over the ports: channel counts of 2 and 1 give 3, the number of channel pointers process()
// expects.
int EffectInfo::inputs() const { return std::accumulate(inputChannels.begin(), inputChannels.end(), 0); }
int EffectInfo::outputs() const { return std::accumulate(outputChannels.begin(), outputChannels.end(), 0); }

void Effect::prepare(double sampleRate, int maxBlock, Precision precision) {
  // Phrased as a negated range so that NaN, which fails every comparison, is refused as well.
  if (!(sampleRate >= 1.0 && sampleRate <= 1e6))
    throw HostError(info_.name + ": sample rate " + number(sampleRate) + " Hz is out of range (1 Hz to 1 MHz)");
  if (maxBlock < 1 || maxBlock > (1 << 20))
    throw HostError(info_.name + ": block size " + std::to_string(maxBlock) + " is out of range (1 to 1048576)");
  if (precision == Precision::bits64 && !info_.offers64)
    throw HostError(info_.name + ": the plug-in has no 64-bit processing");
  if (precision == Precision::bits32 && !info_.offers32)
    throw HostError(info_.name + ": the plug-in has no 32-bit processing");
  // Cleared before the plug-in is touched: if doPrepare() throws, blocks are refused until a later
  // prepare() succeeds, and the old rate and block size are not replaced.
  prepared_ = false;
  pending_.resize(info_.parameters.size());
  doPrepare(sampleRate, maxBlock, precision);
  sampleRate_ = sampleRate;
  maxBlock_ = maxBlock;
  precision_ = precision;
  prepared_ = true;
}

// Names are compared by their nameKey(). If several parameters share a key the first one wins, and
// a name whose key is empty matches none.
std::size_t Effect::parameterIndex(const std::string& name) const {
  const std::string key = nameKey(name);
  for (std::size_t i = 0; i < info_.parameters.size(); ++i)
    if (!key.empty() && nameKey(info_.parameters[i].name) == key) return i;
  std::string names;
  for (const auto& p : info_.parameters) names += (names.empty() ? "" : ", ") + p.name;
  throw HostError(info_.name + ": the plug-in has no parameter \"" + name + "\" (it has: " + names + ")");
}

double Effect::parameter(std::size_t index) {
  if (index >= info_.parameters.size()) throw HostError(info_.name + ": no parameter " + std::to_string(index));
  // A waiting value comes first, so a caller reads back what it has just set although the plug-in
  // has not received it yet.
  if (index < pending_.size() && pending_[index]) return *pending_[index];
  return doParameter(index);
}

void Effect::setParameter(std::size_t index, double value) {
  if (index >= info_.parameters.size()) throw HostError(info_.name + ": no parameter " + std::to_string(index));
  const ParameterInfo& p = info_.parameters[index];
  if (!(value >= p.minValue && value <= p.maxValue))
    throw HostError(info_.name + ": " + p.name + " = " + number(value) + " is out of range (" + number(p.minValue) +
                    " to " + number(p.maxValue) + ")");
  // Makes room for values set before the first prepare(); slots already filled keep their values.
  pending_.resize(info_.parameters.size());
  pending_[index] = value;
}

std::string Effect::valueText(std::size_t index, double value) {
  if (index >= info_.parameters.size()) throw HostError(info_.name + ": no parameter " + std::to_string(index));
  return doValueText(index, value);
}

// Each slot is emptied only after its value was applied, so if doSetParameter() throws, that value
// and the later ones are still waiting.
void Effect::flushPending() {
  for (std::size_t i = 0; i < pending_.size(); ++i)
    if (pending_[i]) {
      doSetParameter(i, *pending_[i]);
      pending_[i].reset();
    }
}

void Effect::checkBlock(int frames, Precision precision) const {
  if (!prepared_) throw HostError(info_.name + ": processed before it was prepared");
  if (precision != precision_)
    throw HostError(info_.name + ": prepared for " + (precision_ == Precision::bits64 ? "64" : "32") +
                    "-bit blocks, given the other precision");
  if (frames < 0 || frames > maxBlock_)
    throw HostError(info_.name + ": a block of " + std::to_string(frames) + " frames (at most " +
                    std::to_string(maxBlock_) + ")");
}

void Effect::process(const float* const* inputs, float* const* outputs, int frames) {
  checkBlock(frames, Precision::bits32);
  // Happens even for an empty block. Where changes travel with the block they stay in pending_
  // instead, until a block with frames comes.
  if (!changesTravelWithBlock()) flushPending();
  if (frames > 0) doProcess(inputs, outputs, frames);
}

void Effect::process(const double* const* inputs, double* const* outputs, int frames) {
  checkBlock(frames, Precision::bits64);
  if (!changesTravelWithBlock()) flushPending();
  if (frames > 0) doProcess(inputs, outputs, frames);
}

std::vector<std::uint8_t> Effect::state() {
  // Without this, the saved state would miss values set since the last block.
  flushPending();
  return doState();
}

void Effect::setState(std::span<const std::uint8_t> bytes) {
  // Values set before a state is restored give way to it.
  for (auto& value : pending_) value.reset();
  doSetState(bytes);
}

void Effect::setBankState(std::span<const std::uint8_t> bytes) {
  for (auto& value : pending_) value.reset();
  doSetBankState(bytes);
}

void Effect::doSetBankState(std::span<const std::uint8_t>) {
  throw HostError(info_.name + ": " + info_.format + " plug-ins take no banks here; give a program preset");
}

void Effect::loadPreset(const std::string& labelOrUri) {
  for (auto& value : pending_) value.reset();
  // On failure the message lists the presets there are, or says that the plug-in ships none.
  if (doLoadPreset(labelOrUri)) return;
  std::string names;
  for (const auto& n : presetNames()) names += (names.empty() ? "" : ", ") + n;
  if (names.empty()) throw HostError(info_.name + ": the plug-in ships no presets");
  throw HostError(info_.name + ": no preset \"" + labelOrUri + "\" (it has: " + names + ")");
}

std::vector<std::uint8_t> Effect::presetFile() {
  throw HostError(info_.name + ": no preset files for " + info_.format + " plug-ins here; use the state");
}

// Calls presetFile() for its exception, so both directions fail with the same message. A format
// that overrides presetFile() must override this too, or a file given to it would be dropped
// without an error.
void Effect::doLoadPresetFile(std::span<const std::uint8_t>) { presetFile(); }

void Effect::loadPresetFile(std::span<const std::uint8_t> bytes) {
  for (auto& value : pending_) value.reset();
  doLoadPresetFile(bytes);
}

}  // namespace solvane::host
