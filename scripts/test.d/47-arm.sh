# The suites on ARM Linux, cross-built (cmake/linux-cross-common.cmake) and
# run under qemu-user (ctest and the test discovery go through the toolchain
# files' emulator): on aarch64 the engine on NEON's two double
# lanes, with the plug-in and format suites and the renderer built; on armhf
# (VFP doubles, no double lanes) the engine and plug-in suites. Both checked
# bit for bit as on x86.
set -euo pipefail
scripts/deps.sh build
# clang over Debian's cross binutils, C library and libstdc++; the renderer's
# libraries for arm64 too (PLplot's runtime only: its development package is
# for one architecture at a time).
scripts/deps.sh clang qemu-user \
  binutils-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross \
  binutils-arm-linux-gnueabihf libc6-dev-armhf-cross libstdc++-12-dev-armhf-cross \
  libgtest-dev:arm64 libbenchmark-dev:arm64 libsndfile1-dev:arm64 libsoxr-dev:arm64 liblilv-dev:arm64 \
  libplplot17:arm64 libmpfr-dev:arm64 libgtest-dev:armhf libmpfr-dev:armhf
jobs=$(nproc)

scripts/configure.sh aarch64
cmake --build --preset aarch64 -j"$jobs" --target engine_tests exact_math_tests plugin_host_test plugin_entry_test solvane_vst \
  formats_lv2_test formats_clap_test formats_vst3_test formats_vst2_table_test solvane_cli
ctest --preset aarch64

scripts/configure.sh armhf
cmake --build --preset armhf -j"$jobs" --target engine_tests exact_math_tests plugin_host_test plugin_entry_test solvane_vst \
  Solvane-lv2 Solvane-vst3 Solvane-clap
ctest --preset armhf
