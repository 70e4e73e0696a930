# Installation: the driver, the libraries it links, the stand-ins and the
# tools, with the headers a host needs, a package for find_package(kovra) and
# pkg-config, a man page per program, the examples and the READMEs; and a
# Debian package of all of it (cmake --build <build> --target package).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Our own libraries carry the major version in their SONAME. The stand-ins
# keep the plain names of the components they replace (libcms.so,
# libqmxhost.so, libregeditor.so, libwcompens32.so, libwcompens32_2.so):
# a user puts a real arm's or host's library in their place under that
# name, and the driver loads the compensation libraries by it.
set(KOVRA_VERSIONED_LIBRARIES kovra kovra_platform kovra_platform_widgets kovra_terminal)
set(KOVRA_STAND_IN_LIBRARIES regeditor cms qmxhost wcompens32 wcompens32_2)
foreach(target IN LISTS KOVRA_VERSIONED_LIBRARIES)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()
install(TARGETS ${KOVRA_VERSIONED_LIBRARIES} ${KOVRA_STAND_IN_LIBRARIES}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The recording arm library is a libcms.so too, so it lives in a folder of
# its own that a user puts first on the library path.
install(TARGETS cms_recorder LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kovra/cms-recorder)

# Every program of the user-facing folders (outside/ and tools/), found by
# itself, so a new one is installed and gets its man page without a list to
# keep.
function(kovra_programs_in dir out)
    set(found)
    file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${dir})
    if(where MATCHES "^(outside|tools)(/|$)")
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "EXECUTABLE")
                list(APPEND found ${target})
            endif()
        endforeach()
    endif()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        kovra_programs_in(${subdir} more)
        list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()
kovra_programs_in(${PROJECT_SOURCE_DIR} KOVRA_PROGRAMS)
install(TARGETS ${KOVRA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A man page per program, from its --help.
set(KOVRA_MAN_PAGES)
foreach(target IN LISTS KOVRA_PROGRAMS)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${name}
                -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page}
                -P ${PROJECT_SOURCE_DIR}/cmake/help_to_man.cmake
        DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/help_to_man.cmake
        COMMENT "Man page of ${name}"
        VERBATIM)
    list(APPEND KOVRA_MAN_PAGES ${page})
endforeach()
add_custom_target(kovra_man_pages ALL DEPENDS ${KOVRA_MAN_PAGES})
install(FILES ${KOVRA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Headers a host needs.
set(KOVRA_HEADER_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/kovra-driver)
install(FILES kovra/driver/exports.h DESTINATION ${KOVRA_HEADER_ROOT}/kovra/driver)
install(FILES kovra/geometry/point3.h DESTINATION ${KOVRA_HEADER_ROOT}/kovra/geometry)
install(DIRECTORY kovra/host/ DESTINATION ${KOVRA_HEADER_ROOT}/kovra/host FILES_MATCHING PATTERN "*.h")
install(FILES platform/afx.h platform/types.h platform/window.h
    DESTINATION ${KOVRA_HEADER_ROOT}/platform)

# find_package(kovra).
configure_package_config_file(cmake/kovraConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/kovraConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kovra
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kovraConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kovraConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/kovraConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kovra)

# pkg-config, relocatable: the prefix is found from the file's own folder.
file(RELATIVE_PATH KOVRA_PC_TO_PREFIX
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/kovra.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kovra.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kovra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Examples under share/kovra, READMEs and notes under share/doc/kovra, each
# README at its folder's place so that their links to each other hold.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kovra/examples)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
foreach(dir IN ITEMS kovra platform outside tools)
    file(GLOB_RECURSE readmes RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/${dir}/README.md)
    foreach(readme IN LISTS readmes)
        get_filename_component(folder ${readme} DIRECTORY)
        install(FILES ${readme} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder})
    endforeach()
endforeach()

# The Debian package: everything above under /usr, stripped; the run-time
# dependencies worked out by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovra)
set(CPACK_PACKAGE_VENDOR "KOVRA")
set(CPACK_PACKAGE_CONTACT "KOVRA driver maintainers <kovra-driver@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "KOVRA measuring-arm driver with a stand-in host, virtual arm and tools")
set(CPACK_PACKAGE_DESCRIPTION
    "libkovra.so, the machine driver of the KOVRA measuring arm, with the stand-ins it is
tested with (the host qmxhost, its registry store, the virtual arm libcms.so and the
external compensation libraries), kovra-comp and kovra-make-session, headers and
CMake and pkg-config files for a host, man pages, examples and READMEs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
