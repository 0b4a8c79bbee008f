// Stands in for the C library's rand() and srand() in the Linux reference
// run, for this program and the plug-in it loads: rand() hands out the values
// listed in SOLVANE_RAND_DRAWS (as a Windows run recorded them) and srand()
// starts the list again. So the plug-in draws the same noise seeds as the
// Windows process did, through its own seed code.
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<int> draws;
std::size_t next = 0;

void readDraws() {
  const char* list = std::getenv("SOLVANE_RAND_DRAWS");
  if (!list) {
    std::fputs("SOLVANE_RAND_DRAWS is not set: no rand() values to replay\n", stderr);
    std::exit(2);
  }
  draws.clear();
  for (char* end = nullptr;; list = end) {
    const long value = std::strtol(list, &end, 10);
    if (end == list) break;
    draws.push_back(static_cast<int>(value));
  }
}

}  // namespace

extern "C" void srand(unsigned) noexcept {
  readDraws();
  next = 0;
}

extern "C" int rand() noexcept {
  if (draws.empty()) readDraws();
  if (next == draws.size()) {
    std::fputs("SOLVANE_RAND_DRAWS: all recorded rand() values used\n", stderr);
    std::exit(2);
  }
  return draws[next++];
}
