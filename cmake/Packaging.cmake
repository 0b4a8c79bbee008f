# `make package`: a Debian package of the release build, through CPack.
# Its library dependencies come from dpkg-shlibdeps; PLplot's PNG driver is
# loaded at run time, so it is named by hand, as are the Python module's
# interpreter (the version it was built for) and numpy (an extension module
# links no libpython). The package preset builds it
# hardened (cmake/Hardening.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME solvane)
set(CPACK_PACKAGE_VENDOR merrowgate)
set(CPACK_PACKAGE_CONTACT "merrowgate <solvane@merrowgate.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo reverb as VST 2.4, VST3, LV2 and CLAP plug-ins, with a renderer")
set(CPACK_PACKAGE_DESCRIPTION
    "Solvane is a free stereo reverb: one effect with two inputs and two\n"
    "outputs, 32-bit float and 64-bit double processing and six parameters, as\n"
    "VST 2.4, VST3, LV2 and CLAP plug-ins. The solvane program renders audio\n"
    "files through it, or through any VST 2.4 or CLAP effect, as a host would,\n"
    "and measures and draws impulse responses. The Python module solvane\n"
    "processes numpy arrays through the built-in engine or any hosted effect\n"
    "and renders batches of files on dask.distributed.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS plplot-driver-cairo)
if(SOLVANE_PYTHON_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${SOLVANE_PYTHON_DEPENDS}")
endif()
# solvane.batch runs on dask.distributed; files are read and written with soundfile.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-distributed, python3-soundfile")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebWithoutScripts.cmake)
include(CPack)

# The licence terms, in Debian's machine-readable format.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/solvane)
