// A file that appears under its name only once it is complete: it is written
// under a unique temporary name in the target's folder and renamed onto the
// target by commit(). Destroyed without commit, it removes the temporary.
#pragma once

#include <string>

namespace solvane::cli {

class TempFile {
 public:
  explicit TempFile(const std::string& target);  // throws CliError naming the target
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  // The open descriptor; whoever takes it closes it.
  int releaseDescriptor();
  void commit();  // throws CliError naming the target

 private:
  std::string target_;
  std::string path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

// Removes every temporary still open; for exits that skip destructors
// (a library that ends the process on an error).
void removeAllTemporaries();

// Writes `bytes` to `target` whole or not at all.
void writeFileAtomically(const std::string& target, const void* bytes, std::size_t size);

}  // namespace solvane::cli
