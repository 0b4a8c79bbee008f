// A file that appears under its name only once it is complete: it is written
// under a temporary name beside the target ("out.wav.solvane-unfinished-XXXXXX",
// so that one left by a power cut or SIGKILL says what it is) and commit()
// flushes it to disk, renames it onto the target and flushes the folder.
// Destroyed without commit, it removes the temporary.
#pragma once

#include <cstddef>
#include <string>

namespace solvane::cli {

class TempFile {
 public:
  // `kind` is the word in the temporary's name ("unfinished", "spool");
  // `shownAs` names the target in the line printed if the program is ended
  // with the temporary open (default: the target).
  explicit TempFile(const std::string& target, const char* kind = "unfinished",
                    const std::string& shownAs = {});  // throws CliError naming the target
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  // The open descriptor; it stays ours (commit() flushes and closes it).
  int descriptor() const { return descriptor_; }
  void commit();  // throws CliError naming the target

 private:
  std::string target_;
  std::string path_;
  int descriptor_ = -1;
  int slot_ = -1;
  bool committed_ = false;
};

// Removes every temporary still open. Safe in a signal handler, and for exits
// that skip destructors (a library that ends the process on an error).
void removeAllTemporaries() noexcept;
bool temporariesOpen() noexcept;
// Prints "solvane: TARGET: CAUSE, no partial file left" for the first open
// temporary (or "solvane: CAUSE") and removes them all; signal-safe.
void reportAndRemoveTemporaries(const char* cause) noexcept;

// Writes `bytes` to `target` whole or not at all.
void writeFileAtomically(const std::string& target, const void* bytes, std::size_t size);

}  // namespace solvane::cli
