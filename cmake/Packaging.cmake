# Installation of the manual pages and documents, and the Debian package.
#
# bin/kelvor itself is installed by src/app. Here: the manual pages in
# English and Russian, the README, the examples, the copyright file, the
# changelog and the bash completion. The version in the pages and the changelog is the project's.

set(CPACK_PACKAGE_CONTACT "kelvor developers <kelvor@kelvor.example>")

# kelvor_install_generated(TEMPLATE DESTINATION): the file TEMPLATE of the
# source tree, named *.in, made in the build tree with the version filled
# in, gzipped without name or time stamp and installed into DESTINATION.
function(kelvor_install_generated template destination)
  string(REGEX REPLACE "\\.in$" "" generated ${PROJECT_BINARY_DIR}/${template})
  configure_file(${PROJECT_SOURCE_DIR}/${template} ${generated} @ONLY)
  add_custom_command(OUTPUT ${generated}.gz COMMAND gzip -9 -n -f -k ${generated}
                     DEPENDS ${generated} VERBATIM)
  string(MAKE_C_IDENTIFIER ${template} target)
  add_custom_target(${target} ALL DEPENDS ${generated}.gz)
  install(FILES ${generated}.gz DESTINATION ${destination})
endfunction()

kelvor_install_generated(man/kelvor.1.in ${CMAKE_INSTALL_MANDIR}/man1)
kelvor_install_generated(man/ru/kelvor.1.in ${CMAKE_INSTALL_MANDIR}/ru/man1)
kelvor_install_generated(packaging/changelog.in ${CMAKE_INSTALL_DOCDIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash-completion loads it by the command's name when kelvor is completed.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kelvor.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelvor)
# examples/ holds a sample source text and the library made from it; a
# checkout may lack the directory while it is still empty.
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          PATTERN ".gitattributes" EXCLUDE)
endif()

# The Debian package: `cpack -G DEB` in a build directory, or the "deb"
# workflow preset. Its name and version are the project's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "librarian of the variant libraries of a school exercise program")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The long description; CPack puts the summary line before it, indents
# every line by one blank and turns the empty line into the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kelvor keeps the variant libraries of the exercise program Leksara used in
Russian schools: it adds variants to a library from a source text, deletes
them, exports one back to text for editing, lists a library and packs it.

Library files are kept byte for byte in their fixed layout; texts and
messages are in code page 866 with CR LF line ends, as on the DOS machines
the files are shared with, and at a UTF-8 terminal kelvor shows and takes
UTF-8 itself. Updates are crash-consistent: a rollback journal
beside the library restores its old contents after a kill or power loss.")

# Dependencies come from the binary's shared libraries when dpkg-shlibdeps
# is there to compute them; otherwise a fixed minimal list.
find_program(KELVOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELVOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

include(CPack)
