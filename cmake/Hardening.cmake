# SOLVANE_HARDENING: every target built as Debian hardens its packages (the
# package preset sets it): the stack protector on functions with arrays or
# addresses taken, the C library's checked string and memory functions where
# sizes are known (_FORTIFY_SOURCE=2, which needs the optimiser: the release
# build's -O3 serves), format strings checked, relocations read-only after
# start-up with every symbol bound at load (full RELRO), and the program
# position independent (PIE). Include it before any target is defined.
option(SOLVANE_HARDENING "Harden every target as Debian's packages are" OFF)
if(SOLVANE_HARDENING)
  # Some compilers define _FORTIFY_SOURCE themselves, at another level.
  add_compile_options(-fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -Wformat
    -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  # With CMAKE_POSITION_INDEPENDENT_CODE, executables then link with -pie.
  include(CheckPIESupported)
  check_pie_supported()
endif()
