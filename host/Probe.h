// Opening a plug-in once in a child process before it is opened in this
// one: a plug-in that crashes, hangs or exits while loading takes only the
// child with it and is reported as one line. The child's output goes to
// /dev/null, so nothing a plug-in prints reaches ours. (The renderer's scan,
// cli/PluginScan.cpp, does the same for many libraries at once; the two meet
// when the renderer moves onto this library.)
#pragma once

#include <functional>
#include <string>

namespace solvane::host {

// Runs `open` in a child; throws HostError naming `label` if it fails there,
// crashes, or is still running after `seconds`.
void probeInChild(const std::string& label, double seconds, const std::function<void()>& open);

}  // namespace solvane::host
