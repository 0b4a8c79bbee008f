# The engine stays unfused whatever flags come with it: built with a
# distribution's or toolchain's -march=haswell -ffp-contract=fast in
# CMAKE_CXX_FLAGS it holds no fused multiply-add (our -ffp-contract=off comes
# later), and with -mfma -ffp-contract=fast appended after ours by a compiler
# launcher its build fails with the engine's no-FMA message.
set -euo pipefail
scripts/deps.sh build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
engine_only=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DSOLVANE_BUILD_TESTS=OFF -DSOLVANE_BUILD_CLI=OFF
  -DSOLVANE_BUILD_BENCH=OFF -DSOLVANE_WARNINGS_AS_ERRORS=ON)

cmake -S . -B "$work/flags" "${engine_only[@]}" -DCMAKE_CXX_FLAGS="-march=haswell -ffp-contract=fast" >/dev/null
if ! cmake --build "$work/flags" --target solvane_engine -j6 >"$work/flags.log" 2>&1; then
  cat "$work/flags.log" >&2
  echo "FAIL: with -ffp-contract=fast in CMAKE_CXX_FLAGS the engine did not come out unfused" >&2
  exit 1
fi

printf '#!/bin/sh\nexec "$@" -mfma -ffp-contract=fast\n' >"$work/append-flags"
chmod +x "$work/append-flags"
cmake -S . -B "$work/launcher" "${engine_only[@]}" -DCMAKE_CXX_COMPILER_LAUNCHER="$work/append-flags" >/dev/null
if cmake --build "$work/launcher" --target solvane_engine -j6 >"$work/launcher.log" 2>&1; then
  echo "FAIL: with -mfma -ffp-contract=fast appended after our flags the engine built without complaint" >&2
  exit 1
fi
if ! grep -q "holds fused multiply-add" "$work/launcher.log"; then
  cat "$work/launcher.log" >&2
  echo "FAIL: the build with -ffp-contract=fast appended failed, but not at the no-FMA check" >&2
  exit 1
fi
echo "the engine stays unfused with -ffp-contract=fast in the flags, and fails its check when it is appended after ours"
