# One set of warnings for every target of the tree, tests and benchmarks
# included: -Wall -Wextra and the further warnings that the whole tree builds
# clean under, with GCC (Linux and MinGW) and clang. Third-party headers come
# from system include folders, whose warnings the compilers keep quiet.
# SOLVANE_WARNINGS_AS_ERRORS turns every warning into an error; the test
# steps set it when CI=true.
option(SOLVANE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(solvane_warnings INTERFACE)
target_compile_options(solvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override -Wdeprecated-copy-dtor
  -Wcast-align -Wcast-qual -Wconversion -Wno-sign-conversion
  -Wredundant-decls -Wundef -Wextra-semi -Wzero-as-null-pointer-constant -Wmismatched-tags
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>
  $<$<BOOL:${SOLVANE_WARNINGS_AS_ERRORS}>:-Werror>)

# GCC's sanitizer instrumentation makes its uninitialised-value analysis report
# values that are set (in the standard library's regex, for one); the
# uninstrumented builds keep the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  target_compile_options(solvane_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
