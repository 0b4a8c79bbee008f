/*
 * Writes files under a temporary name beside their target and renames them into place once
 * complete. The constructor creates and registers the temporary, commit() closes and renames it,
 * and the destructor removes whatever was not committed. The mutex-guarded set of paths lets
 * removeAllTemporaries() do the same when destructors will not run.
 */
#include "cli/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

// The mode a plain creat() would give, read once before any thread starts.
const mode_t kNewFileMode = [] {
  // umask() can only be read by setting it, hence the second call to restore it. A mask of 022
  // gives mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}();

std::string reason(int error) { return std::strerror(error); }

std::mutex openTemporariesMutex;
std::set<std::string>& openTemporaries() {
  static std::set<std::string> paths;
  return paths;
}

void track(const std::string& path, bool open) {
  std::lock_guard lock(openTemporariesMutex);
  if (open) openTemporaries().insert(path); else openTemporaries().erase(path);
}

}  // namespace

TempFile::TempFile(const std::string& target) : target_(target) {
  namespace fs = std::filesystem;
  const fs::path where(target);
  std::error_code ec;
  if (fs::is_directory(where, ec)) throw CliError(target, "is a directory");
  // Using the target's own folder keeps the final rename within one file system; a bare name such
  // as out.wav uses the current folder.
  const fs::path folder = where.has_parent_path() ? where.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + where.filename().string() + ".XXXXXX")).string();
  // mkstemp() replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  descriptor_ = mkstemp(name.data());
  if (descriptor_ < 0) throw CliError(target, "cannot write: " + reason(errno));
  path_ = name.data();
  track(path_, true);
  // mkstemp() creates the file readable by its owner only, and the rename would carry that mode
  // over to the target.
  fchmod(descriptor_, kNewFileMode);
}

TempFile::~TempFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!committed_) std::remove(path_.c_str());
  track(path_, false);
}

int TempFile::releaseDescriptor() {
  const int d = descriptor_;
  descriptor_ = -1;
  return d;
}

void TempFile::commit() {
  // close() can report a write error that was delayed until then, so it must succeed before the
  // rename. The descriptor is cleared first so that the destructor does not close it again.
  if (descriptor_ >= 0) {
    const int closed = close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) throw CliError(target_, "cannot write: " + reason(errno));
  }
  if (std::rename(path_.c_str(), target_.c_str()) != 0)
    throw CliError(target_, "cannot write: " + reason(errno));
  committed_ = true;
}

void removeAllTemporaries() {
  std::lock_guard lock(openTemporariesMutex);
  for (const auto& path : openTemporaries()) std::remove(path.c_str());
}

void writeFileAtomically(const std::string& target, const void* bytes, std::size_t size) {
  TempFile file(target);
  const int d = file.releaseDescriptor();
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    // write() may accept only part of the data, so the loop goes on from `done`.
    const ssize_t n = ::write(d, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved because close() may overwrite errno.
      const int error = errno;
      close(d);
      throw CliError(target, "cannot write: " + reason(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(d) != 0) throw CliError(target, "cannot write: " + reason(errno));
  file.commit();
}

}  // namespace solvane::cli
