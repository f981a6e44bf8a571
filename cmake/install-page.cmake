# Installs the manual page, with the starter list's path as installed in
# place of the default one that the page in the source tree names;
# plainsift0's page is a link to it. Run by "cmake --install", which has
# set CMAKE_INSTALL_PREFIX, page_source, datadir and mandir. The page is
# made where it is installed, so that an install writes nothing into the
# build tree: one made there by root would stop a later install by its
# owner.
foreach(dir datadir mandir)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

file(READ "${page_source}" page)
string(REPLACE "/usr/local/share/plainsift/binary-data-exts"
  "${datadir}/plainsift/binary-data-exts" page "${page}")
set(man1 "$ENV{DESTDIR}${mandir}/man1")
message(STATUS "Installing: ${man1}/plainsift.1")
file(MAKE_DIRECTORY "${man1}")
file(WRITE "${man1}/plainsift.1" "${page}")
message(STATUS "Installing: ${man1}/plainsift0.1")
file(CREATE_LINK plainsift.1 "${man1}/plainsift0.1" SYMBOLIC)
# Listed as CMake lists what it installs, without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${mandir}/man1/plainsift.1" "${mandir}/man1/plainsift0.1")
