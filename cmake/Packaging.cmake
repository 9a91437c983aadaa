# The Debian package (./package runs `cpack -G DEB` in the build folder).
#
# /opt/ordenes-compra/ is the program folder, laid out as build/bin/ is: the executables, the sample
# CN000pr.INI, the report files and the lookup catalogue. /usr/bin/ holds links to the three
# commands; the program finds its folder through the real path of its executable, so a link works
# as the executable itself would. The INI and the report files are configuration files: an
# administrator's edits survive an upgrade.

set(OC_PACKAGE_FOLDER opt/ordenes-compra)
# What the package holds that the build folder has no use for: the catalogue, the compressed manual
# pages, the links and the control files.
set(OC_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${OC_PACKAGE_STAGE}/usr-bin)

# The lookup catalogue. A build folder's program writes its own at the first start, as it always
# has; the installed one cannot (users may not write under /opt), and finding the file present, it
# never tries. The program's own code writes it here.
add_custom_command(
    OUTPUT ${OC_PACKAGE_STAGE}/consultas.cvn
    COMMAND escribir-consultas ${OC_PACKAGE_STAGE}/consultas.cvn
    DEPENDS escribir-consultas
    COMMENT "Escribiendo el catálogo de consultas del paquete"
    VERBATIM)

# Manual pages go compressed, as Debian's man expects them.
set(OC_MAN_PAGES reporte-oc generar-demo)
set(OC_PACKAGE_OUTPUTS ${OC_PACKAGE_STAGE}/consultas.cvn)
foreach(page ${OC_MAN_PAGES})
    add_custom_command(
        OUTPUT ${OC_PACKAGE_STAGE}/${page}.1.gz
        COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
                ${OC_PACKAGE_STAGE}/${page}.1.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
        VERBATIM)
    list(APPEND OC_PACKAGE_OUTPUTS ${OC_PACKAGE_STAGE}/${page}.1.gz)
endforeach()
add_custom_target(package-files ALL DEPENDS ${OC_PACKAGE_OUTPUTS})

set(OC_COMMANDS ordenes-compra reporte-oc generar-demo)
install(TARGETS ${OC_COMMANDS} RUNTIME DESTINATION ${OC_PACKAGE_FOLDER})
install(FILES ${CMAKE_SOURCE_DIR}/config/CN000pr.INI ${OC_PACKAGE_STAGE}/consultas.cvn
        DESTINATION ${OC_PACKAGE_FOLDER})
# Every report file, whatever its name or subfolder (TA_REPORTES names 'informes/RP_OC_DMR').
install(DIRECTORY ${CMAKE_SOURCE_DIR}/report-files/ DESTINATION ${OC_PACKAGE_FOLDER}
        FILES_MATCHING PATTERN "*.rpt")
foreach(command ${OC_COMMANDS})
    file(CREATE_LINK /${OC_PACKAGE_FOLDER}/${command} ${OC_PACKAGE_STAGE}/usr-bin/${command} SYMBOLIC)
    install(FILES ${OC_PACKAGE_STAGE}/usr-bin/${command} DESTINATION usr/bin)
endforeach()
foreach(page ${OC_MAN_PAGES})
    install(FILES ${OC_PACKAGE_STAGE}/${page}.1.gz DESTINATION usr/share/man/man1)
endforeach()

# Configuration files: listed by hand, since dpkg only takes those under /etc by itself.
file(GLOB_RECURSE OC_PACKAGED_REPORTS RELATIVE ${CMAKE_SOURCE_DIR}/report-files CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/report-files/*.rpt)
list(SORT OC_PACKAGED_REPORTS)
set(OC_CONFFILES "/${OC_PACKAGE_FOLDER}/CN000pr.INI\n")
foreach(report ${OC_PACKAGED_REPORTS})
    string(APPEND OC_CONFFILES "/${OC_PACKAGE_FOLDER}/${report}\n")
endforeach()
file(CONFIGURE OUTPUT ${OC_PACKAGE_STAGE}/control/conffiles CONTENT "${OC_CONFFILES}")

# Depends: what the executables link (dpkg-shlibdeps), and what Qt loads at run time: the SQL drivers
# of the embedded database and of both server kinds, the fonts the reports are set in (the PDFs have
# no text without them) and Qt's own Spanish texts for standard buttons and dialogs.
# Recommends: the libraries loaded on first use, never linked, so the program runs without them and
# says so when a report needs one: libxlsxwriter for Excel (ReportOutput.cpp loads the soname of the
# headers it was built with) and libcups for printing (PrinterDestination.cpp loads libcups.so.2).
find_file(OC_XLSXWRITER_HEADER xlsxwriter.h REQUIRED)
file(STRINGS ${OC_XLSXWRITER_HEADER} OC_XLSXWRITER_SOVERSION REGEX "#define LXW_SOVERSION")
string(REGEX REPLACE ".*\"([0-9]+)\".*" "\\1" OC_XLSXWRITER_SOVERSION "${OC_XLSXWRITER_SOVERSION}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ordenes-compra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Desarrollo de ordenes-compra <ordenes-compra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reportes de órdenes de compra del sistema de gestión")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "El programa que el sistema de gestión abre con su cadena de inicio para emitir los cinco
reportes de órdenes de compra en pantalla, impresora, PDF, Excel o CSV, sobre la base SQLite
del sistema o un servidor PostgreSQL u ODBC; reporte-oc emite los mismos reportes sin
ventana y generar-demo crea una base de demostración.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-odbc, fonts-liberation2, fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxlsxwriter${OC_XLSXWRITER_SOVERSION}, libcups2")
# The ODBC driver for PostgreSQL servers, and a print service on this machine.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${OC_PACKAGE_STAGE}/control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
