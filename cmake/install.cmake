# Install layout and the Debian package: the program and the plot script, their manual
# pages (compressed), the bash completion, the copyright file, the documents and the
# bundled example inputs, under the usual Unix folders of the prefix. The documents keep the layout of the source
# tree (README.md beside docs/), so that the README's links lead to installed files.
include(GNUInstallDirs)

set(TERVALE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tervale-daily)

# Manual pages, compressed as Debian installs them (gzip -n: no name, no time, so the
# same page gives the same bytes); uncompressed where gzip is missing.
find_program(TERVALE_GZIP gzip)
set(TERVALE_MAN_PAGES)
foreach(page tervale-daily.1 tervale-plot.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/${page}.in ${PROJECT_BINARY_DIR}/${page} @ONLY)
  if(TERVALE_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.gz
                       COMMAND ${TERVALE_GZIP} -9nkf ${page}
                       DEPENDS ${PROJECT_BINARY_DIR}/${page}
                       WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
    list(APPEND TERVALE_MAN_PAGES ${PROJECT_BINARY_DIR}/${page}.gz)
  else()
    list(APPEND TERVALE_MAN_PAGES ${PROJECT_BINARY_DIR}/${page})
  endif()
endforeach()
add_custom_target(tervale-man-pages ALL DEPENDS ${TERVALE_MAN_PAGES})
add_dependencies(tervale-daily tervale-man-pages)  # a build of the program alone installs whole

install(TARGETS tervale-daily RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/plot_daily.py DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME tervale-plot)
install(FILES ${TERVALE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/tervale-daily.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME tervale-daily)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/copyright
        DESTINATION ${TERVALE_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/output-format.md ${PROJECT_SOURCE_DIR}/docs/internals.md
              ${PROJECT_SOURCE_DIR}/docs/daily-725300-94846-2014.png
        DESTINATION ${TERVALE_DOC_DIR}/docs)
# The bundled inputs, so that the README's examples also run in the documentation folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TERVALE_DOC_DIR}/examples
        FILES_MATCHING PATTERN "README.md" PATTERN "*.gz" PATTERN "hourly-sample.txt")

# cpack -G DEB in the build folder. The package's dependencies are read from the
# program's shared libraries (dpkg-shlibdeps), so an optional library found at build time
# is named without a list kept by hand; the plot script's is recommended.
set(CPACK_PACKAGE_NAME tervale-daily)
set(CPACK_PACKAGE_VENDOR "tervale-daily maintainers")
set(CPACK_PACKAGE_CONTACT "tervale-daily maintainers <maintainers@tervale-daily.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "daily station summaries from hourly surface weather observations")
set(CPACK_PACKAGE_DESCRIPTION
    "Turns files of hourly surface weather observation records into fixed-column or CSV
daily station summaries, in one streaming pass over plain or gzip-compressed input.
The quick-look plot script tervale-plot needs python3-matplotlib.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-matplotlib)
include(CPack)
