// The built program end to end: files in, files out, as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "Harness.h"
#include "plugin/SolvaneInfo.h"
#include "vst/host/HostedPlugin.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

// libsndfile format codes: the container sits in the SF_FORMAT_TYPEMASK bits and the sample type
// in the SF_FORMAT_SUBMASK bits, so one int serves both to write a test signal and to check what
// came back.
constexpr int kDouble = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
constexpr int kFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Gives each test a folder of its own, named after suite and test, so the many tests that write
// "in.wav" or "out.wav" don't meet in one place.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = scratchFolder(std::string(info->test_suite_name()) + "-" + info->name());
  }
  void TearDown() override {
    // A failed test keeps its folder, so the audio it compared can still be inspected. Non-fatal
    // EXPECT failures count here too.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // Plain string paths, ready to be joined into a command line. at("") yields the folder with a
  // trailing separator, which the channel layout test uses as a prefix for its file names.
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

std::string vstPath() { return SOLVANE_VST_PATH; }

// Largest magnitude over all channels in frames [from, to). The bounds are frames while the
// samples are interleaved, so frames 10 to 12 of a stereo file read samples 20 to 23. An empty
// range gives 0; `to` must not exceed a.frames(), as nothing is checked here.
double peakOf(const Audio& a, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = from * a.channels; i < to * a.channels; ++i) peak = std::max(peak, std::abs(a.samples[i]));
  return peak;
}

// Returns at most `count` bytes. Cutting to gcount() makes a short file give a short string and an
// unreadable one an empty string, instead of NUL padding that could be mistaken for file content.
std::string leadingBytes(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), std::streamsize(count));
  return bytes.substr(0, std::size_t(in.gcount()));
}

TEST_F(Cli, OutputKeepsRateAndSampleTypeAndIsInputPlusTail) {
  struct Case {
    int channels, rate, format;
    const char *in, *out;
    int expectedFormat;
  };
  const Case cases[] = {
      {2, 48000, kFloat, "f.wav", "f-out.wav", kFloat},
      {1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "m.wav", "m-out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {2, 96000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "p.wav", "p-out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {2, 22050, kDouble, "d.aiff", "d-out.wav", kDouble},
  };
  for (const auto& c : cases) {
    const Audio in = testSignal(c.channels, c.rate, 0.7, c.format);
    writeAudio(at(c.in), in);
    const Outcome run = solvane("render " + at(c.in) + " " + at(c.out) + " --tail 1.5 -q");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Audio out = readAudio(at(c.out));
    EXPECT_EQ(out.channels, 2) << c.in;
    EXPECT_EQ(out.rate, c.rate) << c.in;
    // A WAV file that could have grown into RF64 stays a RIFF WAVE file with
    // the extensible format header, which libsndfile reads as WAVEX.
    const bool wav = (c.expectedFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.expectedFormat & SF_FORMAT_SUBMASK) << c.in;
    EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, wav ? SF_FORMAT_WAVEX : c.expectedFormat & SF_FORMAT_TYPEMASK) << c.in;
    if (wav) {
      EXPECT_EQ(leadingBytes(at(c.out), 4), "RIFF") << c.in;
    }
    EXPECT_EQ(out.frames(), in.frames() + std::size_t(1.5 * c.rate)) << c.in;
  }
}

// Input and output files both hold doubles, so no rounding on disk can hide or cause a difference
// and the samples may be compared with ==. A mono input must appear unchanged on both output
// channels, hence channel 0 is the reference for each.
TEST_F(Cli, DryWetZeroGivesTheInputBackExactlyOnThe64BitPath) {
  for (int channels : {1, 2}) {
    const Audio in = testSignal(channels, 44100, 1.0, kDouble);
    writeAudio(at("in.wav"), in);
    const Outcome run = solvane("render " + at("in.wav") + " " + at("out.wav") +
                                " --dry-wet 0 --precision 64 --format double --tail 0.25");
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio out = readAudio(at("out.wav"));
    // 0.25 s at 44100 Hz is 11025 frames. This check is fatal because the loop below indexes the
    // output by the input's frame count.
    ASSERT_EQ(out.frames(), in.frames() + 11025);
    for (std::size_t i = 0; i < in.frames(); ++i)
      for (int c = 0; c < 2; ++c)
        ASSERT_EQ(out.at(i, c), in.at(i, channels == 1 ? 0 : c)) << "frame " << i << " channel " << c;
    // Silence in: only the input guard's seed noise (below 5e-8) comes out.
    EXPECT_LT(peakOf(out, in.frames(), out.frames()), 1e-7);
  }
}

TEST_F(Cli, FullyWetGivesAReverbTailWithoutGaps) {
  Audio burst = testSignal(2, 44100, 0.2, kFloat);
  writeAudio(at("burst.wav"), burst);
  const Outcome run = solvane("render " + at("burst.wav") + " " + at("wet.wav") + " --dry-wet 1");
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio out = readAudio(at("wet.wav"));
  // The auto tail ends half a second after the output last reached -90 dBFS.
  ASSERT_GT(out.frames(), burst.frames() + 44100);
  EXPECT_GT(peakOf(out, burst.frames(), burst.frames() + 4410), 1e-3);
  const double quiet = 3.1622776601683795e-05;
  EXPECT_LT(peakOf(out, out.frames() - 22050, out.frames()), quiet);
  // From the first arrival to the end, every 20 ms holds sound. A gap is a
  // window below -115.6 dBFS, 20 dB above the 64-bit path's noise floor
  // (about -135.6 dBFS rms), where silence would sit. Not -90 dBFS: the tail
  // ends half a second after falling below it, so its last windows lie just
  // around it (0.48 dB above) and any change to the engine's decay would read
  // as a gap; it reaches only about -102 dBFS before it ends.
  const double gap = 1.6595869074375606e-06;  // -115.6 dBFS
  std::size_t first = 0;
  while (first < out.frames() && std::abs(out.at(first, 0)) < quiet && std::abs(out.at(first, 1)) < quiet) ++first;
  ASSERT_LT(first, std::size_t(0.3 * 44100));
  for (std::size_t w = first; w + 882 <= out.frames(); w += 882)
    ASSERT_GT(peakOf(out, w, w + 882), gap) << "silent at " << double(w) / 44100 << " s";
}

// Renders one input with several block sizes and holds each against the first, 512. The sizes
// cover single frames, an odd length that fits no power of two, and one block longer than the
// whole 70560-frame input. With no --tail given, the length chosen by the automatic tail must not
// depend on the block size either.
TEST_F(Cli, BlockSizeNeverChangesThe64BitOutput) {
  writeAudio(at("in.wav"), testSignal(2, 44100, 1.6, kFloat));
  std::vector<Audio> outs;
  for (int block : {512, 1, 37, 4096, 100000}) {
    const std::string out = at("b" + std::to_string(block) + ".wav");
    const Outcome run = solvane("render " + at("in.wav") + " " + out +
                                " --precision 64 --format double --regen 0.3 --block " + std::to_string(block));
    ASSERT_EQ(run.status, 0) << run.err;
    outs.push_back(readAudio(out));
  }
  for (std::size_t k = 1; k < outs.size(); ++k) {
    // Length first and fatally, so a different tail is reported as such and not as a mere sample
    // mismatch.
    ASSERT_EQ(outs[k].frames(), outs[0].frames()) << k;
    EXPECT_TRUE(outs[k].samples == outs[0].samples) << k;
  }
}

// A host of our own, independent of the program: what the plug-in itself
// produces for the same input, settings and block size.
Audio hostRender(const Audio& in, double tailSeconds, float dryWet) {
  std::string error;
  std::srand(1);  // the program's built-in seeds are the ones the plug-in draws after this
  auto plugin = vst::HostedPlugin::load(vstPath(), error);
  if (!plugin) throw std::runtime_error(error);
  plugin->dispatch(vst::effOpen);
  // Sample rate and block size are set while the plug-in is still off; effMainsChanged with value
  // 1 then starts processing. The 512 announced here is the upper limit the loop below keeps to.
  plugin->dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(in.rate));
  plugin->dispatch(vst::effSetBlockSize, 0, 512);
  // Index 5 is Dry/Wet, as the saved preset test also shows. The other parameters stay at the
  // plug-in's defaults, so a command compared with this render must not set any of them.
  plugin->setParameter(5, dryWet);
  plugin->dispatch(vst::effMainsChanged, 0, 1);
  const std::size_t frames = in.frames() + std::size_t(std::llround(tailSeconds * in.rate));
  Audio out{2, in.rate, kDouble, std::vector<double>(frames * 2)};
  // One block of scratch per channel, reused throughout. `or` is an operator token in C++ and
  // can't name a variable, hence `orr`.
  std::vector<double> l(512), r(512), ol(512), orr(512);
  for (std::size_t at = 0; at < frames; at += 512) {
    // The last block may be short: 158400 frames make 309 full blocks and one of 192.
    const std::size_t n = std::min<std::size_t>(512, frames - at);
    for (std::size_t i = 0; i < n; ++i) {
      // Past the end of the input the plug-in is fed zeros, which lets its tail ring out. Both
      // input channels are read, so `in` must be stereo.
      const bool input = at + i < in.frames();
      l[i] = input ? in.at(at + i, 0) : 0.0;
      r[i] = input ? in.at(at + i, 1) : 0.0;
    }
    double* ins[] = {l.data(), r.data()};
    double* outs[] = {ol.data(), orr.data()};
    plugin->process(ins, outs, vst::VstInt32(n));
    for (std::size_t i = 0; i < n; ++i) {
      out.samples[2 * (at + i)] = ol[i];
      out.samples[2 * (at + i) + 1] = orr[i];
    }
  }
  return out;
}

// Compares the program with hostRender at the same rate, tail and Dry/Wet. Double files and the
// 64-bit path leave no conversion between the plug-in's output and the comparison, so equality
// must be exact. The other parameters are left alone on both sides.
TEST_F(Cli, DoubleOutputEqualsThePluginsOwnOutputSampleForSample) {
  const Audio in = testSignal(2, 48000, 1.3, kDouble);
  writeAudio(at("in.wav"), in);
  const Outcome run = solvane("render " + at("in.wav") + " " + at("out.wav") +
                              " --precision 64 --format double --tail 2 --dry-wet 0.8");
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio expected = hostRender(in, 2.0, 0.8f);
  const Audio out = readAudio(at("out.wav"));
  ASSERT_EQ(out.frames(), expected.frames());
  EXPECT_TRUE(out.samples == expected.samples);
}

// The same effect is used once as built into the program and once through --plugin. The two runs
// share every other option, so a difference can only come from the way the effect is reached. Both
// precisions are tried because they take different processing paths.
TEST_F(Cli, LoadedLibraryRendersLikeTheBuiltInEffect) {
  writeAudio(at("in.wav"), testSignal(1, 44100, 1.0, kFloat));
  for (const char* precision : {"32", "64"}) {
    const std::string common = " --precision " + std::string(precision) + " --regen 0.6 --predlay 0.2";
    const Outcome builtIn = solvane("render " + at("in.wav") + " " + at("a.wav") + common);
    const Outcome loaded = solvane("render " + at("in.wav") + " " + at("b.wav") + common + " --plugin " + vstPath());
    ASSERT_EQ(builtIn.status, 0) << builtIn.err;
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_TRUE(readAudio(at("a.wav")).samples == readAudio(at("b.wav")).samples) << precision;
  }
}

// Four files for three jobs, so at least one has to wait for a free worker. Channel counts
// alternate and lengths grow from 0.5 to 1.1 s, so neighbouring jobs differ and state leaking from
// one render into another would show. two.flac is 16-bit and gets the default dither, so its noise
// has to repeat as well.
TEST_F(Cli, SeveralInputsRenderInParallelLikeOneByOne) {
  const char* names[] = {"one.wav", "two.flac", "three.wav", "four.wav"};
  int k = 0;
  for (const char* name : names) {
    const bool flac = std::string(name).ends_with(".flac");
    writeAudio(at(name),
               testSignal(1 + k % 2, 44100, 0.5 + 0.2 * k, flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : kFloat));
    ++k;
  }
  std::string inputs;
  for (const char* name : names) inputs += " " + at(name);
  const Outcome run = solvane("render" + inputs + " -o " + at("rendered") + " -j 3");
  ASSERT_EQ(run.status, 0) << run.err;
  // The reference is a separate run per file. Files rendered with -o keep their input's name
  // inside that folder.
  for (const char* name : names) {
    const Outcome single = solvane("render " + at(name) + " " + at(std::string("single-") + name));
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(readAudio(at("rendered/" + std::string(name))).samples ==
                readAudio(at(std::string("single-") + name)).samples)
        << name;
  }
}

// Cuts the report from the word "parameters" to its end, so two reports can be compared without
// what stands before it. A report lacking the word gives "", and two of those would be equal; the
// preset test therefore first looks for the Regen value in the restored report.
std::string infoParameters(const Outcome& run) {
  const auto at = run.out.find("parameters");
  return at == std::string::npos ? "" : run.out.substr(at);
}

TEST_F(Cli, SavedPresetRestoresTheSameParameters) {
  writeAudio(at("in.wav"), testSignal(2, 44100, 0.5, kFloat));
  const std::string settings = " --regen 0.7 --FILTER 0.3 --Dry-Wet 0.25 --param earlyrf=0.9";
  // Options may stand before the files, as in any shell command.
  const Outcome save = solvane("render --precision 64" + settings + " --save-preset " + at("p.fxp") + " " +
                               at("in.wav") + " " + at("direct.wav"));
  ASSERT_EQ(save.status, 0) << save.err;

  // The file as hosts read it: big-endian header around the chunk.
  std::ifstream file(at("p.fxp"), std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr std::size_t kChunkSize = solvane::info::kStateSize;
  ASSERT_EQ(bytes.size(), 60u + kChunkSize);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CcnK");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FPCh");
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "slvn");
  EXPECT_EQ(bytes[59], kChunkSize);
  float values[6];
  std::memcpy(values, bytes.data() + 60, 24);
  EXPECT_EQ(values[0], 0.7f);
  EXPECT_EQ(values[2], 0.3f);
  EXPECT_EQ(values[3], 0.9f);
  EXPECT_EQ(values[5], 0.25f);

  const Outcome restored = solvane("info --preset " + at("p.fxp"));
  const Outcome direct = solvane("info" + settings);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_TRUE(std::regex_search(infoParameters(restored), std::regex(R"(Regen +0\.699999)"))) << restored.out;
  EXPECT_EQ(infoParameters(restored), infoParameters(direct));

  const Outcome render =
      solvane("render " + at("in.wav") + " " + at("preset.wav") + " --precision 64 --preset " + at("p.fxp"));
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(readAudio(at("preset.wav")).samples == readAudio(at("direct.wav")).samples);
}

// Reads the times from the first line that mentions RT60, one per channel: "RT60 1.23 s 1.31 s"
// gives {1.23, 1.31}. A channel shown as n/a adds nothing, so callers must check the size before
// indexing. With no RT60 in the report, find returns npos and substr throws, which fails the test.
std::vector<double> rt60s(const std::string& report) {
  std::vector<double> values;
  std::smatch m;
  std::string line = report.substr(report.find("RT60"));
  line = line.substr(0, line.find('\n'));
  const std::regex number(R"(([0-9.]+) s)");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
    values.push_back(std::stod((*it)[1]));
  return values;
}

// Two responses that differ only in Regen. The decay must lie in a plausible range and grow by
// more than half on each channel. The plot's extension selects its format, so one run covers PNG
// and the other SVG.
TEST_F(Cli, ImpulseResponseReportsLongerDecayForMoreRegen) {
  const Outcome low = solvane("ir " + at("low.wav") + " --regen 0.3 --plot " + at("low.png"));
  const Outcome high = solvane("ir " + at("high.wav") + " --regen 0.8 --plot " + at("high.svg"));
  ASSERT_EQ(low.status, 0) << low.err;
  ASSERT_EQ(high.status, 0) << high.err;
  const auto lowRt = rt60s(low.out), highRt = rt60s(high.out);
  ASSERT_EQ(lowRt.size(), 2u) << low.out;
  ASSERT_EQ(highRt.size(), 2u) << high.out;
  for (int c = 0; c < 2; ++c) {
    EXPECT_GT(lowRt[c], 0.2) << low.out;
    EXPECT_LT(lowRt[c], 10.0) << low.out;
    EXPECT_GT(highRt[c], 1.5 * lowRt[c]) << high.out;
  }
  const Audio response = readAudio(at("low.wav"));
  EXPECT_EQ(response.channels, 2);
  EXPECT_EQ(response.rate, 44100);
  std::ifstream png(at("low.png"), std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  // A PNG file starts with a non-ASCII byte, and the letters follow from the second byte on.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_GT(fs::file_size(at("high.svg")), 1000u);
}

// With Dry/Wet 0 the 64-bit path gives the input back exactly, so what
// reaches a 16-bit file is the input through gain, normalisation, rounding
// and dither alone.
TEST_F(Cli, IntegerOutputRoundsDithersScalesAndCountsClippedSamples) {
  constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  Audio in = testSignal(2, 44100, 0.5, kPcm16);
  double inPeak = peakOf(in, 0, in.frames());
  for (double& v : in.samples) v = std::round(v * (0.75 / inPeak) * 32768.0) / 32768.0;  // peak 0.75
  writeAudio(at("in.wav"), in);
  in = readAudio(at("in.wav"));  // as the file holds it: whole steps
  inPeak = peakOf(in, 0, in.frames());
  struct Case {
    const char* what;
    std::string options;
    double scale;  // expected output over input, before rounding
    bool dithered;
  };
  const Case cases[] = {
      {"no dither: the input exactly", "--dither none", 1.0, false},
      {"TPDF by default for 16 bits", "", 1.0, true},
      {"gain, clipped", "--dither none --gain 6.020599913279624", 2.0, false},
      {"normalised to -12 dBFS", "--dither none --normalize -12", std::pow(10.0, -12.0 / 20) / inPeak, false},
      {"bare --normalize before the files", "--dither none --normalize", 32767.0 / 32768 / inPeak, false},
  };
  for (const auto& c : cases) {
    const Outcome run = solvane("render -q " + c.options + " " + at("in.wav") + " " + at("out.wav") +
                                " --dry-wet 0 --tail 0 --precision 64");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    const Audio out = readAudio(at("out.wav"));
    ASSERT_EQ(out.frames(), in.frames()) << c.what;
    std::size_t clipped = 0, changed = 0;
    for (std::size_t i = 0; i < in.samples.size(); ++i) {
      const double exact = in.samples[i] * c.scale * 32768.0;
      const double rounded = std::floor(exact + 0.5);
      clipped += rounded > 32767 || rounded < -32768;
      const double expected = std::clamp(rounded, -32768.0, 32767.0);
      const double got = out.samples[i] * 32768.0;
      if (c.dithered) {
        ASSERT_LE(std::abs(got - expected), 1.0) << c.what << " at " << i;
        changed += got != expected;
      } else {
        ASSERT_EQ(got, expected) << c.what << " at " << i;
      }
    }
    if (c.dithered) {  // triangular noise over (-1, 1) steps moves a quarter of the samples
      EXPECT_NEAR(double(changed) / double(in.samples.size()), 0.25, 0.02) << c.what;
    }
    if (clipped == 0) {
      EXPECT_EQ(run.err, "") << c.what;
    } else {
      // Peak 0.75 doubled: +3.5 dBFS.
      EXPECT_EQ(run.err, "solvane: " + at("out.wav") + ": clipped " + std::to_string(clipped) +
                             " samples, peak +3.5 dBFS: use --gain 2.0206, --normalize or a float format\n")
          << c.what;
    }
  }
}

TEST_F(Cli, LongOutputsGetContainersThatHoldThem) {
  writeAudio(at("in.wav"), testSignal(2, 44100, 0.2, kFloat));
  // Named .rf64, a small file is RF64 from the start: "RF64", size -1, "WAVE", "ds64".
  const Outcome run = solvane("render " + at("in.wav") + " " + at("out.rf64") + " --tail 0.1");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string head = leadingBytes(at("out.rf64"), 16);
  EXPECT_EQ(head.substr(0, 4), "RF64");
  EXPECT_EQ(head.substr(4, 4), std::string(4, '\xff'));
  EXPECT_EQ(head.substr(8, 8), "WAVEds64");
  // 0.2 s of input and 0.1 s of tail: 8820 + 4410 = 13230 frames.
  EXPECT_EQ(readAudio(at("out.rf64")).frames(), std::size_t(0.3 * 44100));
  // Formats with 32-bit sizes are refused before anything is written.
  const Outcome aiff = solvane("render " + at("in.wav") + " " + at("long.aiff") + " --tail 86400");
  // A day of stereo float at 44100 Hz takes 86400 * 44100 * 8 bytes, about 30.5 GB, far past a
  // 32-bit size.
  EXPECT_EQ(aiff.status, 1);
  EXPECT_NE(aiff.err.find("more than the 4 GiB that AIFF files can hold: name it .wav, .w64 or .caf"),
            std::string::npos)
      << aiff.err;
  // The exact folder listing shows that the refused render left neither a partial long.aiff nor a
  // temporary file.
  EXPECT_EQ(folderEntries(dir_), (std::set<std::string>{"in.wav", "out.rf64"}));
}

// The test effects pass their inputs through: output k is input k mod the
// inputs, times k + 1.
TEST_F(Cli, EffectsWithOtherChannelLayoutsKeepEveryChannel) {
  Audio in = testSignal(2, 44100, 0.3, kFloat);
  for (std::size_t i = 0; i < in.frames(); ++i) in.samples[2 * i] = 0.0;  // music only on the right
  writeAudio(at("right.wav"), in);
  writeAudio(at("mono.wav"), testSignal(1, 44100, 0.3, kFloat));
  const Audio mono = readAudio(at("mono.wav"));
  struct Case {
    const char* what;
    std::string arguments;
    int channels;
    std::function<double(std::size_t, int)> expected;
    std::string note;  // the one line on standard error, or none
  };
  const std::vector<Case> cases = {
      {"mono effect, one instance per channel", "right.wav --plugin " SOLVANE_TEST_MONO_PATH, 2,
       [&](std::size_t i, int c) { return in.at(i, c); }, ""},
      {"mono effect on the channels' average", "right.wav --mono-mix --plugin " SOLVANE_TEST_MONO_PATH, 1,
       [&](std::size_t i, int) { return double(float((in.at(i, 0) + in.at(i, 1)) / 2)); }, ""},
      {"mono effect on a mono file", "mono.wav --plugin " SOLVANE_TEST_MONO_PATH, 1,
       [&](std::size_t i, int) { return mono.at(i, 0); }, ""},
      {"one input, two outputs: the channels' average", "right.wav --plugin " SOLVANE_TEST_MONO_TO_STEREO_PATH, 2,
       [&](std::size_t i, int c) { return double(float((in.at(i, 0) + in.at(i, 1)) / 2) * float(c + 1)); },
       "the plug-in has one input: the file's channels are mixed into it"},
      {"six outputs: the first two", "right.wav --plugin " SOLVANE_TEST_SIX_OUTPUTS_PATH, 2,
       [&](std::size_t i, int c) { return in.at(i, c) * (c + 1); },
       "the plug-in's outputs 3 to 6 are not written (the file gets the first 2)"},
  };
  for (const auto& c : cases) {
    const Outcome run = solvane("render -q " + at("") + c.arguments + " " + at("out.wav") + " --tail 0");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, c.note.empty() ? "" : "solvane: " + at("out.wav") + ": " + c.note + "\n") << c.what;
    const Audio out = readAudio(at("out.wav"));
    ASSERT_EQ(out.channels, c.channels) << c.what;
    ASSERT_EQ(out.frames(), in.frames()) << c.what;
    for (std::size_t i = 0; i < out.frames(); ++i)
      for (int ch = 0; ch < out.channels; ++ch) ASSERT_EQ(out.at(i, ch), c.expected(i, ch)) << c.what << " at " << i;
  }
}

TEST_F(Cli, AutomaticTailWaitsForTheWetSignalToArrive) {
  // A 50 ms burst, fully wet, the longest predelay: 15000 ticks of two frames
  // (0.68 s) before anything of the burst can come out.
  writeAudio(at("burst.wav"), testSignal(2, 44100, 0.05, kFloat));
  const Outcome run = solvane("render " + at("burst.wav") + " " + at("wet.wav") + " --predlay 1 --dry-wet 1");
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio out = readAudio(at("wet.wav"));
  // Finds the first frame where either channel reaches 1e-3, a level far above the faint noise
  // that comes out before the reverb.
  std::size_t first = 0;
  while (first < out.frames() && peakOf(out, first, first + 1) < 1e-3) ++first;
  ASSERT_LT(first, out.frames()) << "the file holds no reverb";
  // 15000 ticks of two frames are 30000 frames. An automatic tail that took the silence before
  // them for the end would have cut the file before this point.
  EXPECT_GE(first, 30000u);
  EXPECT_GT(out.frames(), first + 22050);  // and the tail goes on past it
}

TEST_F(Cli, ImpulseResponseIsAnalysedOnlyWhereItHasArrivedAndDecayed) {
  struct Case {
    const char* options;
    double predelayAtLeastMs;  // the predelay line alone: ticks of two frames, or more at low rates
  };
  const Case cases[] = {
      {"--predlay 0.8", 0.8 * 15000 * 2 / 44.1},
      {"--predlay 0.65", 0.65 * 15000 * 2 / 44.1},
      {"--rate 4000 --regen 0.2", 0.0},
  };
  for (const auto& c : cases) {
    const Outcome run = solvane("ir " + at("ir.wav") + " " + c.options);
    ASSERT_EQ(run.status, 0) << c.options << ": " << run.err;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << c.options << ":\n" << run.out;
    // Every broadband figure (octave bands above the rate's Nyquist limit read n/a).
    EXPECT_FALSE(std::regex_search(run.out, std::regex(R"((RT60|EDT|C50|C80)[^\n]*n/a)"))) << c.options << ":\n"
                                                                                           << run.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(predelay +([0-9.]+) ms +([0-9.]+) ms)"))) << run.out;
    EXPECT_GE(std::stod(m[1]), c.predelayAtLeastMs) << c.options;
    EXPECT_GE(std::stod(m[2]), c.predelayAtLeastMs) << c.options;
  }
  // A long, dark decay flattens into the processing's own noise about 83 dB
  // below its peak, before the automatic tail's cap: the tail ends there,
  // without advice to render longer, and gives the reverberation time a
  // longer fixed tail gives.
  const Outcome automatic = solvane("ir " + at("a.wav") + " --regen 0.9 --derez 0.3");
  const Outcome fixed = solvane("ir " + at("b.wav") + " --regen 0.9 --derez 0.3 --tail 40");
  ASSERT_EQ(automatic.status, 0) << automatic.err;
  EXPECT_EQ(automatic.out.find("warning"), std::string::npos) << automatic.out;
  EXPECT_EQ(automatic.out.find("30.00 s"), std::string::npos) << automatic.out;
  const auto a = rt60s(automatic.out), b = rt60s(fixed.out);
  ASSERT_EQ(a.size(), 2u) << automatic.out;
  ASSERT_EQ(b.size(), 2u) << fixed.out;
  for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(a[ch], b[ch], 0.01 * b[ch]);
}

TEST_F(Cli, ImpulseResponseOfAPluginWithout64BitProcessingTakesThe32BitPath) {
  const Outcome run = solvane("ir " + at("ir.wav") + " --plugin " SOLVANE_TEST_MONO_PATH " --tail 0.1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("32-bit processing (the plug-in has no 64-bit path)"), std::string::npos) << run.out;
  const Audio response = readAudio(at("ir.wav"));
  ASSERT_EQ(response.channels, 1);
  EXPECT_EQ(response.at(0, 0), 1.0);  // the effect passes the impulse through
  // After the impulse in frame 0 the response must be exact silence, so nothing such as dither or
  // guard noise has been added.
  EXPECT_EQ(peakOf(response, 1, response.frames()), 0.0);
}

TEST_F(Cli, InputCutShortIsRenderedAsFarAsItGoesWithOneWarning) {
  // 1000 frames of 16-bit stereo whose header promises 2500, the same with
  // the size a streaming writer leaves (all ones: length unknown), and with
  // a size of 3.75 GiB, rendered to AIFF (which holds less than 4 GiB): the
  // render is judged by what the file holds.
  Audio in = testSignal(2, 44100, 2500.0 / 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeAudio(at("cut.wav"), in);
  fs::resize_file(at("cut.wav"), 44 + 1000 * 4);
  fs::copy_file(at("cut.wav"), at("streamed.wav"));
  {
    std::fstream streamed(at("streamed.wav"), std::ios::binary | std::ios::in | std::ios::out);
    streamed.seekp(40);
    streamed.write("\xff\xff\xff\xff", 4);
  }
  fs::copy_file(at("streamed.wav"), at("huge.wav"));
  {
    std::fstream huge(at("huge.wav"), std::ios::binary | std::ios::in | std::ios::out);
    huge.seekp(40);
    huge.write("\x00\x00\x00\xf0", 4);  // 0xF0000000 bytes: 1006632960 frames
  }
  const std::pair<const char*, std::string> cases[] = {
      {"cut.wav",
       "solvane: " + at("cut.wav") + ": the file ends early: its header promises 2500 frames, 1000 could be read\n"},
      {"streamed.wav", ""},
      {"huge.wav", "solvane: " + at("huge.wav") +
                       ": the file ends early: its header promises 1006632960 frames, 1000 could be read\n"},
  };
  for (const auto& [name, warning] : cases) {
    const Outcome run = solvane("render -q " + at(name) + " " + at("out.aiff") + " --tail 0.5");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, warning) << name;
    EXPECT_EQ(readAudio(at("out.aiff")).frames(), 1000u + 22050u) << name;
  }
}

// The demo takes no input, so the checks stay broad: the report names the file and the decay time,
// and the audio is stereo, longer than 4.5 s and clearly audible.
TEST_F(Cli, DemoRendersItsSignalAndSaysWhereAndHowLong) {
  const Outcome run = solvane("demo " + at("demo.wav"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(at("demo.wav")), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(below -90 dBFS [0-9.]+ s after)"))) << run.out;
  const Audio demo = readAudio(at("demo.wav"));
  EXPECT_EQ(demo.channels, 2);
  EXPECT_GT(demo.frames(), std::size_t(4.5 * demo.rate));
  EXPECT_GT(peakOf(demo, 0, demo.frames()), 0.1);
}

}  // namespace
}  // namespace solvane::clitest
