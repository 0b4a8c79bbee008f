# 64-bit ARM Linux (aarch64, NEON with two double lanes), cross-built on a
# Debian x86-64 machine with the arm64 packages of the libraries it links
# (multiarch). Programs built here run under qemu-user: ctest and the test
# discovery go through CMAKE_CROSSCOMPILING_EMULATOR.
set(solvane_cross_triplet aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
