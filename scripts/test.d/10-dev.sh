# The main suite on the everyday build.
set -euo pipefail
scripts/deps.sh build lv2-dev lilv-utils sordi gstreamer1.0-tools gstreamer1.0-plugins-bad ffmpeg zam-plugins python3-soundfile \
  dragonfly-reverb
scripts/configure.sh dev
cmake --build --preset dev
ctest --preset dev
