# Installs the manual page, with the starter list's path as installed in
# place of the default one that the page in the source tree names;
# plainsift0's page is a link to it. Run by "cmake --install", which has
# set CMAKE_INSTALL_PREFIX, page_source, datadir, docdir, mandir and
# version; the pages of docdir are named where they went too.
# The page is made where it is installed, so that an install writes
# nothing into the build tree: one made there by root would stop a later
# install by its owner.
foreach(dir datadir docdir mandir)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

file(READ "${page_source}" page)
set(list "${datadir}/plainsift/binary-data-exts")
# The example shows a list under the home folder as $HOME/..., which
# keeps its line short and is right for whoever installed it there.
set(shown "${list}")
string(LENGTH "$ENV{HOME}/" home_length)
string(SUBSTRING "${list}" 0 ${home_length} head)
if(NOT "$ENV{HOME}" STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "/" AND head STREQUAL "$ENV{HOME}/")
  string(SUBSTRING "${list}" ${home_length} -1 tail)
  set(shown "$HOME/${tail}")
endif()
string(REPLACE ".Dl $ exts=/usr/local/share/plainsift/binary-data-exts"
  ".Dl $ exts=${shown}" page "${page}")
string(REPLACE "/usr/local/share/plainsift/binary-data-exts" "${list}" page "${page}")
string(REPLACE "/usr/local/share/doc/plainsift/" "${docdir}/" page "${page}")
# The footer names the version installed.
string(REPLACE "\n.Os\n" "\n.Os plainsift ${version}\n" page "${page}")
set(man1 "$ENV{DESTDIR}${mandir}/man1")
message(STATUS "Installing: ${man1}/plainsift.1")
file(MAKE_DIRECTORY "${man1}")
file(WRITE "${man1}/plainsift.1" "${page}")
message(STATUS "Installing: ${man1}/plainsift0.1")
file(CREATE_LINK plainsift.1 "${man1}/plainsift0.1" SYMBOLIC)
# Listed as CMake lists what it installs, without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${mandir}/man1/plainsift.1" "${mandir}/man1/plainsift0.1")
