# Windows specifics of the plug-in DLL: the export table from a
# module-definition file, a DllMain that only reports success, and the GCC and
# C++ runtimes linked in, so that the DLL needs only DLLs every Windows has.
target_sources(solvane_vst PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Solvane.def
  ${CMAKE_CURRENT_LIST_DIR}/DllMain.cpp)
# Without stdcall fix-up an entry that is not __cdecl (_VSTPluginMain@4 on
# 32-bit) cannot satisfy the .def file, so the link fails instead.
target_link_options(solvane_vst PRIVATE -static -static-libgcc -static-libstdc++
  LINKER:--disable-stdcall-fixup)
