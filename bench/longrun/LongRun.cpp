// Hours of audio through the plug-in's record, as a host would send it:
// loud passages and digital silence, random block sizes on both sample types,
// random parameter automation and the odd saved-state restore. Every output
// sample must be finite and the peak bounded. Then a timing run: blocks of
// silence after a loud passage must cost what steady loud blocks cost (the
// input guard keeps the network away from denormal numbers).
//
//   solvane_longrun [--hours 24] [--instances 1] [--seed 1] [--peak-limit 16]
//
// Each instance runs the full length on its own thread with its own seed.
// Exit status 1 when a sample is not finite or the peak is over the limit.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugin/PluginEntry.h"
#include "plugin/SolvaneInfo.h"
#include "vst/aeffect.h"
#include "vst/host/HostedPlugin.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kMaxBlock = 4096;

struct Effect {
  Effect() {
    std::string error;
    plugin = vst::HostedPlugin::fromEntry(&solvane::pluginEntry, error);
    if (!plugin) {
      std::fprintf(stderr, "solvane_longrun: %s\n", error.c_str());
      std::exit(2);
    }
    e = plugin->effect();
  }
  std::unique_ptr<vst::HostedPlugin> plugin;  // closes the effect at the end
  vst::AEffect* e;
};

// What goes in: a passage of one kind and level, then the next.
class Source {
 public:
  explicit Source(std::mt19937_64& rng) : rng_(rng) { next(); }
  double sample(int channel) {
    if (left_ <= 0) next();
    switch (kind_) {
      case 0: return 0.0;
      case 1: return level_ * uniform_(rng_);
      case 2: return level_ * std::sin(phase_ + channel);
      case 3: return std::sin(phase_) >= 0.0 ? level_ : -level_;
      default: return (count_ % 4410 == 0) ? level_ : 0.0;  // clicks
    }
  }
  void advance() {
    phase_ = std::fmod(phase_ + step_, 2.0 * std::numbers::pi);
    ++count_;
    --left_;
  }

 private:
  void next() {
    // After a loud passage, silence half of the time; after silence, always sound.
    const bool wasLoud = kind_ != 0;
    kind_ = wasLoud && std::bernoulli_distribution(0.5)(rng_) ? 0 : std::uniform_int_distribution<int>(1, 4)(rng_);
    level_ = std::uniform_real_distribution<double>(0.05, 1.0)(rng_);
    step_ = 2.0 * std::numbers::pi * std::uniform_real_distribution<double>(20.0, 12000.0)(rng_) / kRate;
    const double seconds = kind_ == 0 ? std::uniform_real_distribution<double>(1.0, 90.0)(rng_)
                                      : std::uniform_real_distribution<double>(0.2, 30.0)(rng_);
    left_ = static_cast<long>(seconds * kRate);
  }
  std::mt19937_64& rng_;
  std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
  int kind_ = 1;
  double level_ = 0.5, phase_ = 0.0, step_ = 0.01;
  long left_ = 0, count_ = 0;
};

struct Figures {
  std::uint64_t frames = 0, blocks = 0, nonFinite = 0, automation = 0, restores = 0;
  double peak = 0.0;
  double seconds = 0.0;
};

int blockSize(std::mt19937_64& rng) {
  if (std::bernoulli_distribution(0.5)(rng)) return 32 << std::uniform_int_distribution<int>(0, 6)(rng);
  return std::uniform_int_distribution<int>(1, kMaxBlock)(rng);
}

template <typename Sample>
void runBlock(vst::AEffect* e, Source& source, int n, Figures& f) {
  thread_local std::vector<Sample> inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock);
  for (int i = 0; i < n; ++i) {
    inL[i] = static_cast<Sample>(source.sample(0));
    inR[i] = static_cast<Sample>(source.sample(1));
    source.advance();
  }
  Sample* in[2] = {inL.data(), inR.data()};
  Sample* out[2] = {outL.data(), outR.data()};
  if constexpr (sizeof(Sample) == sizeof(float)) e->processReplacing(e, in, out, n);
  else e->processDoubleReplacing(e, in, out, n);
  for (int i = 0; i < n; ++i) {
    const double l = outL[i], r = outR[i];
    if (!std::isfinite(l) || !std::isfinite(r)) ++f.nonFinite;
    else f.peak = std::max({f.peak, std::fabs(l), std::fabs(r)});
  }
}

Figures longRun(std::uint64_t totalFrames, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::srand(static_cast<unsigned>(seed));
  Effect fx;
  vst::AEffect* e = fx.e;
  Source source(rng);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Figures f;
  const auto start = std::chrono::steady_clock::now();
  while (f.frames < totalFrames) {
    if (std::bernoulli_distribution(0.05)(rng)) {
      e->setParameter(e, std::uniform_int_distribution<int>(0, solvane::info::kNumParams - 1)(rng), unit(rng));
      ++f.automation;
    }
    if (std::bernoulli_distribution(0.0005)(rng)) {
      float state[solvane::info::kNumParams];
      for (float& v : state) v = unit(rng);
      e->dispatcher(e, vst::effSetChunk, 0, sizeof state, state, 0.0f);
      ++f.restores;
    }
    const int n = static_cast<int>(std::min<std::uint64_t>(blockSize(rng), totalFrames - f.frames));
    if (std::bernoulli_distribution(0.7)(rng)) runBlock<float>(e, source, n, f);
    else runBlock<double>(e, source, n, f);
    f.frames += static_cast<std::uint64_t>(n);
    ++f.blocks;
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return f;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Time per 512-frame block of digital silence after a loud passage, long
// enough for an unguarded tail to decay into denormal numbers, against a twin
// instance that keeps getting loud noise. The two take turns block by block,
// so both see the same machine (clock, caches, other load).
// The defaults, but for the values given by the engine value they drive.
struct Setting {
  float solvane::ParameterValues::*engineValue;
  float value;
};
double tailTiming(const char* label, std::initializer_list<Setting> settings) {
  constexpr int kBlock = 512;
  constexpr int kPerWindow = static_cast<int>(10 * kRate / kBlock);  // 10 s windows
  std::srand(7);
  Effect tail, steady;
  for (int i = 0; i < solvane::info::kNumParams; ++i) {
    const solvane::info::Parameter& row = solvane::info::kParameters[std::size_t(i)];
    float value = row.defaultValue;
    for (const Setting& s : settings)
      if (s.engineValue == row.engineValue) value = s.value;
    tail.e->setParameter(tail.e, i, value);
    steady.e->setParameter(steady.e, i, value);
  }
  std::vector<float> noiseL(kBlock), noiseR(kBlock), zeros(kBlock, 0.0f), outL(kBlock), outR(kBlock);
  float* out[2] = {outL.data(), outR.data()};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::uint64_t subnormal = 0;
  auto timed = [&](vst::AEffect* e, float** in) {
    const auto t0 = std::chrono::steady_clock::now();
    e->processReplacing(e, in, out, kBlock);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  };
  // One 10 s window; returns the median time of the tail's blocks over the steady twin's.
  auto window = [&](bool loud, double& steadyMicros) {
    std::vector<double> t(kPerWindow), s(kPerWindow);
    for (int b = 0; b < kPerWindow; ++b) {
      for (int i = 0; i < kBlock; ++i) noiseL[i] = noise(rng), noiseR[i] = noise(rng);
      float* loudIn[2] = {noiseL.data(), noiseR.data()};
      float* silentIn[2] = {zeros.data(), zeros.data()};
      s[b] = timed(steady.e, loudIn);
      t[b] = timed(tail.e, loud ? loudIn : silentIn);
      for (int i = 0; i < kBlock; ++i)
        subnormal += (std::fpclassify(outL[i]) == FP_SUBNORMAL) + (std::fpclassify(outR[i]) == FP_SUBNORMAL);
    }
    steadyMicros = median(s);
    return median(t) / steadyMicros;
  };
  double steadyMicros = 0.0;
  double loudRatio = 0.0;
  for (int w = 0; w < 3; ++w) loudRatio = window(true, steadyMicros);  // 30 s loud on both
  std::vector<double> ratios;
  ratios.reserve(30);
  for (int w = 0; w < 30; ++w) ratios.push_back(window(false, steadyMicros));  // then 300 s of silence
  const double worst = *std::max_element(ratios.begin(), ratios.end());
  std::printf(
      "tail timing (%s), 512-frame blocks, steady %.2f us per block; both loud: %.3f; "
      "silence after loud, per 10 s, relative to steady:\n ",
      label, steadyMicros, loudRatio);
  for (double r : ratios) std::printf(" %.3f", r);
  std::printf("\n  worst %.3f, median %.3f, last 10 s %.3f; subnormal output samples %llu\n", worst, median(ratios),
              ratios.back(), static_cast<unsigned long long>(subnormal));
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  double hours = 24.0, peakLimit = 16.0;
  int instances = 1;
  std::uint64_t seed = 1;
  bool timing = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "solvane_longrun: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--hours") hours = std::atof(value());
    else if (a == "--instances") instances = std::max(1, std::atoi(value()));
    else if (a == "--seed") seed = std::strtoull(value(), nullptr, 10);
    else if (a == "--peak-limit") peakLimit = std::atof(value());
    else if (a == "--no-timing") timing = false;
    else {
      std::fprintf(stderr, "solvane_longrun: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  const auto totalFrames = static_cast<std::uint64_t>(hours * 3600.0 * kRate);

  std::vector<Figures> results(instances);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(instances));
  for (int k = 0; k < instances; ++k)
    threads.emplace_back([&, k] { results[k] = longRun(totalFrames, seed + static_cast<std::uint64_t>(k)); });
  for (auto& t : threads) t.join();

  bool ok = true;
  for (int k = 0; k < instances; ++k) {
    const Figures& f = results[k];
    std::printf(
        "instance %d: %.2f h of audio (%llu frames, %llu blocks, %llu parameter changes, %llu restores) "
        "in %.0f s, %.1f ns per frame; largest output %.4f; non-finite samples %llu\n",
        k, static_cast<double>(f.frames) / kRate / 3600.0, static_cast<unsigned long long>(f.frames),
        static_cast<unsigned long long>(f.blocks), static_cast<unsigned long long>(f.automation),
        static_cast<unsigned long long>(f.restores), f.seconds, 1e9 * f.seconds / static_cast<double>(f.frames), f.peak,
        static_cast<unsigned long long>(f.nonFinite));
    ok &= f.nonFinite == 0 && f.peak <= peakLimit;
  }
  if (timing) {
    using V = solvane::ParameterValues;
    tailTiming("defaults, all wet", {{&V::dryWet, 1.0f}});
    tailTiming("Regen 1, all wet",
               {{&V::regen, 1.0f}, {&V::derez, 1.0f}, {&V::filter, 1.0f}, {&V::earlyRF, 1.0f}, {&V::dryWet, 1.0f}});
  }
  std::printf("%s\n", ok ? "long run: all output finite, peak within limit" : "long run: FAILED");
  return ok ? 0 : 1;
}
