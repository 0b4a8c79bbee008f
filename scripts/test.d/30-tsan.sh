# The threading test under ThreadSanitizer; only its program is built.
set -euo pipefail
scripts/deps.sh build
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target hardening_threads
ctest --preset tsan
