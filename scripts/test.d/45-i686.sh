# The engine and plug-in suites on the 32-bit x86 Linux build: the reference
# target's code paths (the SSE2 floor and the wider kernels it dispatches to)
# checked bit for bit as on 64-bit.
set -euo pipefail
scripts/deps.sh build
scripts/deps.sh g++-multilib libgtest-dev:i386 libbenchmark-dev:i386
scripts/configure.sh i686
# The suites' targets only: the other plug-in formats are not built for 32-bit Linux.
cmake --build --preset i686 --target engine_tests plugin_host_test plugin_entry_test plugin_table_test solvane_vst
ctest --preset i686
