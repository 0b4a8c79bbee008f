#include "cli/audio/TempFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

// The mode a plain creat() would give, read once before any thread starts.
const mode_t kNewFileMode = [] {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}();

std::string reason(int error) { return std::strerror(error); }

// The open temporaries in fixed slots, so that a signal handler can remove
// them without locking or allocating. A temporary that finds no free slot is
// still removed by its destructor.
struct Slot {
  std::atomic<int> state{0};  // free, being filled, holds a live path
  char path[PATH_MAX];
  char target[PATH_MAX];
};
enum SlotState { kFree, kFilling, kLive };
std::array<Slot, 128> slots;

int track(const std::string& path, const std::string& target) {
  if (path.size() >= PATH_MAX || target.size() >= PATH_MAX) return -1;
  for (int i = 0; i < int(slots.size()); ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    std::memcpy(slots[i].target, target.c_str(), target.size() + 1);
    slots[i].state = kLive;
    return i;
  }
  return -1;
}

void untrack(int slot) {
  if (slot >= 0) slots[slot].state = kFree;
}

void fsyncFolder(const std::filesystem::path& folder, const std::string& target) {
  const int d = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) throw CliError(target, "cannot flush the folder to disk: " + reason(errno));
  const int synced = fsync(d);
  const int error = errno;
  close(d);
  // Some file systems cannot flush a folder; the rename has happened either way.
  if (synced != 0 && error != EINVAL && error != ENOTSUP)
    throw CliError(target, "cannot flush the folder to disk: " + reason(error));
}

std::filesystem::path folderOf(const std::string& target) {
  const std::filesystem::path where(target);
  return where.has_parent_path() ? where.parent_path() : std::filesystem::path(".");
}

// The temporary's name: the target's, then the suffix, the target's part cut
// short (at a character's start) where both would not fit in one name. No
// '%', which some writers (PLplot) expand in the names they are given.
std::string temporaryName(const std::filesystem::path& folder, std::string base, const std::string& suffix) {
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const std::size_t room = std::size_t(longest) > suffix.size() ? std::size_t(longest) - suffix.size() : 0;
  if (base.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  for (char& c : base)
    if (c == '%') c = '_';
  return base + suffix;
}

}  // namespace

TempFile::TempFile(const std::string& target, const char* kind, const std::string& shownAs) : target_(target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw CliError(target, "is a directory");
  // A device, a FIFO or a socket would be replaced by a plain file.
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode))
    throw CliError(target, "is not a regular file (a device, FIFO or socket); name a file, or - for standard output");
  const std::string pattern = (folderOf(target) / temporaryName(folderOf(target), fs::path(target).filename().string(),
                                                                std::string(".solvane-") + kind + "-XXXXXX"))
                                  .string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  descriptor_ = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor_ < 0) throw CliError(target, "cannot write: " + reason(errno));
  path_ = name.data();
  slot_ = track(path_, shownAs.empty() ? target_ : shownAs);
  // A file written again keeps its permissions (a private one stays
  // private), without set-id bits.
  fchmod(descriptor_, exists ? existing.st_mode & 0777 : kNewFileMode);
}

TempFile::~TempFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!committed_) unlink(path_.c_str());
  untrack(slot_);
}

void TempFile::commit() {
  if (fsync(descriptor_) != 0) throw CliError(target_, "cannot write: " + reason(errno));
  const int closed = close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) throw CliError(target_, "cannot write: " + reason(errno));
  if (std::rename(path_.c_str(), target_.c_str()) != 0) throw CliError(target_, "cannot write: " + reason(errno));
  committed_ = true;
  untrack(std::exchange(slot_, -1));
  fsyncFolder(folderOf(target_), target_);
}

void removeAllTemporaries() noexcept {
  for (auto& slot : slots)
    if (slot.state.load() == kLive) unlink(slot.path);
}

bool temporariesOpen() noexcept {
  for (const auto& slot : slots)
    if (slot.state.load() == kLive) return true;
  return false;
}

void reportAndRemoveTemporaries(const char* cause) noexcept {
  auto puts = [](const char* text) {
    for (std::size_t size = std::strlen(text); size > 0;) {
      const ssize_t n = ::write(STDERR_FILENO, text, size);
      if (n <= 0) return;
      text += n;
      size -= std::size_t(n);
    }
  };
  puts("solvane: ");
  for (const auto& slot : slots) {
    if (slot.state.load() != kLive) continue;
    puts(slot.target);
    puts(": ");
    break;
  }
  puts(cause);
  puts(temporariesOpen() ? ", no partial file left\n" : "\n");
  removeAllTemporaries();
}

void writeFileAtomically(const std::string& target, const void* bytes, std::size_t size) {
  TempFile file(target);
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(file.descriptor(), p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw CliError(target, "cannot write: " + reason(errno));
    done += static_cast<std::size_t>(n);
  }
  file.commit();
}

}  // namespace solvane::cli
