// The DAW test's signal tool: writes the test input and impulses, bounds how
// far two renders of the reverb may differ when their noise seeds differ, and
// compares a host's export with direct renders against that bound.
//
//   daw_match input OUT.wav [LEAD]      the test input, after LEAD extra silent frames;
//                                       prints its length in frames
//   daw_match impulse OUT.wav PHASE left|right   a unit impulse on frame PHASE of one input
//   daw_match guard-gain LEFT0.wav ... RIGHT0.wav ...   the guard noise's largest gain (below)
//   daw_match compare EXPORT.wav DRY WET GUARD_GAIN REF0.wav REF1.wav ...
//
// REFk is a direct render of the input with k leading silent frames, which
// compare drops: the host runs silence through the plug-in before it exports,
// and a silent frame moves the reverb's tick phase by one. The export must
// match one of the references within the bound on every sample.
#include <sndfile.h>

#include "ExportMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;

struct Stereo {
  std::vector<float> left, right;
  size_t frames() const { return left.size(); }
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "daw_match: %s\n", message.c_str());
  std::exit(2);
}

Stereo readStereo(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) fail(path + ": " + sf_strerror(nullptr));
  if (info.channels != 2) fail(path + ": not a stereo file");
  if (info.samplerate != kSampleRate) fail(path + ": not at 44100 Hz");
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * 2);
  sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  if (got != info.frames) fail(path + ": short read");
  Stereo out;
  for (size_t i = 0; i < interleaved.size(); i += 2) {
    out.left.push_back(interleaved[i]);
    out.right.push_back(interleaved[i + 1]);
  }
  return out;
}

// 64-bit impulse responses keep their doubles: channel by channel.
std::vector<std::vector<double>> readChannels(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) fail(path + ": " + sf_strerror(nullptr));
  if (info.channels != 2) fail(path + ": not a stereo file");
  std::vector<double> interleaved(static_cast<size_t>(info.frames) * 2);
  sf_count_t got = sf_readf_double(file, interleaved.data(), info.frames);
  sf_close(file);
  if (got != info.frames) fail(path + ": short read");
  std::vector<std::vector<double>> channels(2);
  for (size_t i = 0; i < interleaved.size(); ++i) channels[i % 2].push_back(interleaved[i]);
  return channels;
}

void writeStereo(const std::string& path, const Stereo& audio) {
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) fail(path + ": " + sf_strerror(nullptr));
  std::vector<float> interleaved;
  for (size_t i = 0; i < audio.frames(); ++i) {
    interleaved.push_back(audio.left[i]);
    interleaved.push_back(audio.right[i]);
  }
  sf_count_t wrote = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(audio.frames()));
  if (sf_close(file) != 0 || wrote != static_cast<sf_count_t>(audio.frames())) fail(path + ": cannot write");
}

// 50 ms of silence, 1.5 s of noise bursts over two tones that differ between
// the channels (never near zero, so the plug-in's input guard stays out of
// the way), then 1.5 s of silence for the tail.
Stereo testInput(size_t lead) {
  constexpr size_t kSilenceBefore = 2205, kSignal = 66150, kSilenceAfter = 66150;
  Stereo out;
  out.left.assign(lead + kSilenceBefore, 0.0f);
  out.right.assign(lead + kSilenceBefore, 0.0f);
  uint32_t noise = 0x9e3779b9u;
  for (size_t i = 0; i < kSignal; ++i) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    double t = static_cast<double>(i) / kSampleRate;
    double burst = (i % 11025) < 2205 ? 0.4 : 0.05;
    double n = (static_cast<double>(noise) / 4294967296.0 - 0.5) * burst;
    double left = 0.25 * std::sin(2 * M_PI * 220 * t) + n;
    double right = 0.2 * std::sin(2 * M_PI * 330 * t) - n;
    out.left.push_back(static_cast<float>(std::copysign(std::max(std::fabs(left), 1e-4), left)));
    out.right.push_back(static_cast<float>(std::copysign(std::max(std::fabs(right), 1e-4), right)));
  }
  out.left.resize(out.left.size() + kSilenceAfter, 0.0f);
  out.right.resize(out.right.size() + kSilenceAfter, 0.0f);
  return out;
}

// The files are the fully wet 64-bit responses to an impulse on frame 0, 1,
// ... of the left input, then the same for the right input; the gain is the
// larger of the two outputs'.
double guardGain(const std::vector<std::string>& irPaths) {
  if (irPaths.size() % 2 != 0) fail("guard-gain needs a left and a right response for every phase");
  const size_t phases = irPaths.size() / 2;
  double gain = 0.0;
  for (size_t output = 0; output < 2; ++output) {
    std::vector<std::vector<std::vector<double>>> responses(2);
    for (size_t input = 0; input < 2; ++input) {
      for (size_t phase = 0; phase < phases; ++phase) {
        const std::string& path = irPaths[input * phases + phase];
        std::vector<double> ir = readChannels(path)[output];
        if (ir.size() <= phase) fail(path + ": shorter than its impulse's position");
        responses[input].emplace_back(ir.begin() + static_cast<long>(phase), ir.end());
      }
    }
    gain = std::max(gain, daw::guardGain(responses));
  }
  return gain;
}

struct Mismatch {
  double worstRatio = 0.0;  // largest |difference| / bound
  size_t worstFrame = 0;
  double worstDifference = 0.0;
  double largestDifference = 0.0;
};

Mismatch measure(const Stereo& exported, const Stereo& reference, size_t lead, double guardBound) {
  Mismatch m;
  for (size_t i = 0; i < exported.frames(); ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      float a = channel == 0 ? exported.left[i] : exported.right[i];
      float b = channel == 0 ? reference.left[i + lead] : reference.right[i + lead];
      double difference = std::fabs(static_cast<double>(a) - static_cast<double>(b));
      double ratio = difference / (daw::ditherBound(a, b) + guardBound);
      m.largestDifference = std::max(m.largestDifference, difference);
      if (ratio > m.worstRatio) {
        m.worstRatio = ratio;
        m.worstFrame = i;
        m.worstDifference = difference;
      }
    }
  }
  return m;
}

double number(const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value)) fail(std::string("not a number: ") + text);
  return value;
}

int compare(const std::string& exportPath, double dryGain, double wet, double gain,
            const std::vector<std::string>& referencePaths) {
  Stereo exported = readStereo(exportPath);
  const double guardBound = daw::kGuardStep * (std::fabs(dryGain) + std::fabs(wet) * gain);
  std::printf("bound per sample: 2.83 float steps of dither + %.3g of guard noise\n", guardBound);
  bool matched = false;
  for (size_t lead = 0; lead < referencePaths.size(); ++lead) {
    Stereo reference = readStereo(referencePaths[lead]);
    // The export covers the whole input: a short one matches nothing.
    if (reference.frames() != exported.frames() + lead) {
      std::printf("lead %zu: %zu frames exported, %zu expected\n", lead, exported.frames(), reference.frames() - lead);
      continue;
    }
    Mismatch m = measure(exported, reference, lead, guardBound);
    std::printf("lead %zu: largest difference %.3g, worst %.3g of the bound at frame %zu\n", lead, m.largestDifference,
                m.worstRatio, m.worstFrame);
    matched = matched || m.worstRatio <= 1.0;
  }
  std::printf("%s: %s\n", exportPath.c_str(), matched ? "matches a direct render" : "matches no direct render");
  return matched ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "input") {
    size_t lead = args.size() > 2 ? static_cast<size_t>(number(args[2].c_str())) : 0;
    Stereo input = testInput(lead);
    writeStereo(args[1], input);
    std::printf("%zu\n", input.frames());
    return 0;
  }
  if (args.size() == 4 && args[0] == "impulse" && (args[3] == "left" || args[3] == "right")) {
    size_t phase = static_cast<size_t>(number(args[2].c_str()));
    Stereo impulse;
    impulse.left.assign(phase + 1, 0.0f);
    impulse.right.assign(phase + 1, 0.0f);
    (args[3] == "left" ? impulse.left : impulse.right)[phase] = 1.0f;
    writeStereo(args[1], impulse);
    return 0;
  }
  if (args.size() >= 2 && args[0] == "guard-gain") {
    std::printf("%.17g\n", guardGain({args.begin() + 1, args.end()}));
    return 0;
  }
  if (args.size() >= 6 && args[0] == "compare")
    return compare(args[1], number(args[2].c_str()), number(args[3].c_str()), number(args[4].c_str()),
                   {args.begin() + 5, args.end()});
  fail("usage: daw_match input|impulse|guard-gain|compare ... (see the source's opening comment)");
}
