# Solvane's LV2, VST3 and VST2 plug-ins in a real DAW: headless Ardour 7 on
# its dummy backend finds them, exports a session through each, and the
# export must match the renderer's direct render (tests/daw/render-test.sh).
set -euo pipefail
scripts/deps.sh build ardour
scripts/configure.sh dev
cmake --build --preset dev
ctest --preset daw
