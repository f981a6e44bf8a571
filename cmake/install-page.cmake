# Installs the manual page, with the starter list's path as installed in
# place of the default one that the page in the source tree names;
# plainsift0's page is a link to it. Run by "cmake --install", which has
# set CMAKE_INSTALL_PREFIX, page_source, page_build, datadir and mandir.
foreach(dir datadir mandir)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

file(READ "${page_source}" page)
string(REPLACE "/usr/local/share/plainsift/binary-data-exts"
  "${datadir}/plainsift/binary-data-exts" page "${page}")
file(MAKE_DIRECTORY "${page_build}")
file(WRITE "${page_build}/plainsift.1" "${page}")
file(CREATE_LINK plainsift.1 "${page_build}/plainsift0.1" SYMBOLIC)
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE
  FILES "${page_build}/plainsift.1" "${page_build}/plainsift0.1")
