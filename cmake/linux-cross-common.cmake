# What the Linux ARM cross builds share, given solvane_cross_triplet (the GNU
# triplet, which is also the Debian multiarch directory) and
# CMAKE_SYSTEM_PROCESSOR. The compiler is clang for that target, over
# Debian's cross binutils, C library and libstdc++ (packages *-arm64-cross,
# *-armhf-cross): Debian's GCC cross compilers conflict with g++-multilib,
# which the 32-bit x86 build needs, and each would remove the other. The
# libraries linked are the target architecture's multiarch packages only
# (headers and arch-independent CMake packages are shared), and what is built
# runs under qemu-user with the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${solvane_cross_triplet})
set(CMAKE_CXX_COMPILER_TARGET ${solvane_cross_triplet})
set(CMAKE_LIBRARY_ARCHITECTURE ${solvane_cross_triplet})
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${solvane_cross_triplet}/pkgconfig:/usr/share/pkgconfig)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  set(solvane_qemu qemu-aarch64)
else()
  set(solvane_qemu qemu-arm)
endif()
find_program(SOLVANE_QEMU NAMES ${solvane_qemu} ${solvane_qemu}-static)
if(SOLVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SOLVANE_QEMU} -L /usr/${solvane_cross_triplet})
endif()
