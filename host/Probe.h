// Loading plug-ins in child processes before they are loaded in this one, as
// hosts scan: a plug-in that crashes, hangs or exits while loading takes only
// its child with it and is reported as one line. A child's output goes to
// /dev/null, so nothing a plug-in prints reaches ours; its crashes end it
// with their signal (no handler of ours or a sanitizer's catches them), and
// it dies with us.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace solvane::host {

struct ChildOutcome {
  std::optional<std::string> answer;  // what the work returned, when it did
  // Otherwise why not: the text of what the work threw (`threw`), or what
  // became of the child ("crashed while loading (Segmentation fault)").
  std::string failure;
  bool threw = false;
};

// Runs work(0) ... work(count - 1), each in a child of its own, several at
// once; one still running after `seconds` is killed. One outcome per call,
// in order.
std::vector<ChildOutcome> runInChildren(std::size_t count, double seconds,
                                        const std::function<std::string(std::size_t)>& work);

// Runs `open` in a child; throws HostError naming `label` if it fails there,
// crashes, or is still running after `seconds`.
void probeInChild(const std::string& label, double seconds, const std::function<void()>& open);

}  // namespace solvane::host
