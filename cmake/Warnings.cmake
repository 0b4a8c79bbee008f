# One set of warnings for every target of the tree, tests and benchmarks
# included: -Wall -Wextra and the further warnings that the whole tree builds
# clean under, with GCC (Linux and MinGW) and clang. Third-party headers come
# from system include folders, whose warnings the compilers keep quiet.
# SOLVANE_WARNINGS_AS_ERRORS turns every warning into an error; the test
# steps set it when CI=true.
option(SOLVANE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(solvane_warnings INTERFACE)
target_compile_options(solvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wcast-align -Wcast-qual -Wconversion -Wno-sign-conversion
  -Wredundant-decls -Wundef
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override
    -Wdeprecated-copy-dtor -Wextra-semi -Wzero-as-null-pointer-constant -Wmismatched-tags>
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>
  # GCC 12 at -O3 reports std::string's own copies as overlapping (a known
  # false positive of its -Wrestrict on inlined string concatenation).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${SOLVANE_WARNINGS_AS_ERRORS}>:-Werror>)

# GCC's sanitizer instrumentation makes its uninitialised-value analysis report
# values that are set (in the standard library's regex, and in the AVX-512
# intrinsics under ThreadSanitizer); the uninstrumented builds keep the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  target_compile_options(solvane_warnings INTERFACE -Wno-maybe-uninitialized -Wno-uninitialized)
endif()

# Code of others compiled inside targets of the current folder (a framework's
# wrapper sources from outside the tree, files generated into the build
# folder) is built without warnings, and the given include folders of theirs
# count as system headers for those targets and their users. Call it after the
# folder's targets exist.
function(solvane_third_party_code)
  cmake_parse_arguments(arg "" "" "INCLUDES" ${ARGN})
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    target_include_directories(${target} SYSTEM PUBLIC ${arg_INCLUDES})
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" inTree)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" generated)
      if(NOT inTree OR generated)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -w)
      endif()
    endforeach()
  endforeach()
endfunction()
