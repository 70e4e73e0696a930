# Makes the Debian packages, checks them with lintian and their contents,
# and, run as root, installs them, runs the installed host on its example,
# and purges them again: the host writes nothing under /usr and the purge
# leaves nothing behind.
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P package_test.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(LINTIAN lintian REQUIRED)
find_program(READELF readelf REQUIRED)
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
set(private usr/lib/${triplet}/kovra)

execute_process(COMMAND ${SOURCE_DIR}/packaging/build-deb.sh ${BUILD_DIR} ${WORK_DIR}/debs
                        ${CMAKE_COMMAND}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the packages were not made (${status}):\n${output}")
endif()
set(packages libkovra1 libkovra-dev kovra)
set(debs)
foreach(package IN LISTS packages)
    file(GLOB deb ${WORK_DIR}/debs/${package}_*.deb)
    list(LENGTH deb count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "no package ${package}:\n${output}")
    endif()
    list(APPEND debs ${deb})
    set(deb_${package} ${deb})
endforeach()

# Policy: no error and no warning, overrides only where packaging/debian
# says why.
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs}
                RESULT_VARIABLE status OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
if(NOT status EQUAL 0 OR lint MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian finds fault with the packages:\n${lint}")
endif()

# Each package holds its share.
function(expect_files package)
    execute_process(COMMAND ${DPKG_DEB} -c ${deb_${package}} OUTPUT_VARIABLE listing)
    foreach(file IN LISTS ARGN)
        if(NOT listing MATCHES " \\./${file}( |\n)")
            message(FATAL_ERROR "${package} lacks ${file}:\n${listing}")
        endif()
    endforeach()
    set(listing_${package} "${listing}" PARENT_SCOPE)
endfunction()
expect_files(libkovra1
    usr/lib/${triplet}/libkovra.so.1 ${private}/libkovra_platform.so.1 ${private}/libcms.so
    ${private}/libqmxhost.so ${private}/libregeditor.so ${private}/libwcompens32.so
    usr/share/doc/libkovra1/copyright usr/share/doc/libkovra1/changelog.gz)
expect_files(libkovra-dev
    usr/lib/${triplet}/libkovra.so usr/lib/${triplet}/pkgconfig/kovra.pc
    usr/lib/${triplet}/cmake/kovra/kovraConfig.cmake
    usr/include/kovra-driver/kovra/driver/exports.h usr/share/doc/libkovra-dev/copyright)
expect_files(kovra
    usr/bin/qmxhost usr/bin/kovra-comp usr/bin/kovra-make-session
    usr/share/kovra/examples/scripts/sphere_session.qmx
    usr/share/kovra/examples/sessions/sphere_hits.session
    "usr/share/doc/kovra/README.md(.gz)?" "usr/share/doc/kovra/outside/cms/README.md(.gz)?"
    ${private}/cms-recorder/libcms.so usr/share/doc/kovra/copyright)
# No stand-in in the public library folder, where it would shadow a vendor's.
if(listing_libkovra1 MATCHES " \\./usr/lib/${triplet}/lib(cms|qmxhost|regeditor|wcompens)")
    message(FATAL_ERROR "a stand-in lies in the public library folder:\n${listing_libkovra1}")
endif()

set(root ${WORK_DIR}/root)
foreach(deb IN LISTS debs)
    execute_process(COMMAND ${DPKG_DEB} -x ${deb} ${root} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
endforeach()

# Every program has its man page, compressed, with every section (made from
# the help of the shared command line, tools/common/command_line.h).
file(GLOB programs RELATIVE ${root}/usr/bin ${root}/usr/bin/*)
foreach(program IN LISTS programs)
    set(page ${root}/usr/share/man/man1/${program}.1.gz)
    if(NOT EXISTS ${page})
        message(FATAL_ERROR "${program} has no compressed man page")
    endif()
    execute_process(COMMAND ${GZIP} -dc ${page} OUTPUT_VARIABLE text)
    set(missing)
    foreach(section IN ITEMS NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "\"EXIT STATUS\"")
        if(NOT text MATCHES "\n\\.SH ${section}\n")
            list(APPEND missing ${section})
        endif()
    endforeach()
    if(missing)
        message(FATAL_ERROR "the man page of ${program} lacks the sections ${missing}")
    endif()
endforeach()

# The driver's SONAME carries the major version; the stand-ins keep the
# names of what they replace; all are found through RUNPATH.
function(expect_dynamic library soname runpath)
    execute_process(COMMAND ${READELF} -d ${root}/${library} OUTPUT_VARIABLE dynamic)
    if(NOT dynamic MATCHES "Library soname: \\[([^]]*)\\]" OR NOT CMAKE_MATCH_1 MATCHES "${soname}")
        message(FATAL_ERROR "${library} has SONAME '${CMAKE_MATCH_1}'")
    endif()
    if(NOT dynamic MATCHES "Library runpath: \\[([^]]*)\\]" OR NOT CMAKE_MATCH_1 STREQUAL "${runpath}")
        message(FATAL_ERROR "${library} has RUNPATH '${CMAKE_MATCH_1}'")
    endif()
endfunction()
expect_dynamic(usr/lib/${triplet}/libkovra.so.1 "^libkovra\\.so\\.[0-9]+$" "$ORIGIN/kovra")
expect_dynamic(${private}/libkovra_platform.so.1 "^libkovra_platform\\.so\\.[0-9]+$" "$ORIGIN")
expect_dynamic(${private}/libcms.so "^libcms\\.so$" "$ORIGIN")

# pkg-config finds the headers and the library wherever the tree lies.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} ${root}/usr/lib/${triplet}/pkgconfig)
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs kovra
                    RESULT_VARIABLE status OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT flags MATCHES "-I([^ ]+) -L([^ ]+) -lkovra")
        message(FATAL_ERROR "pkg-config kovra gave '${flags}' (${status})")
    endif()
    if(NOT EXISTS ${CMAKE_MATCH_1}/kovra/driver/exports.h OR NOT EXISTS ${CMAKE_MATCH_2}/libkovra.so)
        message(FATAL_ERROR "pkg-config kovra points elsewhere: ${flags}")
    endif()
endif()

# The host, with its settings, data and state in the scratch folder.
set(ENV{KOVRA_REGISTRY_MACHINE} ${WORK_DIR}/machine.ini)
set(ENV{KOVRA_REGISTRY_USER} ${WORK_DIR}/user.ini)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{XDG_RUNTIME_DIR} ${WORK_DIR})
set(ENV{XDG_STATE_HOME} ${WORK_DIR}/state)
unset(ENV{LD_LIBRARY_PATH})
# Runs the host of the tree under prefix; a fault in the variable named by
# fault, so that an installed tree is still purged after it.
function(run_host prefix fault)
    set(${fault} "" PARENT_SCOPE)
    execute_process(COMMAND ${prefix}/usr/bin/qmxhost --data-dir ${WORK_DIR}/data
                            --script ${prefix}/usr/share/kovra/examples/scripts/sphere_session.qmx
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        set(${fault} "the host of ${prefix} failed (${status}):\n${output}\n${errors}" PARENT_SCOPE)
    elseif(NOT output MATCHES
           "fit sphere centre (99\\.99|100\\.00)[0-9]* (49\\.99|50\\.00)[0-9]* (-199\\.99|-200\\.00)[0-9]* radius 12\\.(69|70)")
        set(${fault} "the host of ${prefix} did not measure the example sphere:\n${output}" PARENT_SCOPE)
    elseif(NOT EXISTS ${WORK_DIR}/state/kovra/debug.txt OR EXISTS ${prefix}/usr/bin/debug.txt)
        # Installed, the host keeps the driver's log in the user's state folder.
        set(${fault} "the driver's log of the host of ${prefix} is not in XDG_STATE_HOME/kovra" PARENT_SCOPE)
    endif()
    file(REMOVE_RECURSE ${WORK_DIR}/state)
endfunction()
# Unpacked, the tree works from wherever it lies.
run_host(${root} fault)
if(fault)
    message(FATAL_ERROR "${fault}")
endif()

# Installed for real: only as root, and never over an installation that was
# there before (the test purges what it installed).
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
    message("KOVRA-PACKAGE-INSTALL-SKIPPED: not root; the packages were checked unpacked only")
    file(REMOVE_RECURSE ${WORK_DIR})
    return()
endif()
# One installing run at a time on the machine, whichever build runs it.
file(LOCK /tmp/kovra-package-test.lock GUARD PROCESS TIMEOUT 900)
execute_process(COMMAND dpkg-query -W -f=\${db:Status-Status}\n ${packages}
                OUTPUT_VARIABLE states ERROR_QUIET)
if(states MATCHES "installed|config-files|unpacked|half")
    message("KOVRA-PACKAGE-INSTALL-SKIPPED: the packages are installed already (${states})")
    file(REMOVE_RECURSE ${WORK_DIR})
    return()
endif()
set(ENV{DEBIAN_FRONTEND} noninteractive)
set(apt apt-get -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends)
execute_process(COMMAND ${apt} install ${debs} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    execute_process(COMMAND ${apt} purge ${packages} OUTPUT_QUIET ERROR_QUIET)
    message(FATAL_ERROR "apt-get install of the packages failed:\n${output}")
endif()

# The installed host, as root, with its home in the scratch folder.
set(ENV{HOME} ${WORK_DIR}/home)
file(TOUCH ${WORK_DIR}/before-host)
run_host("" fault)
# Nothing it wrote lies under /usr.
execute_process(COMMAND find /usr -xdev -newer ${WORK_DIR}/before-host -not -type d
                OUTPUT_VARIABLE written ERROR_QUIET)
if(NOT fault AND NOT written STREQUAL "")
    set(fault "the installed host wrote under /usr:\n${written}")
endif()

# What the packages installed, then the purge.
set(installed)
foreach(package IN LISTS packages)
    execute_process(COMMAND dpkg-query -L ${package} OUTPUT_VARIABLE files)
    string(REPLACE "\n" ";" files "${files}")
    list(APPEND installed ${files})
endforeach()
execute_process(COMMAND ${apt} purge ${packages} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT fault AND NOT status EQUAL 0)
    set(fault "apt-get purge of the packages failed:\n${output}")
endif()
# Nothing left behind: no file of theirs, none of their own folders, and no
# package state.
set(left)
foreach(path IN LISTS installed)
    if(path MATCHES "^/" AND NOT IS_DIRECTORY "${path}" AND (EXISTS "${path}" OR IS_SYMLINK "${path}"))
        list(APPEND left ${path})
    endif()
endforeach()
foreach(folder IN ITEMS /${private} /usr/share/kovra /usr/share/doc/kovra /usr/share/doc/libkovra1
                        /usr/share/doc/libkovra-dev /usr/include/kovra-driver /usr/lib/${triplet}/cmake/kovra)
    if(EXISTS ${folder})
        list(APPEND left ${folder})
    endif()
endforeach()
execute_process(COMMAND dpkg-query -W -f=\${db:Status-Status}\n ${packages}
                OUTPUT_VARIABLE states ERROR_QUIET)
if(states MATCHES "installed|config-files|unpacked|half")
    list(APPEND left "package state: ${states}")
endif()
if(NOT fault AND left)
    string(REPLACE ";" "\n" left "${left}")
    set(fault "the purge left behind:\n${left}")
endif()
if(fault)
    message(FATAL_ERROR "${fault}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
