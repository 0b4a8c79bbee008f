# The Windows DLLs: 32- and 64-bit cross builds with MinGW-w64, their export
# and import tables, and the same scenario run under Wine and on Linux.
# Where the compilers or Wine cannot be installed (no root, not Debian) the
# step or the Wine tests skip with the reason; under CI they fail instead.
set -euo pipefail

unavailable() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $* (CI=true: the Windows tests may not be skipped)" >&2
    exit 1
  fi
  echo "SKIP: $*; the Windows tests did not run" >&2
  exit 0
}

scripts/deps.sh build
scripts/deps.sh g++-mingw-w64-i686 g++-mingw-w64-x86-64 ||
  unavailable "the MinGW-w64 cross compilers cannot be installed here"
if ! scripts/deps.sh wine wine32:i386 wine64; then
  [[ ${CI:-} == true ]] && unavailable "Wine (with the i386 architecture for wine32) cannot be installed"
  echo "Wine cannot be installed here: only the DLLs' export tables are tested" >&2
fi

for preset in mingw32 mingw64; do
  scripts/configure.sh "$preset"
  cmake --build --preset "$preset"
done
# The dev build holds the Linux reference host; its tests find the DLLs in
# the two preset folders above.
scripts/configure.sh dev
cmake --build --preset dev --target solvane_scenario_host
ctest --preset windows
