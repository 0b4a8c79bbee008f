# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers.
# i686 makes the exact-arithmetic flags (root CMakeLists) choose SSE2 over x87.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
