# The main suite on the everyday build.
set -euo pipefail
scripts/deps.sh build
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev
