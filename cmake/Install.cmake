# Installing, as any program on Debian: `cmake --install build --prefix DIR` puts
#   DIR/bin/                  the programs and the tools of a study
#   DIR/share/dostests/       the archives (pics.dat, lab.pak) and, when the build has them,
#                             the language files (languages/)
#   DIR/share/doc/dostests/   README.md and docs/ (its *.md and their pictures)
# and scripts/package makes a Debian package of that tree (CPack's DEB generator), whose
# run-time dependencies dpkg-shlibdeps computes from the programs' shared libraries.
#
# A program finds its data folder from its own place (frontend/options.cpp): the path from
# the bin folder to the data folder is compiled in, so the tree works under any prefix.
include(GNUInstallDirs)

# One name for the package and its folders: the project's.
set(DT_PACKAGE_NAME ${PROJECT_NAME})
set(DT_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${DT_PACKAGE_NAME})

file(RELATIVE_PATH DT_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/${DT_PACKAGE_NAME})
target_compile_definitions(frontend PRIVATE DT_DATA_FROM_BIN="${DT_DATA_FROM_BIN}")
target_compile_definitions(frontend_options_test PRIVATE DT_DATA_FROM_BIN="${DT_DATA_FROM_BIN}")

# The programs people and scripts run; the tests, benches and build-time tools stay in the
# build tree.
install(TARGETS tracker labyrinth battery pccheck pak report collect report-synth subject-code
                export-dataset
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/assets/pics.dat ${CMAKE_BINARY_DIR}/assets/lab.pak
        DESTINATION ${DT_INSTALL_DATADIR})
# The translation files, beside the archives, in builds that have them: build/languages
# holds them (CODE.txt) beside that folder's build files.
install(DIRECTORY ${CMAKE_BINARY_DIR}/languages/ DESTINATION ${DT_INSTALL_DATADIR}/languages
        OPTIONAL FILES_MATCHING PATTERN "*.txt" PATTERN CMakeFiles EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# docs/*.md with the pictures they show (docs/languages/).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package (scripts/package): build/dostests_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "pursuit-tracking and labyrinth memory tests on a virtual PC")
set(CPACK_PACKAGE_DESCRIPTION
    "The tests tracker and labyrinth, run on a virtual PC of their own in a window or "
    "headless, with the battery of both, the station check, the archive tool, and the "
    "research record's reports and study tables.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "dostests maintainers <root@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The run-time dependencies: what dpkg-shlibdeps (dpkg-dev) finds the programs linked to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build's debugging information stays in the build tree.
set(CPACK_STRIP_FILES ON)
include(CPack)

# The operator's station: the example study beside the archives, and a desktop entry that
# starts the station in ~/dostests (a copy of the example study made there the first time)
# through bin/dostests-station, which finds the station and the study from its own place.
install(TARGETS station RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/study.toml DESTINATION ${DT_INSTALL_DATADIR})
configure_file(${PROJECT_SOURCE_DIR}/station/dostests-station.in
               ${CMAKE_BINARY_DIR}/install/dostests-station @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/station/dostests-station.desktop.in
               ${CMAKE_BINARY_DIR}/install/dostests-station.desktop COPYONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/install/dostests-station DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/install/dostests-station.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
