# Installation: the driver, the libraries it links, the stand-ins and the
# tools, with the headers a host needs, a package for find_package(kovra) and
# pkg-config, a man page per program, the examples and the READMEs; and the
# Debian packages of all of it (cmake --build <build> --target deb,
# packaging/debian/).
#
# Three install components, one per Debian package:
#   runtime      the driver libkovra.so.1 and the libraries it runs with
#   development  headers, the libkovra.so link, kovra.pc, the CMake package
#   programs     the programs, their man pages, the examples and the READMEs
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The driver is the one public library, with the major version in its
# SONAME. The libraries it runs with are private to it, in a folder of its
# own that the run-time loader finds through RUNPATH: our own (platform,
# widgets, terminal, versioned like the driver) and the stand-ins, which keep
# the plain names of the components they replace (libcms.so, libqmxhost.so,
# libregeditor.so, libwcompens32.so, libwcompens32_2.so): a user puts a real
# arm's or host's library in their place under that name, and the driver
# loads the compensation libraries by it. In the public folder they would
# shadow a real vendor's library.
set(KOVRA_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kovra)
set(KOVRA_VERSIONED_LIBRARIES kovra kovra_platform kovra_platform_widgets kovra_terminal)
set(KOVRA_PRIVATE_LIBRARIES kovra_platform kovra_platform_widgets kovra_terminal
    regeditor cms qmxhost wcompens32 wcompens32_2)
foreach(target IN LISTS KOVRA_VERSIONED_LIBRARIES)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()
set_target_properties(kovra PROPERTIES INSTALL_RPATH "$ORIGIN/kovra")
set_target_properties(${KOVRA_PRIVATE_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS kovra
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
            NAMELINK_COMPONENT development)
# No host links the private libraries, so they need no development links.
install(TARGETS ${KOVRA_PRIVATE_LIBRARIES}
    LIBRARY DESTINATION ${KOVRA_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
# The recording arm library is a libcms.so too, so it lives in a folder of
# its own that a user puts first on the library path.
set_target_properties(cms_recorder PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS cms_recorder
    LIBRARY DESTINATION ${KOVRA_PRIVATE_LIBDIR}/cms-recorder COMPONENT programs)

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
# The programs find the driver's private folder from their own.
file(RELATIVE_PATH KOVRA_PRIVATE_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${KOVRA_PRIVATE_LIBDIR})
set_target_properties(${KOVRA_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${KOVRA_PRIVATE_FROM_BINDIR}")
install(TARGETS ${KOVRA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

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
install(FILES ${KOVRA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# Headers a host needs.
set(KOVRA_HEADER_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/kovra-driver)
install(FILES kovra/driver/exports.h DESTINATION ${KOVRA_HEADER_ROOT}/kovra/driver
    COMPONENT development)
install(FILES kovra/geometry/point3.h DESTINATION ${KOVRA_HEADER_ROOT}/kovra/geometry
    COMPONENT development)
install(DIRECTORY kovra/host/ DESTINATION ${KOVRA_HEADER_ROOT}/kovra/host
    COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES platform/afx.h platform/types.h platform/window.h
    DESTINATION ${KOVRA_HEADER_ROOT}/platform COMPONENT development)

# find_package(kovra).
configure_package_config_file(cmake/kovraConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/kovraConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kovra
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kovraConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kovraConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/kovraConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kovra COMPONENT development)

# pkg-config, relocatable: the prefix is found from the file's own folder.
file(RELATIVE_PATH KOVRA_PC_TO_PREFIX
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/kovra.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kovra.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kovra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)

# Examples under share/kovra, READMEs and notes under share/doc/kovra, each
# README at its folder's place so that their links to each other hold.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kovra/examples COMPONENT programs)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT programs
    FILES_MATCHING PATTERN "*.md")
foreach(dir IN ITEMS kovra platform outside tools measure)
    file(GLOB_RECURSE readmes RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/${dir}/README.md)
    foreach(readme IN LISTS readmes)
        get_filename_component(folder ${readme} DIRECTORY)
        install(FILES ${readme} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder} COMPONENT programs)
    endforeach()
endforeach()


# The Debian packages (packaging/debian/): libkovra1, libkovra-dev and kovra,
# in <build>/packages, made with debhelper from the components above.
add_custom_target(deb
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/build-deb.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_BINARY_DIR}/packages ${CMAKE_COMMAND}
    COMMENT "Debian packages in ${CMAKE_BINARY_DIR}/packages"
    VERBATIM)
add_dependencies(deb kovra_man_pages kovra ${KOVRA_PRIVATE_LIBRARIES} cms_recorder ${KOVRA_PROGRAMS})
