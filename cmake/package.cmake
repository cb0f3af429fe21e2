# The Linux release: install rules for the programs and their desktop files, and CPack's .deb
# and .tar.gz of the same files (scripts/package runs cpack from the linux-release build).
# Installed under /usr: bin/tallywick and bin/tallywick-eval, the desktop entry, the 64 x 64
# icon in the hicolor theme, and the README and licences in share/doc/tallywick. No font.otf:
# outside portable mode a missing font.otf means the compiled-in font, which is the same face.
include(GNUInstallDirs)

install(TARGETS tallywick tallywick-eval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/tallywick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/icon/tallywick.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

set(tw_copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
file(WRITE ${tw_copyright}
"Tallywick ${PROJECT_VERSION}: an exact decimal calculator.

The compiled-in font is a subset of Source Code Pro 2.42 (U+0020-U+007E), renamed
\"Tallywick Code\" as its licence asks of modified versions. Source Code Pro is
Copyright 2010-2020 Adobe, licensed under the SIL Open Font License 1.1: see
SourceCodePro-OFL.txt in this folder.
")
install(FILES ${tw_copyright} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick)
install(FILES ${PROJECT_SOURCE_DIR}/app/font/OFL.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick
  RENAME SourceCodePro-OFL.txt)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME tallywick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tallywick")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact decimal calculator, keyboard-driven")
set(CPACK_PACKAGE_CONTACT "Tallywick developers <tallywick@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME tallywick_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "exact decimal calculator, keyboard-driven
 One window, three lines: the expression you type, its exact decimal result, and the
 precision of its divisions. Includes tallywick-eval, the same engine on the command line.")
# The SDL2 runtime and the C and C++ libraries, with the versions dpkg-shlibdeps reads from
# the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_FILE_NAME tallywick-${PROJECT_VERSION}-linux-amd64)
include(CPack)
