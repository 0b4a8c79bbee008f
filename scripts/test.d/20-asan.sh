# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
scripts/deps.sh build lv2-dev lilv-utils sordi
scripts/configure.sh asan
cmake --build --preset asan
ctest --preset asan
