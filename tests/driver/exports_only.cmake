# Checks that the driver library exports its entry points and nothing else.
# Run as: cmake -DLIBRARY=<libkovra.so> -DNM=<nm> -P exports_only.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(expected
    GetAxisPointMapping HandleCommNotification driver_add_entries driver_begin_dcc_scan
    driver_begin_manual_scan driver_calibrate_probe driver_change_tool driver_circular_move
    driver_close driver_cmm_setup_dialog driver_end_manual_scan driver_get_version
    driver_go_manual driver_in_manual driver_initialize driver_manual_hit driver_measure_point
    driver_move_absolute driver_move_ph9 driver_move_relative driver_move_rotab driver_read_ph9
    driver_read_position driver_send_readouts driver_stop_probe driver_wait_end)
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
        list(APPEND found ${CMAKE_MATCH_1})
    endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "libkovra.so exports\n  ${found}\nexpected\n  ${expected}")
endif()
