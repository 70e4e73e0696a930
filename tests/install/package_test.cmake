# Builds the Debian package, unpacks it into a scratch root as dpkg would
# lay it out, checks what a packaged driver promises, and runs the unpacked
# host on the unpacked example script.
# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P package_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
find_program(CPACK cpack HINTS ${cmake_bin} REQUIRED)
find_program(DPKG_DEB dpkg-deb REQUIRED)

execute_process(COMMAND ${CPACK} -G DEB -B ${WORK_DIR}/package --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB debs ${WORK_DIR}/package/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made no package (status ${status}):\n${output}")
endif()
set(root ${WORK_DIR}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${root} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed")
endif()

# Files the package must hold.
foreach(file IN ITEMS
        usr/bin/qmxhost usr/bin/kovra-comp usr/lib/libkovra.so usr/lib/pkgconfig/kovra.pc
        usr/lib/cmake/kovra/kovraConfig.cmake usr/include/kovra-driver/kovra/driver/exports.h
        usr/share/kovra/examples/scripts/sphere_session.qmx
        usr/share/kovra/examples/sessions/sphere_hits.session
        usr/share/doc/kovra/README.md usr/share/doc/kovra/outside/cms/README.md
        usr/lib/kovra/cms-recorder/libcms.so)
    if(NOT EXISTS ${root}/${file})
        message(FATAL_ERROR "the package lacks ${file}")
    endif()
endforeach()
# A man page for every program.
file(GLOB programs RELATIVE ${root}/usr/bin ${root}/usr/bin/*)
foreach(program IN LISTS programs)
    if(NOT EXISTS ${root}/usr/share/man/man1/${program}.1)
        message(FATAL_ERROR "${program} has no man page")
    endif()
endforeach()
# The driver's SONAME carries the major version; the stand-ins keep the
# names of what they replace.
find_program(READELF readelf REQUIRED)
function(expect_soname library pattern)
    execute_process(COMMAND ${READELF} -d ${root}/usr/lib/${library} OUTPUT_VARIABLE dynamic)
    if(NOT dynamic MATCHES "Library soname: \\[([^]]*)\\]"
       OR NOT CMAKE_MATCH_1 MATCHES "${pattern}")
        message(FATAL_ERROR "${library} has SONAME '${CMAKE_MATCH_1}'")
    endif()
endfunction()
expect_soname(libkovra.so "^libkovra\\.so\\.[0-9]+$")
expect_soname(libkovra_platform.so "^libkovra_platform\\.so\\.[0-9]+$")
expect_soname(libcms.so "^libcms\\.so$")

# pkg-config finds the headers and the library wherever the tree lies.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} ${root}/usr/lib/pkgconfig)
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs kovra
                    RESULT_VARIABLE status OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT flags MATCHES "-I([^ ]+) -L([^ ]+) -lkovra")
        message(FATAL_ERROR "pkg-config kovra gave '${flags}' (${status})")
    endif()
    if(NOT EXISTS ${CMAKE_MATCH_1}/kovra/driver/exports.h OR NOT EXISTS ${CMAKE_MATCH_2}/libkovra.so)
        message(FATAL_ERROR "pkg-config kovra points elsewhere: ${flags}")
    endif()
endif()

# The host of the package, on the example of the package, with its settings
# and data in the scratch folder.
set(ENV{KOVRA_REGISTRY_MACHINE} ${WORK_DIR}/machine.ini)
set(ENV{KOVRA_REGISTRY_USER} ${WORK_DIR}/user.ini)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{XDG_RUNTIME_DIR} ${WORK_DIR})
set(ENV{XDG_STATE_HOME} ${WORK_DIR}/state)
unset(ENV{LD_LIBRARY_PATH})
execute_process(COMMAND ${root}/usr/bin/qmxhost --data-dir ${WORK_DIR}/data
                        --script ${root}/usr/share/kovra/examples/scripts/sphere_session.qmx
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the unpacked host failed (${status}):\n${output}\n${errors}")
endif()
if(NOT output MATCHES
   "fit sphere centre (99\\.99|100\\.00)[0-9]* (49\\.99|50\\.00)[0-9]* (-199\\.99|-200\\.00)[0-9]* radius 12\\.(69|70)")
    message(FATAL_ERROR "the unpacked host did not measure the example sphere:\n${output}")
endif()
# Installed, the host keeps the driver's log in the user's state folder.
if(NOT EXISTS ${WORK_DIR}/state/kovra/debug.txt OR EXISTS ${root}/usr/bin/debug.txt)
    message(FATAL_ERROR "the unpacked host's driver log is not in XDG_STATE_HOME/kovra alone")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
