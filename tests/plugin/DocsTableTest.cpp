// The parameter lists that people read, against the table: the README's
// table (index, name, default, in order) and the manual page's list of
// Solvane's parameters. The renderer's options, the manual page's option list
// and the completions are checked by the renderer's docs test, which reads
// the options from the program built from the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/SolvaneInfo.h"

namespace {

namespace info = solvane::info;

std::string fileText(const std::string& relative) {
  std::ifstream in(std::string(SOLVANE_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The body rows of the table under the README's "## Parameters".
std::vector<std::string> readmeParameterRows() {
  std::istringstream in(fileText("README.md"));
  std::vector<std::string> rows;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Parameters";
    if (inSection && line.rfind("| ", 0) == 0 && line.rfind("| #", 0) != 0) rows.push_back(line);
  }
  return rows;
}

TEST(DocsTable, TheReadmesParameterTableIsTheTable) {
  const std::vector<std::string> rows = readmeParameterRows();
  ASSERT_EQ(rows.size(), info::kParameters.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    char start[64];
    std::snprintf(start, sizeof start, "| %zu | %s | %.1f | ", i, info::kParameters[i].name,
                  static_cast<double>(info::kParameters[i].defaultValue));
    EXPECT_EQ(rows[i].rfind(start, 0), 0u) << "README row " << i << ": " << rows[i] << "\n expected to start " << start;
  }
}

TEST(DocsTable, TheManualPageNamesEveryParameter) {
  const std::string manual = fileText("cli/man/solvane.1.scd");
  const std::size_t list = manual.find("Solvane's parameters by name");
  ASSERT_NE(list, std::string::npos);
  const std::string paragraph = manual.substr(list, manual.find("\n\n", list) - list);
  std::size_t at = 0;
  for (const info::Parameter& p : info::kParameters) {
    const std::size_t found = paragraph.find(p.name, at);
    EXPECT_NE(found, std::string::npos) << p.name << " not in the manual page's list (in table order)";
    if (found != std::string::npos) at = found;
  }
}

}  // namespace
