# Run by CPack after it has written the .deb (CPACK_POST_BUILD_SCRIPTS).
# CPack gives a package postinst and postrm scripts that run ldconfig whenever
# it holds a shared object under /usr/lib; this package's shared objects are
# plug-ins that hosts open by path, never through the linker's cache, so the
# package is rewritten without those scripts (it has no others).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
