#!/usr/bin/env bash
# Prints the tree's own C++ sources, one per line, relative to the top: what
# the format and tidy checks cover. Files of others kept in the tree (folders
# named third_party or external) and generated files (under build/) are left
# out.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -- '*.cpp' '*.h' | grep -Ev '(^|/)(third_party|external|build)/' || true
