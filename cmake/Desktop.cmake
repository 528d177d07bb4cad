# The program's place on the desktop: the help page beside the built program, the icon theme
# pictures, the manual pages, and what `cmake --install` and `cpack -G DEB` put where. Every file
# that names the version takes it from project() in CMakeLists.txt.
include(GNUInstallDirs)

set(PERUNOA_RESOURCES ${PROJECT_SOURCE_DIR}/resources)
set(PERUNOA_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(PERUNOA_ICON_SIZES 16 24 32 48 64 128 256)
set(PERUNOA_METAINFO ${CMAKE_BINARY_DIR}/jp.example.perunoa.metainfo.xml)
configure_file(${PERUNOA_RESOURCES}/jp.example.perunoa.metainfo.xml.in ${PERUNOA_METAINFO} @ONLY)

# Compresses SOURCE into OUTPUT as Debian wants it: maximum compression, no name or time inside.
function(perunoa_gzip source output)
    execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
endfunction()

# Manual pages, the changelog and the copyright file.
set(perunoa_doc_dir ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${perunoa_doc_dir})
set(perunoa_man_pages perunoa-convert)
if(TARGET perunoa)
    list(APPEND perunoa_man_pages perunoa)
endif()
foreach(page ${perunoa_man_pages})
    configure_file(${PERUNOA_PACKAGING}/${page}.1.in ${perunoa_doc_dir}/${page}.1 @ONLY)
    perunoa_gzip(${perunoa_doc_dir}/${page}.1 ${perunoa_doc_dir}/${page}.1.gz)
    install(FILES ${perunoa_doc_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${PERUNOA_PACKAGING}/changelog.in ${perunoa_doc_dir}/changelog @ONLY)
perunoa_gzip(${perunoa_doc_dir}/changelog ${perunoa_doc_dir}/changelog.gz)
install(FILES ${perunoa_doc_dir}/changelog.gz ${PERUNOA_PACKAGING}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/perunoa)

if(TARGET perunoa)
    # The help page goes beside the built program, where F1 looks first.
    file(GLOB_RECURSE perunoa_help_files CONFIGURE_DEPENDS ${PERUNOA_RESOURCES}/help/*)
    add_custom_target(perunoa_help ALL
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${PERUNOA_RESOURCES}/help $<TARGET_FILE_DIR:perunoa>
        DEPENDS ${perunoa_help_files}
        COMMENT "Copying the help page beside the program")
    # Whatever builds the program (scripts/run builds only the programs) puts the page beside it.
    add_dependencies(perunoa perunoa_help)
    file(RELATIVE_PATH perunoa_help_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/perunoa)
    target_compile_definitions(perunoa_app PRIVATE
        PERUNOA_HELP_FROM_BIN="${perunoa_help_from_bin}"
        PERUNOA_HELP_DIR="${CMAKE_INSTALL_FULL_DATADIR}/perunoa")

    # Icon theme pictures rendered from the SVG at build time.
    add_executable(perunoa-render-icon ${PERUNOA_RESOURCES}/RenderIcon.cpp)
    target_link_libraries(perunoa-render-icon PRIVATE Qt6::Gui)
    set(perunoa_icon_pngs)
    foreach(size ${PERUNOA_ICON_SIZES})
        list(APPEND perunoa_icon_pngs ${CMAKE_BINARY_DIR}/icons/perunoa-${size}.png)
    endforeach()
    add_custom_command(OUTPUT ${perunoa_icon_pngs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:perunoa-render-icon> ${PERUNOA_RESOURCES}/icons/perunoa.svg
                ${CMAKE_BINARY_DIR}/icons ${PERUNOA_ICON_SIZES}
        DEPENDS perunoa-render-icon ${PERUNOA_RESOURCES}/icons/perunoa.svg
        COMMENT "Rendering the program's icon")
    add_custom_target(perunoa_icons ALL DEPENDS ${perunoa_icon_pngs})

    install(FILES ${PERUNOA_RESOURCES}/help/perunoa.html DESTINATION ${CMAKE_INSTALL_DATADIR}/perunoa)
    install(DIRECTORY ${PERUNOA_RESOURCES}/help/images DESTINATION ${CMAKE_INSTALL_DATADIR}/perunoa
        OPTIONAL FILES_MATCHING PATTERN "*.png")
    install(FILES ${PERUNOA_RESOURCES}/icons/perunoa.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size ${PERUNOA_ICON_SIZES})
        install(FILES ${CMAKE_BINARY_DIR}/icons/perunoa-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME perunoa.png)
    endforeach()
    install(FILES ${PERUNOA_RESOURCES}/perunoa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PERUNOA_RESOURCES}/perunoa-export.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME perunoa.xml)
    install(FILES ${PERUNOA_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# A Debian package of everything above. Shared-library dependencies come from dpkg-shlibdeps; the
# parts Qt loads at run time (platform and SVG plugins, Japanese translations) are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME perunoa)
set(CPACK_PACKAGE_VENDOR "ペルノア工房")
set(CPACK_PACKAGE_CONTACT "perunoa@example.jp")
# Debian's limits: a summary under 80 characters, description lines under 80.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts a maglog blog export into Movable Type import text")
set(CPACK_PACKAGE_DESCRIPTION
    "Perunoa reads the XML export of a blog kept on maglog, shows it, and turns\n\
every entry into a record of the Movable Type import format, saved as UTF-8\n\
text ready for import. It can also fetch each entry's pictures.\n\
\n\
The package holds the desktop window perunoa and the command-line converter\n\
perunoa-convert, which also checks an export or an import file beforehand.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://perunoa.example.jp/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ペルノア工房 <perunoa@example.jp>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
if(TARGET perunoa)
    # A Japanese font: without one every text of the window shows as boxes.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, fonts-noto-cjk | fonts-japanese-gothic")
endif()
include(CPack)
