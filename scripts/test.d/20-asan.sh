# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
scripts/deps.sh build
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
