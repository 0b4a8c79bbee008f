# The main suite on the everyday build.
set -euo pipefail
scripts/deps.sh build
scripts/configure.sh dev
cmake --build --preset dev
ctest --preset dev
