# Install layout and the Debian package: the program, its manual page, its bash completion
# and the documents, under the usual Unix folders of the prefix.
include(GNUInstallDirs)

set(TERVALE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tervale-daily)
configure_file(${PROJECT_SOURCE_DIR}/docs/tervale-daily.1.in
               ${PROJECT_BINARY_DIR}/tervale-daily.1 @ONLY)

install(TARGETS tervale-daily RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/tervale-daily.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/tervale-daily.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME tervale-daily)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TERVALE_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/output-format.md DESTINATION ${TERVALE_DOC_DIR}
        OPTIONAL)

# cpack -G DEB in the build folder. The package's dependencies are read from the
# program's shared libraries (dpkg-shlibdeps), so an optional library found at build time
# is named without a list kept by hand.
set(CPACK_PACKAGE_NAME tervale-daily)
set(CPACK_PACKAGE_VENDOR "tervale-daily maintainers")
set(CPACK_PACKAGE_CONTACT "tervale-daily maintainers <maintainers@tervale-daily.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "daily station summaries from hourly surface weather observations")
set(CPACK_PACKAGE_DESCRIPTION
    "Turns files of hourly surface weather observation records into fixed-column or CSV
daily station summaries, in one streaming pass over plain or gzip-compressed input.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
