// Drives the Solvane plug-in library as a host does, on Windows and on Linux
// alike: loads it, checks both entry names and the record the entry returns,
// then renders a fixed scenario through one instance per sample type and
// writes what it saw into a folder, for comparison with the other platform:
//   record.txt    identity, parameter texts, chunk and program name
//   controls.txt  per block, the bits of regenGain, sincFreq and the 47 sinc
//                 taps as this runtime computes them (same engine sources)
//   rand.txt      the first rand() values after srand(kRandSeed): the
//                 instances draw their noise seeds from them
//   float.raw, double.raw   the rendered blocks, left then right channel
// It also renders the cross-build scenario (tests/engine/CrossBuildScenario.h)
// through the engine as this compiler builds it, at both sample types, and
// through the plug-in library at 64 bits, and checks the stored hashes.
// Usage: scenario-host <plug-in library> <output folder>
// Exit status 0 when every check passed, 1 after failed checks (one line each
// on stderr), 2 when the library cannot be loaded or a file not written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "engine/BlockControls.h"
#include "engine/OutputStep.h"
#include "engine/Reverb.h"
#include "engine/SincLowpass.h"
#include "plugin/SolvaneInfo.h"
#include "tests/engine/CrossBuildScenario.h"
#include "vst/host/HostedPlugin.h"

#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit builds need -msse2 -mfpmath=sse"
#endif

namespace {

using vst::HostedPlugin;

constexpr unsigned kRandSeed = 20240611;
constexpr int kRecordedDraws = 16;

int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "FAIL %s\n", what.c_str());
  ++failures;
}

template <typename T>
void expectEqual(const T& got, const T& want, const std::string& what) {
  if (got == want) return;
  std::ostringstream line;
  line << what << ": got " << got << ", expected " << want;
  fail(line.str());
}

template <typename T>
std::string bits(T value) {
  std::uint64_t raw = 0;
  std::memcpy(&raw, &value, sizeof value);
  std::string hex(2 * sizeof value, '0');
  for (std::size_t i = hex.size(); i-- > 0; raw >>= 4) hex[i] = "0123456789abcdef"[raw & 15];
  return hex;
}

// Both entry names must lead to one function.
void checkEntryNames(const std::string& path) {
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return fail("LoadLibrary " + path);
  auto entry = reinterpret_cast<void*>(GetProcAddress(library, "VSTPluginMain"));
  auto alias = reinterpret_cast<void*>(GetProcAddress(library, "main"));
#else
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return fail("dlopen " + path);
  void* entry = dlsym(library, "VSTPluginMain");
  void* alias = dlsym(library, "main");
#endif
  if (!entry) fail("no export VSTPluginMain");
  if (!alias) fail("no export main");
  if (entry != alias) fail("VSTPluginMain and main are different functions");
#if defined(_WIN32)
  FreeLibrary(library);
#else
  dlclose(library);
#endif
}

std::unique_ptr<HostedPlugin> load(const std::string& path) {
  std::string error;
  auto plugin = HostedPlugin::load(path, error);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return plugin;
}

std::string chunkHex(const HostedPlugin& plugin, vst::VstInt32 index, vst::VstIntPtr& size) {
  void* data = nullptr;
  size = plugin.dispatch(vst::effGetChunk, index, 0, &data);
  if (!data || size <= 0) return "";
  std::string hex;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (vst::VstIntPtr i = 0; i < size; ++i) hex += bits(bytes[i]);
  return hex;
}

// The record's own fields.
void checkFields(const HostedPlugin& plugin, std::ostream& out) {
  const vst::AEffect& e = *plugin.effect();
  out << "magic " << bits(e.magic) << "\nnumPrograms " << e.numPrograms << "\nnumParams " << e.numParams
      << "\nnumInputs " << e.numInputs << "\nnumOutputs " << e.numOutputs << "\nflags " << e.flags << "\nuniqueID "
      << bits(e.uniqueID) << "\ninitialDelay " << e.initialDelay << "\nversion " << e.version << "\n";
  expectEqual(e.magic, vst::kEffectMagic, "magic");
  expectEqual(e.numPrograms, 0, "numPrograms");
  expectEqual(e.numParams, 6, "numParams");
  expectEqual(e.numInputs, 2, "numInputs");
  expectEqual(e.numOutputs, 2, "numOutputs");
  expectEqual(e.flags, vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsCanDoubleReplacing,
              "flags");
  expectEqual(e.uniqueID, 0x736c766e, "uniqueID");
  expectEqual(e.initialDelay, 0, "initialDelay");
  if (!e.processReplacing || !e.processDoubleReplacing || !e.setParameter || !e.getParameter)
    fail("record lacks a function pointer");
}

// The identity texts, the numbers and the canDo answers.
void checkAnswers(const HostedPlugin& plugin, std::ostream& out) {
  struct TextAnswer {
    vst::VstInt32 opcode;
    const char* name;
    const char* want;
  };
  for (const TextAnswer& t : {TextAnswer{vst::effGetEffectName, "effectName", "Solvane"},
                              TextAnswer{vst::effGetVendorString, "vendor", "merrowgate"},
                              TextAnswer{vst::effGetProductString, "product", "merrowgate Solvane"}}) {
    const std::string got = plugin.text(t.opcode);
    out << t.name << " " << got << "\n";
    expectEqual(got, std::string(t.want), t.name);
  }
  struct NumberAnswer {
    vst::VstInt32 opcode;
    const char* name;
    vst::VstIntPtr want;
  };
  for (const NumberAnswer& n :
       {NumberAnswer{vst::effGetVendorVersion, "vendorVersion", 1000},
        NumberAnswer{vst::effGetPlugCategory, "category", vst::kPlugCategEffect},
        NumberAnswer{vst::effGetVstVersion, "vstVersion", 2400}, NumberAnswer{vst::effGetTailSize, "tailSize", 0}}) {
    const vst::VstIntPtr got = plugin.dispatch(n.opcode);
    out << n.name << " " << got << "\n";
    expectEqual(got, n.want, n.name);
  }
  struct CanDo {
    const char* text;
    vst::VstIntPtr want;
  };
  for (const CanDo& c :
       {CanDo{"plugAsChannelInsert", 1}, CanDo{"plugAsSend", 1}, CanDo{"x2in2out", 1}, CanDo{"plugassend", -1},
        CanDo{"2in2out", -1}, CanDo{"", -1}, CanDo{"receiveVstMidiEvent", -1}}) {
    char text[64];
    std::strcpy(text, c.text);
    const vst::VstIntPtr got = plugin.dispatch(vst::effCanDo, 0, 0, text);
    out << "canDo '" << c.text << "' " << got << "\n";
    expectEqual(got, c.want, std::string("canDo ") + c.text);
  }
}

// The parameters' names, labels and default displays, then the display of chosen values.
void checkParameters(const HostedPlugin& plugin, std::ostream& out) {
  namespace info = solvane::info;
  for (int i = 0; i < info::kNumParams; ++i) {
    const info::Parameter& row = info::kParameters[i];
    const std::string name = plugin.text(vst::effGetParamName, i);
    const std::string label = plugin.text(vst::effGetParamLabel, i);
    const std::string display = plugin.text(vst::effGetParamDisplay, i);
    out << "param " << i << " '" << name << "' '" << label << "' '" << display << "'\n";
    expectEqual(name, std::string(row.name), "name of parameter " + std::to_string(i));
    expectEqual(label, std::string(row.label), "label of parameter " + std::to_string(i));
    // Every default is 0, 0.5 or 1, whose texts need no rounding rule.
    const char* text = row.defaultValue == 0.0f ? "0.000000" : row.defaultValue == 1.0f ? "1.000000" : "0.500000";
    expectEqual(display, std::string(text), "default display of parameter " + std::to_string(i));
  }
  // The display text is made with floor and fmod of the C runtime.
  struct Display {
    float value;
    const char* want;
  };
  for (const Display& d :
       {Display{0.25f, "0.250000"}, Display{0.7f, "0.699999"}, Display{-0.5f, "-0.50000"}, Display{1.5f, "1.500000"},
        Display{12.345f, "12.34500"}, Display{1234567.5f, "1234567."}, Display{1e8f, "Huge!"}}) {
    plugin.setParameter(5, d.value);
    const std::string got = plugin.text(vst::effGetParamDisplay, 5);
    out << "display " << bits(d.value) << " '" << got << "'\n";
    expectEqual(got, std::string(d.want), "display of " + bits(d.value));
  }
  expectEqual(plugin.getParameter(5), 1e8f, "getParameter after setParameter");
}

// The chunk of the default values, then the values a chunk sets, clamped.
void checkChunks(const HostedPlugin& plugin, std::ostream& out) {
  plugin.setParameter(5, 0.5f);
  namespace info = solvane::info;
  std::string wantDefaults;
  for (const info::Parameter& row : info::kParameters) {
    unsigned char bytes[4];
    std::memcpy(bytes, &row.defaultValue, 4);
    for (unsigned char byte : bytes) wantDefaults += bits(byte);
  }
  vst::VstIntPtr size = 0;
  for (vst::VstInt32 index : {0, 1}) {  // bank and program: the same block
    const std::string chunk = chunkHex(plugin, index, size);
    out << "chunk " << index << " " << size << " " << chunk << "\n";
    expectEqual(chunk, wantDefaults, "chunk " + std::to_string(index) + " after creation");
  }
  // The six values of 1.0, then the defaults of any parameter added since.
  float stored[info::kNumParams], clamped[info::kNumParams];
  const float stored6[6] = {-0.25f, 1.5f, 0.3f, 0.0f, 1.0f, 0.75f};
  const float clamped6[6] = {0.0f, 1.0f, 0.3f, 0.0f, 1.0f, 0.75f};
  for (int i = 0; i < info::kNumParams; ++i) {
    stored[i] = i < 6 ? stored6[i] : info::kParameters[i].defaultValue;
    clamped[i] = i < 6 ? clamped6[i] : info::kParameters[i].defaultValue;
  }
  char block[sizeof stored + 8] = {};  // longer than needed: the bytes after the values do not count
  std::memcpy(block, stored, sizeof stored);
  plugin.dispatch(vst::effSetChunk, 1, sizeof block, block);
  std::string wantRestored;
  for (int i = 0; i < info::kNumParams; ++i) {
    expectEqual(plugin.getParameter(i), clamped[i], "parameter " + std::to_string(i) + " after setChunk");
    unsigned char bytes[4];
    std::memcpy(bytes, &clamped[i], 4);
    for (unsigned char byte : bytes) wantRestored += bits(byte);
  }
  const std::string restored = chunkHex(plugin, 1, size);
  out << "chunk restored " << size << " " << restored << "\n";
  expectEqual(restored, wantRestored, "chunk after setChunk");
}

// The program name, and its renaming cut to 24 characters.
void checkProgramName(const HostedPlugin& plugin, std::ostream& out) {
  const std::string programName = plugin.text(vst::effGetProgramName);
  expectEqual(programName, std::string("Default"), "program name after creation");
  char longName[] = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  plugin.dispatch(vst::effSetProgramName, 0, 0, longName);
  const std::string renamed = plugin.text(vst::effGetProgramName);
  out << "programName '" << programName << "' renamed '" << renamed << "'\n";
  expectEqual(renamed, std::string("abcdefghijklmnopqrstuvwx"), "program name after renaming");
}

// Checks the record against its documented values and writes every answer to
// `out`, so that the platforms can also be compared line by line.
void checkRecord(const HostedPlugin& plugin, std::ostream& out) {
  checkFields(plugin, out);
  checkAnswers(plugin, out);
  checkParameters(plugin, out);
  checkChunks(plugin, out);
  checkProgramName(plugin, out);
}

struct Block {
  int frames;
  float regen, derez, filter, earlyRF, predelay, dryWet, sampleRate;
};

// Ordinary values: "Filter" 0.505 and 0.688 and "Regen" 0.101, 0.524 and
// 0.895 among them, whose taps and cubes the platforms' maths libraries
// rounded differently before the engine computed them itself.
constexpr Block kBlocks[] = {
    {700, 0.101f, 1.0f, 0.688f, 0.5f, 0.0f, 0.5f, 44100.0f},
    {333, 0.895f, 0.5f, 0.505f, 0.8f, 0.01f, 0.75f, 44100.0f},
    {0, 0.524f, 0.25f, 0.2f, 0.2f, 0.05f, 1.0f, 48000.0f},
    {1024, 0.524f, 0.25f, 0.688f, 0.2f, 0.05f, 1.0f, 48000.0f},
    {777, 0.5f, 1.0f, 0.3f, 1.0f, 0.0f, 0.3f, 44100.0f},
    {2048, 1.0f, 0.1f, 0.31f, 0.5f, 0.02f, 0.6f, 44100.0f},
    {1200, 0.101f, 1.0f, 0.505f, 0.5f, 0.0f, 0.5f, 96000.0f},
};

solvane::ParameterValues valuesOf(const Block& b) {
  return {b.regen, b.derez, b.filter, b.earlyRF, b.predelay, b.dryWet};
}

int totalFrames() {
  int frames = 0;
  for (const Block& b : kBlocks) frames += b.frames;
  return frames;
}

// Frame 0 is silent (the input guard turns it into seed x 1.18e-17), then
// noise, one impulse per channel, and silence for the tail. Every value is
// exact in float, so both platforms feed the same samples.
std::vector<float> testSignal(std::uint32_t state, int impulseAt, float impulse) {
  std::vector<float> signal(static_cast<std::size_t>(totalFrames()), 0.0f);
  for (int i = 1; i < 2500; ++i) {
    state = solvane::advanceSeed(state);
    signal[i] = static_cast<float>(state >> 8) * 0x1p-24f - 0.5f;
  }
  signal[impulseAt] = impulse;
  return signal;
}

void writeControls(std::ostream& out) {
  auto sinc = std::make_unique<solvane::SincLowpass>();
  for (std::size_t i = 0; i < std::size(kBlocks); ++i) {
    const solvane::BlockControls c = solvane::deriveBlockControls(valuesOf(kBlocks[i]), kBlocks[i].sampleRate);
    sinc->prepare(c.sincFreq);
    out << "block " << i << " regenGain " << bits(c.regenGain) << " sincFreq " << bits(c.sincFreq) << " taps";
    for (double tap : sinc->taps()) out << " " << bits(tap);
    out << "\n";
  }
}

template <typename Sample>
std::vector<Sample> render(const HostedPlugin& plugin, const std::vector<float>& left,
                           const std::vector<float>& right) {
  std::vector<Sample> inL(left.begin(), left.end()), inR(right.begin(), right.end());
  std::vector<Sample> outL(inL.size()), outR(inR.size());
  plugin.dispatch(vst::effOpen);
  plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, kBlocks[0].sampleRate);
  plugin.dispatch(vst::effSetBlockSize, 0, 2048);
  plugin.dispatch(vst::effMainsChanged, 0, 1);
  float rate = kBlocks[0].sampleRate;
  std::size_t at = 0;
  for (const Block& b : kBlocks) {
    if (b.sampleRate != rate) {
      plugin.dispatch(vst::effMainsChanged, 0, 0);
      plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, b.sampleRate);
      plugin.dispatch(vst::effMainsChanged, 0, 1);
      rate = b.sampleRate;
    }
    const float values[6] = {b.regen, b.derez, b.filter, b.earlyRF, b.predelay, b.dryWet};
    for (int i = 0; i < 6; ++i) plugin.setParameter(i, values[i]);
    Sample* in[2] = {inL.data() + at, inR.data() + at};
    Sample* out[2] = {outL.data() + at, outR.data() + at};
    plugin.process(in, out, b.frames);
    at += static_cast<std::size_t>(b.frames);
  }
  plugin.dispatch(vst::effMainsChanged, 0, 0);
  outL.insert(outL.end(), outR.begin(), outR.end());
  return outL;
}

std::string hex(std::uint64_t value) { return bits(value); }

// The cross-build scenario: the engine linked here at both sample types with
// the scenario's seeds, and the library's instances (whose seeds come from
// rand()) at 64 bits, where the seeds play no part.
void checkCrossBuildScenario(const std::string& library) {
  const auto& runs = crossbuild::runs();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const crossbuild::Run& run = runs[r];
    const crossbuild::Hashes& want = crossbuild::kHashes[r];
    const std::string name = "cross-build scenario run " + std::to_string(r);
    auto viaEngine = [&]<typename Sample>(Sample) {
      auto engine = std::make_unique<solvane::Reverb>(crossbuild::kSeeds);
      return crossbuild::renderHash<Sample>(
          run, [&](Sample** in, Sample** out, int frames, const crossbuild::Block& b, float rate) {
            const Sample* inputs[2] = {in[0], in[1]};
            engine->process(inputs, out, frames, crossbuild::valuesOf(b), rate);
          });
    };
    expectEqual(hex(viaEngine(0.0)), hex(want.output64), name + ", engine, 64-bit");
    expectEqual(hex(viaEngine(0.0f)), hex(want.output32), name + ", engine, 32-bit");
    const auto plugin = load(library);
    plugin->dispatch(vst::effOpen);
    plugin->dispatch(vst::effSetSampleRate, 0, 0, nullptr, run.sampleRate);
    plugin->dispatch(vst::effSetBlockSize, 0, 8192);
    plugin->dispatch(vst::effMainsChanged, 0, 1);
    const std::uint64_t viaPlugin = crossbuild::renderHash<double>(
        run, [&](double** in, double** out, int frames, const crossbuild::Block& b, float) {
          const float values[6] = {b.regen, b.derez, b.filter, b.earlyRF, b.predelay, b.dryWet};
          for (int i = 0; i < 6; ++i) plugin->setParameter(i, values[i]);
          plugin->process(in, out, frames);
        });
    plugin->dispatch(vst::effMainsChanged, 0, 0);
    expectEqual(hex(viaPlugin), hex(want.output64), name + ", plug-in library, 64-bit");
  }
}

template <typename T>
void writeFile(const std::string& path, const T& content) {
  std::ofstream file(path, std::ios::binary);
  if constexpr (std::is_same_v<T, std::string>) {
    file << content;
  } else {
    file.write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size() * sizeof content[0]));
  }
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scenario-host <plug-in library> <output folder>\n");
    return 2;
  }
  const std::string library = argv[1], folder = std::string(argv[2]) + "/";
  checkEntryNames(library);

  // Each instance draws two seeds when it is created: float, double, record.
  std::srand(kRandSeed);
  const auto floatPlugin = load(library);
  const auto doublePlugin = load(library);
  const auto recordPlugin = load(library);
  std::srand(kRandSeed);
  std::string draws;
  for (int i = 0; i < kRecordedDraws; ++i) draws += std::to_string(std::rand()) + (i + 1 < kRecordedDraws ? " " : "\n");
  std::srand(kRandSeed);
  std::uint32_t seeds[6];
  for (std::uint32_t& seed : seeds) seed = solvane::drawNoiseSeed();

  std::ostringstream record;
  checkRecord(*recordPlugin, record);
  std::ostringstream controls;
  writeControls(controls);

  const std::vector<float> left = testSignal(0x9e3779b9u, 2500, 1.0f);
  const std::vector<float> right = testSignal(0x7f4a7c15u, 2550, -0.75f);
  const std::vector<float> floatOut = render<float>(*floatPlugin, left, right);
  const std::vector<double> doubleOut = render<double>(*doublePlugin, left, right);

  // The first frame ticks with an empty curve, so its output is the guarded
  // silent input times the dry gain: the seeds the instance drew.
  const double dryGain = 1.0 - static_cast<double>(kBlocks[0].dryWet);
  const std::size_t frames = left.size();
  expectEqual(bits(doubleOut[0]), bits(static_cast<double>(seeds[2]) * 1.18e-17 * dryGain),
              "first left output: the double instance did not use the rand() seed " + std::to_string(seeds[2]));
  expectEqual(bits(doubleOut[frames]), bits(static_cast<double>(seeds[3]) * 1.18e-17 * dryGain),
              "first right output: the double instance did not use the rand() seed " + std::to_string(seeds[3]));

  checkCrossBuildScenario(library);

  writeFile(folder + "record.txt", record.str());
  writeFile(folder + "controls.txt", controls.str());
  writeFile(folder + "rand.txt", draws);
  writeFile(folder + "float.raw", floatOut);
  writeFile(folder + "double.raw", doubleOut);
  // The DLL is built from the same engine and chooses its kernels the same way.
  writeFile(folder + "lanes.txt", std::to_string(solvane::batch::widestLanes()) + "\n");
  return failures == 0 ? 0 : 1;
}
