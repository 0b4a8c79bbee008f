/*
 * Turns a mistaken command line into readable answers: a usage text, a guess at the command meant,
 * and the parser's errors in plainer words. The guess scores the known commands by edit distance,
 * counts a typed beginning as one slip and keeps the closest. The rewording tries a table of
 * patterns in order and hands the message back as it came when none fits.
 */
#include "cli/commands/Usage.h"

#include <algorithm>
#include <regex>

namespace solvane::cli {
namespace {

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // One row stands in for the whole table: after round i, row[j] is the number of edits from the
    // first i letters of a to the first j of b. The upper-left value is overwritten before it is
    // needed, so it is kept here.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string shortUsage() {
  return "usage: solvane COMMAND [OPTIONS]\n"
         "  render IN OUT   render a file through Solvane or another plug-in\n"
         "  ir OUT          render the impulse response and report its decay\n"
         "  info            show what a host sees of the plug-in\n"
         "  list            list the plug-ins in the plug-in folders\n"
         "  demo [OUT]      render the built-in demo\n"
         "  batch MANIFEST  render a manifest's files on dask.distributed (Python module)\n"
         "solvane --help for more, solvane COMMAND --help for a command's options\n";
}

std::optional<std::string> nearestCommand(const std::string& word, const std::vector<std::string>& commands) {
  std::optional<std::string> best;
  std::size_t bestDistance = 3;  // more than two edits away is no longer a typing slip
  for (const auto& command : commands) {
    std::size_t distance = editDistance(word, command);
    // A longer command that begins with the word counts as one edit: "ren" is 3 from "render" and
    // would otherwise miss the limit.
    if (command.size() > word.size() && command.compare(0, word.size(), word) == 0)
      distance = std::min<std::size_t>(distance, 1);
    // Strictly closer, so the earlier command wins a tie. A distance as large as the command's
    // length amounts to retyping it: "ls" is 2 from "ir" and is refused, but also 2 from "list",
    // which is taken.
    if (distance < bestDistance && distance < command.size()) {
      best = command;
      bestDistance = distance;
    }
  }
  return best;
}

std::string plainParseMessage(const std::string& message) {
  // The first match wins, so narrow patterns stand before wide ones: a word with a dash before any
  // unexpected argument, a set of two before longer sets. "--precision: 48 not in {32,64}" becomes
  // "--precision 48: expected 32 or 64".
  static const std::pair<std::regex, const char*> kRewordings[] = {
      {std::regex(R"(^(\S+): At Most \d+ required but received \d+$)"), "$1 is given more than once"},
      {std::regex(R"(^(\S+): \d+ required .* missing$)"), "$1 needs a value"},
      {std::regex(R"(^(\S+) is required$)"), "$1 is missing"},
      {std::regex(R"(^The following arguments? (?:was|were) not expected: (?:.*\s)?(-\S*).*$)"), "unknown option $1"},
      {std::regex(R"(^The following arguments? (?:was|were) not expected: (.*)$)"), "unexpected argument: $1"},
      {std::regex(R"(^(\S+): Value (.*) not in range (\S+) to (\S+)$)"), "$1 $2: expected a number from $3 to $4"},
      {std::regex(R"(^(\S+): (.*) not in \{(\w+),(\w+)\}$)"), "$1 $2: expected $3 or $4"},
      {std::regex(R"(^(\S+): (.*) not in \{(.*)\}$)"), "$1 $2: expected one of $3"},
      {std::regex(R"(^Could not convert: (\S+) = (.*)$)"), "$1 $2: not a number"},
      {std::regex(R"(^(--?\S+): (.*), got (.*)$)"), "$1 $3: $2"},
      {std::regex(R"(^A subcommand is required$)"), "name a command: render, ir, info, list, demo or batch"},
  };
  // CLI11 prints a range of doubles with six decimals: -120.000000 reads -120.
  static const std::regex kWholeNumber(R"((-?\d+)\.0{6}\b)");
  for (const auto& [pattern, replacement] : kRewordings)
    if (std::regex_match(message, pattern))
      return std::regex_replace(std::regex_replace(message, pattern, replacement), kWholeNumber, "$1");
  return message;
}

}  // namespace solvane::cli
