/*
 * Lays out rows of text in aligned columns and writes JSON values. Rows are only stored until
 * print, which measures the whole table before it writes a line. printJson and
 * keepStandardOutputForJson share jsonOutput, which is plain stdout until the latter puts a
 * duplicate of it there.
 */
#include "cli/analysis/Table.h"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace solvane::cli {
namespace {

std::FILE* jsonOutput = stdout;

// Columns are measured in characters, not bytes, so that names with accents line up.
std::size_t displayWidth(const std::string& text) {
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so a two-byte "é" counts as 1.
  return std::size_t(std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

Table::Table(std::vector<std::string> heading) : hasHeading_(!heading.empty()) {
  if (hasHeading_) rows_.push_back(std::move(heading));
}

void Table::add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

void Table::print(std::FILE* out, const std::vector<bool>& rightAligned) const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    // Rows may differ in length; the widths only ever grow to the longest.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], displayWidth(row[c]));
  }
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string padding(widths[c] - displayWidth(row[c]), ' ');
      const bool right = c < rightAligned.size() && rightAligned[c];
      if (c > 0) line += "  ";
      line += right ? padding + row[c] : row[c] + (c + 1 < row.size() ? padding : "");
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

void printJson(const nlohmann::ordered_json& value) {
  std::fprintf(jsonOutput, "%s\n", value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  std::fflush(jsonOutput);
}

void keepStandardOutputForJson() {
  std::fflush(stdout);
  const int json = dup(STDOUT_FILENO);
  if (json < 0) return;
  std::FILE* output = fdopen(json, "w");
  if (!output) {
    close(json);
    return;
  }
  // The duplicate must exist by now, because this call replaces descriptor 1; after either failure
  // above, printJson still writes to stdout.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  jsonOutput = output;
}

}  // namespace solvane::cli
