# The main suite on the everyday build.
set -euo pipefail
scripts/deps.sh build lv2-dev lilv-utils sordi
scripts/configure.sh dev
cmake --build --preset dev
ctest --preset dev
