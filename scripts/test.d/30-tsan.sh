# The threading test under ThreadSanitizer; only its program is built.
set -euo pipefail
scripts/deps.sh build
scripts/configure.sh tsan
cmake --build --preset tsan --target hardening_threads vst_threads_test
ctest --preset tsan
