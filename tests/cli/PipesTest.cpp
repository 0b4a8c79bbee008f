// "-" as input and output: audio through pipes and redirections, as sox
// takes it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Harness.h"

namespace solvane::clitest {
namespace {

namespace fs = std::filesystem;

class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("solvane-cli-pipes-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // Runs `command` in the shell with $S the program and the test's folder
  // as TMPDIR; the exit status of the program is written to `status`.
  int run(const std::string& command) const {
    const std::string script = "cd " + dir_.string() + " && S=" + SOLVANE_CLI_PATH + " TMPDIR=" + dir_.string() +
                               " && export TMPDIR && " + command;
    const int raw = std::system(script.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string slurp(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

// Through true pipes both ways, and through redirections, the output is the
// file render's, sample for sample; a stream is WAV (with the extensible
// header WAV outputs get), or AU when AU came in.
TEST_F(Pipes, StreamsGiveTheFileRendersOutput) {
  writeAudio(at("in.wav"), testSignal(2, 44100, 1.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  writeAudio(at("in.au"), testSignal(1, 48000, 1.0, SF_FORMAT_AU | SF_FORMAT_PCM_16));
  ASSERT_EQ(run("$S render in.wav ref.wav --regen 0.7 2>err"), 0) << slurp("err");
  ASSERT_EQ(run("$S render in.au ref.au 2>err"), 0) << slurp("err");
  struct Case {
    const char* command;
    const char *output, *reference;
    int format;
  };
  const Case cases[] = {
      {"cat in.wav | $S render -q - - --regen 0.7 2>err | cat > piped.wav", "piped.wav", "ref.wav",
       SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
      {"$S render -q - - --regen 0.7 < in.wav > redirected.wav 2>err", "redirected.wav", "ref.wav",
       SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
      {"$S render -q in.wav - --regen 0.7 2>err | cat > to-pipe.wav", "to-pipe.wav", "ref.wav",
       SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
      {"cat in.au | $S render -q - from-pipe.wav 2>err", "from-pipe.wav", "ref.au", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
      {"cat in.au | $S render -q - - 2>err | cat > piped.au", "piped.au", "ref.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run(c.command), 0) << c.command << ": " << slurp("err");
    EXPECT_EQ(slurp("err"), "") << c.command;
    const Audio out = readAudio(at(c.output)), ref = readAudio(at(c.reference));
    EXPECT_EQ(out.format, c.format) << c.command;
    EXPECT_EQ(out.rate, ref.rate) << c.command;
    EXPECT_TRUE(out.samples == ref.samples) << c.command;
  }
  EXPECT_EQ(folderEntries(dir_).count("solvane-standard-output"), 0u);
}

// A failure leaves nothing on the pipe and no temporary behind: bad input,
// a reader that goes away, standard input asked to fill a folder.
TEST_F(Pipes, FailuresWriteNothingAndSayWhy) {
  writeAudio(at("in.wav"), testSignal(2, 44100, 2.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  EXPECT_EQ(run("echo 'not audio' | $S render - - 2>err > out.wav"), 1);
  EXPECT_EQ(slurp("out.wav"), "");
  EXPECT_EQ(slurp("err"), "solvane: standard input: cannot read: format not recognised\n");

  EXPECT_EQ(run("($S render in.wav - 2>err; echo $? > status) | head -c 100 > /dev/null"), 0);
  EXPECT_EQ(slurp("status"), "1\n");
  EXPECT_EQ(slurp("err"), "solvane: standard output: the reader closed the pipe\n");

  EXPECT_EQ(run("$S render - in.wav -o rendered < in.wav 2>err"), 1);
  EXPECT_NE(slurp("err").find("standard input: cannot be rendered into a folder"), std::string::npos) << slurp("err");

  const auto left = folderEntries(dir_);
  EXPECT_EQ(left, (std::set<std::string>{"err", "in.wav", "out.wav", "status"}));
}

}  // namespace
}  // namespace solvane::clitest
