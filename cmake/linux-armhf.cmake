# 32-bit ARM Linux (armhf: ARMv7, VFPv3 doubles, hard-float calls; no fused
# multiply-add, whose VFPv4 the target does not assume), cross-built with the
# armhf packages of the libraries it links. It has no double lanes, so the
# engine's two-lane kernels are plain C++ there. Programs run under qemu-user.
set(solvane_cross_triplet arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
