#!/usr/bin/env bash
# The Python module's and batch renders' benchmarks on the release build
# (bench/python/bench_python.py). Not part of `make test`.
#   scripts/bench-python.sh [--files N] [--rounds R]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build python3-soundfile python3-distributed python3-scipy sox
cmake --preset release >/dev/null
cmake --build build/release --target solvane_python solvane_host_render solvane_cli >&2
/usr/bin/python3 bench/python/bench_python.py build/release "$@"
