// Sets of the engine's kernels, named for the tests' output, and every width
// a build offers: the processor's own and the portable builds of 2, 4 and 8
// lanes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/Reverb.h"

namespace solvane::testing_support {

struct EngineKernelCase {
  std::string name;
  EngineKernels kernels;
  friend void PrintTo(const EngineKernelCase& c, std::ostream* os) { *os << c.name; }
};

inline std::vector<EngineKernelCase> everyEngineWidth() {
  std::vector<EngineKernelCase> cases;
  for (int lanes : {2, 4, 8}) {
    if (const auto k = EngineKernels::forLanes(lanes); k.valid())
      cases.push_back({"native" + std::to_string(lanes), k});
    if (const auto k = EngineKernels::portable(lanes); k.valid())
      cases.push_back({"portable" + std::to_string(lanes), k});
  }
  return cases;
}

}  // namespace solvane::testing_support
