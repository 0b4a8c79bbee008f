// Effects commonly seed their noise from std::rand() when an instance is
// made; starting every instance from srand(1), one at a time, makes every
// render repeatable whatever ran before it, in any thread.
#pragma once

#include <cstdlib>
#include <mutex>

namespace solvane::host {

class SeededCreation {
 public:
  SeededCreation() : lock_(mutex()) { std::srand(1); }

  // Held while the seed is drawn; a plug-in's library entry that must run
  // first (CLAP's init) runs under it too, before reseed().
  static void reseed() { std::srand(1); }

 private:
  static std::mutex& mutex() {
    static std::mutex creation;
    return creation;
  }
  std::lock_guard<std::mutex> lock_;
};

}  // namespace solvane::host
