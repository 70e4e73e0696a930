# Helpers shared by every folder's CMakeLists.

# kovra_add_gtest(<name> SOURCES <files...> LIBS <targets...> [POINTER])
# One GoogleTest program; every test in it runs in its own process, since the
# driver's state is process-wide. POINTER marks tests that move the display's
# one pointer: CTest runs no two of them at once.
function(kovra_add_gtest name)
    cmake_parse_arguments(ARG "POINTER" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                          kovra_build_options)
    set_property(GLOBAL APPEND PROPERTY KOVRA_GTEST_PROGRAMS ${name})
    set(lock)
    if(ARG_POINTER)
        set(lock RESOURCE_LOCK display_pointer)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 ${lock})
endfunction()

# kovra_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
function(kovra_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT TARGET benchmark::benchmark)
        message(STATUS "Google Benchmark not found: ${name} is not built")
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark kovra_build_options)
endfunction()

# Adds a sub-folder when it has a CMakeLists.txt.
macro(kovra_add_folder dir)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endmacro()
