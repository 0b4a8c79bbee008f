/*
 * Checks that an output stays under a temporary name in its target's folder until it is complete,
 * and that a failed or abandoned one leaves nothing. Each test works in its own emptied folder,
 * named with the process ID to keep parallel runs apart, and counts the entries there to find
 * leftovers.
 */
#include "cli/audio/TempFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

namespace fs = std::filesystem;

fs::path freshFolder(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string("solvane-tempfile-") + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::size_t entries(const fs::path& dir) {
  return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

TEST(TempFile, AppearsOnlyOnCommitAndLeavesNothingOtherwise) {
  const fs::path dir = freshFolder("commit");
  const std::string target = (dir / "out.bin").string();
  {
    // Never committed, so the end of this scope must remove the temporary.
    TempFile file(target);
    EXPECT_EQ(fs::path(file.path()).parent_path(), dir);
    // A temporary found after a crash says what it is.
    EXPECT_TRUE(fs::path(file.path()).filename().string().starts_with("out.bin.solvane-unfinished-")) << file.path();
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_EQ(entries(dir), 0u);
  writeFileAtomically(target, "abc", 3);
  EXPECT_EQ(fs::file_size(target), 3u);
  EXPECT_EQ(entries(dir), 1u);
  fs::remove_all(dir);
}

TEST(TempFile, RefusesFoldersThatCannotHoldIt) {
  const fs::path dir = freshFolder("refuse");
  std::ofstream(dir / "plain").put('x');
  // A missing parent, a parent that is a plain file, and a target that is itself a folder.
  for (const fs::path& target : {dir / "missing" / "out.bin", dir / "plain" / "out.bin", dir})
    EXPECT_THROW(TempFile{target.string()}, CliError) << target;
  EXPECT_EQ(entries(dir), 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace solvane::cli
