#!/usr/bin/env bash
# Formats the tree's own C++ sources in place with clang-format and the
# tree's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-format
scripts/sources.sh | xargs -r clang-format -i --style=file
