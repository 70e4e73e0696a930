# Lists the tests of every GoogleTest program and fails on a parameter that
# prints as raw bytes ("N-byte object <...>"): a case struct without PrintTo.
# cmake -DPROGRAMS=<program;...> -P readable_parameters.cmake
set(unreadable "")
foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND ${program} --gtest_list_tests
                    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${program} --gtest_list_tests failed (${status})")
    endif()
    string(REGEX MATCHALL "[^\n]*# GetParam\\(\\) = [0-9]+-byte object[^\n]*" found "${listing}")
    foreach(line IN LISTS found)
        get_filename_component(name ${program} NAME)
        string(APPEND unreadable "${name}:${line}\n")
    endforeach()
endforeach()
if(unreadable)
    message(FATAL_ERROR "parameters printed as raw bytes (give the case a PrintTo):\n${unreadable}")
endif()
