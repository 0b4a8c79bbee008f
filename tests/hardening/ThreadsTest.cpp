// One audio thread processes blocks while other threads hammer the parameter,
// display, saved-state and program-name calls. Afterwards every block is
// checked against a single-threaded run of the engine with one whole set of
// parameter values: a block must never run with a mixture read mid-block.
//
// How the set each block read is pinned down: the writers only ever write the
// values of the current phase of a fixed schedule, and phases k and k + 1
// differ in one parameter. Before block k the audio thread waits until every
// writer has written phase k completely, then opens phase k + 1 and
// processes. So block k reads phase k or k + 1 for the one parameter that
// differs, the others are fixed: two candidate sets. The check follows every
// candidate whose output matches, bit for bit, and fails when none does.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "InProcessHost.h"
#include "engine/Reverb.h"
#include "plugin/SolvaneInfo.h"

namespace {

namespace info = solvane::info;
constexpr int kParams = info::kNumParams;
using Params = std::array<float, kParams>;
constexpr int kBlocks = 200;
constexpr int kParamWriters = 2;
constexpr int kWriters = kParamWriters + 1;  // the last one writes through the saved state
constexpr unsigned kSeed = 4242;

// Values a writer may store, with the display text each must show
// (dyadic values, so the text follows by hand: six truncated decimals). One
// row a parameter, chosen for what it drives: a new parameter needs its own.
struct Value {
  float value;
  const char* display;
};
const std::vector<Value> kChoices[] = {
    {{0.25f, "0.250000"}, {0.75f, "0.750000"}, {1.0f, "1.000000"}},          // Regen
    {{1.0f, "1.000000"}, {0.5f, "0.500000"}, {0.25f, "0.250000"}},           // Derez
    {{0.375f, "0.375000"}, {0.875f, "0.875000"}},                            // Filter
    {{0.125f, "0.125000"}, {0.625f, "0.625000"}},                            // EarlyRF
    {{0.0f, "0.000000"}, {0.0078125f, "0.007812"}, {0.03125f, "0.031250"}},  // Predlay
    {{0.75f, "0.750000"}, {0.25f, "0.250000"}, {1.0f, "1.000000"}},          // Dry/Wet
};
static_assert(std::size(kChoices) == kParams, "one row of choices a parameter");

// Phase k + 1 moves parameter k % kParams to its next choice.
struct Schedule {
  Schedule() {
    std::array<std::size_t, kParams> pick{};
    phases.resize(kBlocks + 1);
    for (int k = 0; k <= kBlocks; ++k) {
      if (k > 0) {
        const int p = (k - 1) % kParams;
        pick[p] = (pick[p] + 1) % kChoices[p].size();
      }
      for (int i = 0; i < kParams; ++i) phases[k][i] = kChoices[i][pick[i]].value;
    }
  }
  const Params& at(int k) const { return phases[std::clamp(k, 0, kBlocks)]; }
  std::vector<Params> phases;
};

const char* displayOf(int index, float value) {
  for (const Value& v : kChoices[index])
    if (v.value == value) return v.display;
  return "?";
}

constexpr int kWarmUpBlocks = 40;  // ~0.5 s of noise first, so every parameter shows promptly
// Long enough (>= 640 frames, over 120 ticks at the coarsest Derez used here)
// for a change of Regen or Filter to reach the output within its own block.
int blockFrames(int k) { return k < 0 ? 512 : 640 + (k * 97) % 512; }

template <typename Sample>
std::vector<Sample> blockInput(int k) {
  std::mt19937 rng(static_cast<unsigned>(k + kWarmUpBlocks) + 1);
  std::uniform_real_distribution<double> dist(-0.5, 0.5);
  std::vector<Sample> v(2 * blockFrames(k));
  // Every fifth block is silent, so the tail and the input guard are exercised too.
  if (k < 0 || k % 5 != 4)
    for (auto& s : v) s = static_cast<Sample>(dist(rng));
  return v;
}

std::atomic<bool> failed{false};
void fail(const std::string& what) {
  if (!failed.exchange(true)) std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

struct Shared {
  std::atomic<int> epoch{0};
  std::array<std::atomic<int>, kWriters> done{};  // last phase each writer wrote completely
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
};

// A writer that read phase e may meet the values of e - 1 (not yet overwritten),
// e, or e + 1 (another writer moved on while this one still repeats phase e).
bool isPhaseValue(const Schedule& s, int epoch, int index, float v) {
  return v == s.at(epoch - 1)[index] || v == s.at(epoch)[index] || v == s.at(epoch + 1)[index];
}

void parameterWriter(const hardening::Instance& plugin, const Schedule& schedule, Shared& shared, int id) {
  char text[vst::kVstMaxParamStrLen + 1];
  while (!shared.stop.load(std::memory_order_relaxed)) {
    const int e = shared.epoch.load(std::memory_order_acquire);
    const Params& p = schedule.at(e);
    for (int i = 0; i < kParams; ++i) {
      const int index = (i + id) % kParams;
      plugin.setParameter(index, p[index]);
      const float back = plugin.getParameter(index);
      if (!isPhaseValue(schedule, e, index, back))
        fail("getParameter(" + std::to_string(index) + ") returned a value never written: " + std::to_string(back));
      plugin.dispatch(vst::effGetParamDisplay, index, 0, text);
      bool known = false;
      for (int phase = e - 1; phase <= e + 1; ++phase)
        known |= std::strcmp(text, displayOf(index, schedule.at(phase)[index])) == 0;
      if (!known) fail("display of parameter " + std::to_string(index) + " is \"" + text + "\"");
    }
    // The name may be mid-rename in another thread: it must still be a terminated text.
    char name[vst::kVstMaxProgNameLen + 1];
    std::memset(name, 'Z', sizeof name);
    plugin.dispatch(vst::effGetProgramName, 0, 0, name);
    if (strnlen(name, sizeof name) > vst::kVstMaxProgNameLen) fail("program name read without its terminator");
    shared.writes.fetch_add(kParams, std::memory_order_relaxed);
    shared.done[id].store(e, std::memory_order_release);
    std::this_thread::yield();  // on few cores, lets the audio thread in
  }
}

void chunkWriter(const hardening::Instance& plugin, const Schedule& schedule, Shared& shared, int id) {
  while (!shared.stop.load(std::memory_order_relaxed)) {
    const int e = shared.epoch.load(std::memory_order_acquire);
    unsigned char bytes[info::kStateSize];
    for (int i = 0; i < kParams; ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(schedule.at(e)[i]);
      for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    plugin.dispatch(vst::effSetChunk, e & 1, sizeof bytes, bytes);
    void* chunk = nullptr;
    if (plugin.dispatch(vst::effGetChunk, e & 1, 0, &chunk) != solvane::info::kStateSize || chunk == nullptr) {
      fail("effGetChunk did not hand out the whole chunk");
      return;
    }
    for (int i = 0; i < kParams; ++i) {
      std::uint32_t bits = 0;
      for (int b = 0; b < 4; ++b) bits |= std::uint32_t{static_cast<const unsigned char*>(chunk)[4 * i + b]} << (8 * b);
      if (!isPhaseValue(schedule, e, i, std::bit_cast<float>(bits)))
        fail("saved state holds a value never written for parameter " + std::to_string(i));
    }
    // The name may be mid-rename in another thread: it must still be a terminated text.
    char name[vst::kVstMaxProgNameLen + 1];
    std::memset(name, 'Z', sizeof name);
    plugin.dispatch(vst::effGetProgramName, 0, 0, name);
    if (strnlen(name, sizeof name) > vst::kVstMaxProgNameLen) fail("program name read without its terminator");
    shared.writes.fetch_add(kParams, std::memory_order_relaxed);
    shared.done[id].store(e, std::memory_order_release);
    std::this_thread::yield();  // on few cores, lets the audio thread in
  }
}

// The only thread that renames, so each of its reads gives back its own last name.
void programNameUser(const hardening::Instance& plugin, Shared& shared) {
  const std::string names[] = {"Hall", "Plate", "a name of thirty characters ok", ""};
  for (long n = 0; !shared.stop.load(std::memory_order_relaxed); ++n) {
    std::string name = names[n % 4];
    plugin.dispatch(vst::effSetProgramName, 0, 0, name.data());
    if (plugin.programName() != name.substr(0, vst::kVstMaxProgNameLen)) fail("program name lost a rename");
    char effectName[vst::kVstMaxEffectNameLen + 1];
    plugin.dispatch(vst::effGetEffectName, 0, 0, effectName);
    if (std::strcmp(effectName, "Solvane") != 0) fail("effect name changed");
  }
}

struct Recorded {
  std::vector<float> f;
  std::vector<double> d;
};

template <typename Sample>
struct Block {
  explicit Block(int k) : n(blockFrames(k)), in(blockInput<Sample>(k)), out(2 * n) {}
  void process(const hardening::Instance& plugin) {
    Sample* inP[2] = {in.data(), in.data() + n};
    Sample* outP[2] = {out.data(), out.data() + n};
    plugin.process(inP, outP, n);
  }
  int n;
  std::vector<Sample> in, out;
};

template <typename Sample>
void referenceRun(solvane::Reverb& engine, const std::vector<Sample>& in, const Params& p, std::vector<Sample>& out) {
  const int n = static_cast<int>(in.size() / 2);
  const Sample* inP[2] = {in.data(), in.data() + n};
  Sample* outP[2] = {out.data(), out.data() + n};
  solvane::ParameterValues values;
  for (int i = 0; i < kParams; ++i) values.*info::kParameters[std::size_t(i)].engineValue = p[std::size_t(i)];
  engine.process(inP, outP, n, values, 44100.0f);
}

// Runs every history with both candidate sets of block k; keeps those that match.
template <typename Sample>
void followBlock(std::vector<std::unique_ptr<solvane::Reverb>>& histories, int k, const Params& oldSet,
                 const Params& newSet, const std::vector<Sample>& expected, bool& matchedOld, bool& matchedNew) {
  const std::vector<Sample> in = blockInput<Sample>(k);
  std::vector<Sample> out(expected.size());
  auto matches = [&](solvane::Reverb& engine, const Params& p) {
    referenceRun(engine, in, p, out);
    return std::memcmp(out.data(), expected.data(), out.size() * sizeof(Sample)) == 0;
  };
  // Engines are recycled: a fresh 1.1 MB allocation per copy is slow under sanitizers.
  static std::vector<std::unique_ptr<solvane::Reverb>> spare;
  std::vector<std::unique_ptr<solvane::Reverb>> next;
  for (auto& history : histories) {
    std::unique_ptr<solvane::Reverb> copy;
    if (spare.empty()) {
      copy = std::make_unique<solvane::Reverb>(*history);
    } else {
      copy = std::move(spare.back());
      spare.pop_back();
      *copy = *history;
    }
    const bool oldOk = matches(*copy, oldSet);
    const bool newOk = matches(*history, newSet);
    (oldOk ? next : spare).push_back(std::move(copy));
    (newOk ? next : spare).push_back(std::move(history));
    matchedOld |= oldOk;
    matchedNew |= newOk;
  }
  histories = std::move(next);
}

}  // namespace

int main() {
  const Schedule schedule;
  std::srand(kSeed);
  hardening::Instance plugin;
  if (!plugin) {
    std::fprintf(stderr, "FAIL: the entry returned no effect\n");
    return 1;
  }
  for (int i = 0; i < kParams; ++i) plugin.setParameter(i, schedule.at(0)[std::size_t(i)]);
  for (int k = -kWarmUpBlocks; k < 0; ++k) Block<float>(k).process(plugin);

  Shared shared;
  std::vector<std::thread> threads;
  threads.reserve(kParamWriters + 2);
  for (int w = 0; w < kParamWriters; ++w)
    threads.emplace_back(parameterWriter, std::cref(plugin), std::cref(schedule), std::ref(shared), w);
  threads.emplace_back(chunkWriter, std::cref(plugin), std::cref(schedule), std::ref(shared), kParamWriters);
  threads.emplace_back(programNameUser, std::cref(plugin), std::ref(shared));

  std::vector<Recorded> recorded(kBlocks);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kBlocks && !failed.load(); ++k) {
    for (auto& d : shared.done)
      while (d.load(std::memory_order_acquire) < k && !failed.load()) std::this_thread::yield();
    // The block is made first, so the next phase opens right as it starts.
    if (k % 2 == 0) {
      Block<float> block(k);
      shared.epoch.store(k + 1, std::memory_order_release);
      block.process(plugin);
      recorded[k].f = std::move(block.out);
    } else {
      Block<double> block(k);
      shared.epoch.store(k + 1, std::memory_order_release);
      block.process(plugin);
      recorded[k].d = std::move(block.out);
    }
  }
  shared.stop.store(true);
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed.load()) return 1;

  // Follow every single-threaded history that explains the outputs so far.
  std::srand(kSeed);
  std::vector<std::unique_ptr<solvane::Reverb>> histories;
  histories.push_back(std::make_unique<solvane::Reverb>(solvane::drawNoiseSeeds()));
  for (int k = -kWarmUpBlocks; k < 0; ++k) {
    std::vector<float> out(2 * blockFrames(k));
    referenceRun(*histories[0], blockInput<float>(k), schedule.at(0), out);
  }
  std::size_t mostHistories = 1;
  int sawNewValue = 0, ambiguous = 0;
  for (int k = 0; k < kBlocks; ++k) {
    bool matchedOld = false, matchedNew = false;
    if (k % 2 == 0)
      followBlock(histories, k, schedule.at(k), schedule.at(k + 1), recorded[k].f, matchedOld, matchedNew);
    else followBlock(histories, k, schedule.at(k), schedule.at(k + 1), recorded[k].d, matchedOld, matchedNew);
    if (histories.empty()) {
      std::fprintf(stderr, "FAIL: block %d matches no single-threaded run with one parameter set\n", k);
      return 1;
    }
    mostHistories = std::max(mostHistories, histories.size());
    if (histories.size() > 256) {
      std::fprintf(stderr, "FAIL: block %d leaves too many candidate histories\n", k);
      return 1;
    }
    sawNewValue += matchedNew && !matchedOld;
    ambiguous += matchedNew && matchedOld;
  }
  std::printf(
      "%d blocks in %.2f s beside %ld parameter writes; %d blocks read the next phase, "
      "%d matched both, at most %zu histories followed\n",
      kBlocks, seconds, shared.writes.load(), sawNewValue, ambiguous, mostHistories);
  return 0;
}
