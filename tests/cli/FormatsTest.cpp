// Compressed and encoded file types in and out: the output's encoding and
// rate follow its extension, its samples the input's where they can.
#include <gtest/gtest.h>

#include <filesystem>

#include "Harness.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

class Formats : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("solvane-cli-formats-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

double seconds(const Audio& a) { return double(a.frames()) / a.rate; }

double peak(const Audio& a) {
  double p = 0;
  for (double v : a.samples) p = std::max(p, std::abs(v));
  return p;
}

TEST_F(Formats, OutputEncodingAndRateFollowTheExtensionAndSamplesTheInput) {
  struct Case {
    const char* in;
    int inFormat, inRate;
    const char* out;
    int outFormat, outRate;
  };
  const Case cases[] = {
      // A compressed input decodes to float, which a WAV file holds, a FLAC file not.
      {"mp3-in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "from-mp3.wav",
       SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 44100},
      {"ogg-in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "from-ogg.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
       44100},
      {"pcm-in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "from-pcm.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
       44100},
      // Opus, not Vorbis, and at a rate Opus takes.
      {"pcm-in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
      {"float-in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
      {"float-in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, "out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
       44100},
      {"hi-in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, "hi.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
       48000},
  };
  for (const auto& c : cases) {
    const Audio in = testSignal(2, c.inRate, 0.5, c.inFormat);
    writeAudio(at(c.in), in);
    const Outcome run = solvane("render " + at(c.in) + " " + at(c.out) + " --tail 0.5 --dry-wet 0.5");
    ASSERT_EQ(run.status, 0) << c.out << ": " << run.err;
    const Audio out = readAudio(at(c.out));
    // A WAV file that could have grown into RF64 carries the extensible format
    // header, which libsndfile reads as WAVEX.
    const bool wav = (c.outFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    EXPECT_EQ(out.format, wav ? SF_FORMAT_WAVEX | (c.outFormat & SF_FORMAT_SUBMASK) : c.outFormat) << c.out;
    EXPECT_EQ(out.rate, c.outRate) << c.out;
    EXPECT_NEAR(seconds(out), 1.0, 0.06) << c.out;  // encoders add a few ms of padding
    EXPECT_GT(peak(out), 0.1) << c.out;
  }
}

TEST_F(Formats, SampleTypesAnEncodedFileCannotHoldAreRefusedWithTheWayOut) {
  writeAudio(at("in.wav"), testSignal(2, 44100, 0.2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const Outcome run = solvane("render " + at("in.wav") + " " + at("out.mp3") + " --format pcm16");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("out.mp3: an MPEG"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("leave out --format"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(at("out.mp3")));
  const Outcome ir = solvane("ir " + at("ir.opus"));
  EXPECT_EQ(ir.status, 1);
  EXPECT_NE(ir.err.find("--rate 48000"), std::string::npos) << ir.err;
}

}  // namespace
}  // namespace solvane::clitest
