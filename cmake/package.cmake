# The Linux release: install rules for the programs and their desktop files, and CPack's .deb
# and .tar.gz of the same files (scripts/package runs cpack from the linux-release build).
# Installed under /usr: bin/tallywick and bin/tallywick-eval, the desktop entry, the 64 x 64
# icon in the hicolor theme, the AppStream metadata, the manual pages, and the README (with the
# docs/ pages it links to, the manual among them), changelog and licences in share/doc/tallywick. No font.otf:
# outside portable mode a missing font.otf means the compiled-in font, which is the same face.
include(GNUInstallDirs)

install(TARGETS tallywick tallywick-eval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as Debian's dh_strip does: the symbols, and the sections nothing reads at run time
# (.comment holds the compilers' version strings). NOTE: CPACK_STRIP_FILES alone keeps them.
install(CODE "foreach(tw_program tallywick tallywick-eval)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${tw_program}\" COMMAND_ERROR_IS_FATAL ANY)
endforeach()")
install(FILES ${PROJECT_SOURCE_DIR}/app/tallywick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/icon/tallywick.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

# The Debian copyright file (machine-readable format): the project under the licence in
# LICENSE, the compiled-in font under the OFL. The same terms as every other release says.
set(tw_copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tw_license_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE "\n$" "" tw_license_text "${tw_license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" tw_license_text "${tw_license_text}")
string(REGEX REPLACE "\n" "\n " tw_license_text "${tw_license_text}")
file(WRITE ${tw_copyright}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tallywick
Upstream-Contact: Tallywick developers <developers@tallywick.org>
Source: https://tallywick.org/

Files: *
Copyright: 2026 Tallywick developers
License: LicenseRef-proprietary

Files: app/font/*
Copyright: 2023 Adobe (http://www.adobe.com/), with Reserved Font Name 'Source'
Comment: The compiled-in font is a subset of Source Code Pro 2.42 (U+0020-U+007E),
 renamed \"Tallywick Code\" as its licence asks of modified versions.
License: OFL-1.1
 The full text of the SIL Open Font License 1.1 is in
 /usr/share/doc/tallywick/SourceCodePro-OFL.txt.

License: LicenseRef-proprietary
 ${tw_license_text}
")
install(FILES ${tw_copyright} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick)
install(FILES ${PROJECT_SOURCE_DIR}/app/font/OFL.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick
  RENAME SourceCodePro-OFL.txt)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick)
# Uncompressed, unlike the changelog, so that the README's relative links reach them (the same
# pages as scripts/package puts in the zip).
install(FILES ${PROJECT_SOURCE_DIR}/docs/manual.md ${PROJECT_SOURCE_DIR}/docs/installing.md
  ${PROJECT_SOURCE_DIR}/docs/building.md ${PROJECT_SOURCE_DIR}/docs/figures.md
  ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/docs/screenshot.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick/docs)
install(FILES ${PROJECT_SOURCE_DIR}/app/org.tallywick.tallywick.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The changelog and the manual pages as Debian ships them: gzip -9, no name or time stamp
# inside, so the same sources give the same bytes.
set(tw_gz_dir ${CMAKE_CURRENT_BINARY_DIR}/gz)
file(MAKE_DIRECTORY ${tw_gz_dir})
foreach(source docs/changelog docs/man/tallywick.1 docs/man/tallywick-eval.1)
  get_filename_component(tw_gz_name ${source} NAME)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${source}
    OUTPUT_FILE ${tw_gz_dir}/${tw_gz_name}.gz COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
endforeach()
install(FILES ${tw_gz_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallywick)
install(FILES ${tw_gz_dir}/tallywick.1.gz ${tw_gz_dir}/tallywick-eval.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME tallywick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tallywick")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact decimal calculator, keyboard-driven")
set(CPACK_PACKAGE_CONTACT "Tallywick developers <developers@tallywick.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tallywick.org/)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME tallywick_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
# CPack puts the summary above as the synopsis and indents these lines (under 80 columns).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tallywick shows one window with three lines: the expression you type, its
result and the precision of its divisions. Every keystroke evaluates the
expression again with exact decimal arithmetic on numbers of any length,
without floating point; quotients are cut off after the chosen number of
digits, never rounded.
.
The package also contains tallywick-eval, the same engine on the command line.")
# The SDL2 runtime, ATK and its bridge, GLib, and the C and C++ libraries, with the versions
# dpkg-shlibdeps reads from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_FILE_NAME tallywick-${PROJECT_VERSION}-linux-amd64)
include(CPack)
