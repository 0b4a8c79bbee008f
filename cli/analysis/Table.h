// Text output for people and for scripts: columns as wide as their widest
// cell, two spaces apart, and JSON written whole on standard output.
#pragma once

#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace solvane::cli {

class Table {
 public:
  explicit Table(std::vector<std::string> heading = {});
  void add(std::vector<std::string> row);
  bool empty() const { return rows_.size() == (hasHeading_ ? 1u : 0u); }
  // `rightAligned` columns are numbers; the last column is never padded.
  void print(std::FILE* out, const std::vector<bool>& rightAligned = {}) const;

 private:
  bool hasHeading_;
  std::vector<std::vector<std::string>> rows_;
};

// Invalid UTF-8 from a plug-in's strings is replaced, never thrown.
void printJson(const nlohmann::ordered_json& value);

// From here on standard output carries only what printJson writes: anything
// else written there (a loaded plug-in's own messages) goes to standard error.
void keepStandardOutputForJson();

}  // namespace solvane::cli
