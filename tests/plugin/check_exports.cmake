# Fails unless the library's dynamic symbol table defines exactly the names in
# EXPECTED (a list; VSTPluginMain and main unless given).
# Usage: cmake -DNM=nm -DLIBRARY=path [-DEXPECTED=a;b] -P check_exports.cmake
if(NOT DEFINED EXPECTED)
  set(EXPECTED VSTPluginMain main)
endif()
list(SORT EXPECTED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${error}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: ${names}; expected only ${EXPECTED}")
endif()
