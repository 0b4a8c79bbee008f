// What `solvane` says when the command line is wrong: a short usage for a
// bare call, the nearest command for a misspelt one, and the parser's
// messages in plain words.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace solvane::cli {

std::string shortUsage();

// The known command nearest to `word` (a letter or two off), if any.
std::optional<std::string> nearestCommand(const std::string& word, const std::vector<std::string>& commands);

// "--regen: At Most 1 required but received 2" becomes "--regen is given more
// than once"; messages the parser does not phrase this way pass unchanged.
std::string plainParseMessage(const std::string& message);

}  // namespace solvane::cli
