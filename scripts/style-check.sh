#!/usr/bin/env bash
# The house rules on the tree's own C++ sources: clang-format must change
# nothing, and clang-tidy (.clang-tidy) must find nothing, run over the dev
# build's compile_commands.json. Prints every finding; exits non-zero on any.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build clang-format clang-tidy

status=0
echo "format check"
if ! scripts/sources.sh | xargs -r clang-format --dry-run --Werror --style=file; then
  echo "FAIL: sources differ from .clang-format (scripts/format.sh formats them)" >&2
  status=1
fi

echo "tidy check"
scripts/configure.sh dev
# clang-tidy reads the compiler's flags; GCC-only options it cannot parse go.
tidy_db=build/dev-tidy
mkdir -p "$tidy_db"
sed -e 's/ -fno-predictive-commoning//g' build/dev/compile_commands.json >"$tidy_db/compile_commands.json"
jobs=$(nproc 2>/dev/null || echo 4)
# The sources that this build compiles (not DllMain.cpp, for one).
compiled=$(sed -n 's|^ *"file": "'"$PWD"'/\(.*\)",*$|\1|p' "$tidy_db/compile_commands.json" | sort -u)
if ! scripts/sources.sh | grep -Fx "$compiled" | xargs -r -P "$jobs" -n 4 \
  clang-tidy -p "$tidy_db" --quiet --warnings-as-errors='*' --extra-arg=-Wno-unknown-warning-option 2>&1 |
  sed '/^[0-9]* warnings\{0,1\} generated\.$/d'; then
  echo "FAIL: clang-tidy findings above" >&2
  status=1
fi
exit $status
