// Which file types can hold a render of a given length, decided before
// anything is written (no 4 GiB file is written to find out).
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/Error.h"
#include "cli/audio/AudioFile.h"

namespace solvane::cli {
namespace {

TEST(OutputLength, FilesWithThirtyTwoBitSizesAreRefusedPastFourGibibytes) {
  const std::string path = (std::filesystem::temp_directory_path() / "x").string();
  constexpr std::int64_t kFourGiB = std::int64_t(1) << 32;
  struct Case {
    int format;
    bool holdsMore;
  };
  const Case cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},  // becomes RF64
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},   {SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
      {SF_FORMAT_W64 | SF_FORMAT_DOUBLE, true},   {SF_FORMAT_CAF | SF_FORMAT_FLOAT, true},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},  // counts samples, not bytes
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false}, {SF_FORMAT_AU | SF_FORMAT_FLOAT, false},
  };
  for (const auto& c : cases) {
    // Just under the limit always fits; four hours of 96 kHz stereo do not everywhere.
    EXPECT_NO_THROW(requireRoomFor(path, c.format, 2, 96000, 0, (kFourGiB - (1 << 17)) / 8)) << std::hex << c.format;
    const std::int64_t longRender = std::int64_t(4) * 3600 * 96000;
    if (c.holdsMore) {
      EXPECT_NO_THROW(requireRoomFor(path, c.format, 2, 96000, 0, longRender)) << std::hex << c.format;
    } else {
      EXPECT_THROW(requireRoomFor(path, c.format, 2, 96000, 0, longRender), CliError) << std::hex << c.format;
    }
  }
}

TEST(OutputLength, MoreThanTheFolderHasFreeIsRefused) {
  const std::string path = (std::filesystem::temp_directory_path() / "x.wav").string();
  const auto free = std::filesystem::space(std::filesystem::temp_directory_path()).available;
  // Twice the room there is (stereo float: 8 bytes a frame), so that other
  // programs freeing space meanwhile cannot make it fit.
  const auto frames = std::int64_t(free / 4) + 1000;
  EXPECT_THROW(requireRoomFor(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, frames, frames), CliError);
}

}  // namespace
}  // namespace solvane::cli
