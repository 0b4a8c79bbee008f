# What the Linux cross builds share, given solvane_cross_triplet (the GNU
# triplet, which is also the Debian multiarch directory) and
# CMAKE_SYSTEM_PROCESSOR: Debian's cross compilers, only the target
# architecture's libraries (headers and arch-independent CMake packages are
# shared), and qemu-user with the cross sysroot to run what is built.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${solvane_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${solvane_cross_triplet}-g++)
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
