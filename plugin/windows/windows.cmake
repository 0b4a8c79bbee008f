# Windows specifics of the plug-in DLL: the export table from a
# module-definition file, a DllMain that only reports success, and the GCC and
# C++ runtimes linked in, so that the DLL needs only DLLs every Windows has.
target_sources(solvane_vst PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Solvane.def
  ${CMAKE_CURRENT_LIST_DIR}/DllMain.cpp)
target_link_options(solvane_vst PRIVATE -static -static-libgcc -static-libstdc++)
