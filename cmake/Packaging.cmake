# What a lab installs: the programs, the templates and samples, the application INI as a conffile, the man
# pages, the desktop entry and its icon; and CPack's Debian package of it (cpack -G DEB in the build folder).
install(TARGETS hypnova-analyse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET HypnovaReport)
    install(TARGETS HypnovaReport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES "samples/Hypnova default.fr3" "samples/Hypnova HSAT.fr3"
        "samples/Hypnova MSLT.fr3" "samples/Hypnova MWT.fr3" "samples/Hypnova agreement.fr3" DESTINATION ${CMAKE_INSTALL_DATADIR}/hypnova)
install(FILES samples/PSG0042.edf samples/PSG0042_overview.edf samples/HSAT0042.edf samples/HSAT0042_overview.edf
              samples/MSLT0042.edf samples/hypnova.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/hypnova/samples)
install(DIRECTORY samples/ECG DESTINATION ${CMAKE_INSTALL_DATADIR}/hypnova/samples)
# The application INI, every line commented and showing the default. Its documented place,
# "/etc/Hypnova/Application Settings", holds a blank, which a conffile's path cannot: the file lives in
# /etc/hypnova and the documented folder is a link to it.
install(FILES packaging/Applic.INI DESTINATION /etc/hypnova)
install(CODE [[
    file(MAKE_DIRECTORY "$ENV{DESTDIR}/etc/Hypnova")
    file(CREATE_LINK ../hypnova "$ENV{DESTDIR}/etc/Hypnova/Application Settings" SYMBOLIC)
]])
install(FILES packaging/hypnova.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/hypnova.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hypnova)

# Man pages and the changelog, compressed as Debian wants them (gzip -9n: no name, no time stamp).
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(page HypnovaReport.1 hypnova-analyse.1)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
                       DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page} VERBATIM)
    list(APPEND compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/changelog.gz
                   COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/man/changelog.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND compressed ${CMAKE_BINARY_DIR}/man/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/man/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hypnova)
add_custom_target(hypnova_docs ALL DEPENDS ${compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hypnova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Hypnova)
set(CPACK_PACKAGE_CONTACT "Hypnova <support@hypnova.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clinical reports of scored sleep recordings")
# CPack puts the summary first and a blank before every further line; "." is Debian's empty line.
set(CPACK_PACKAGE_DESCRIPTION "HypnovaReport reads the scores of a night or of a series of naps from an
EDF+ file, computes the report variables (sleep times and latencies, the
apnea-hypopnea and other indices, oximetry, arousals, limb movements,
heart rate, nap latencies) and makes the report from a template: PDF,
PNG, HTML, XML results, print or preview, with a dialog and a designer.
.
hypnova-analyse puts the variables of a cohort of recordings into one
table, on one machine or on a Slurm cluster.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_STRIP_FILES ON)
include(CPack)
