# Writes a man page from a program's --help text.
# cmake -DPROGRAM=<exe> -DNAME=<name> -DVERSION=<v> -DOUTPUT=<file.1> -P help_to_man.cmake
#
# The usage lines become the synopsis, the first sentence after them the
# name line, and the whole text the description, kept as the program lays it
# out (its columns of options read as they do in a terminal).
set(ENV{QT_QPA_PLATFORM} offscreen)
# A sanitizer build's program may report the leaks of a process that ends
# at once; the page wants the text only.
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${PROGRAM} --help
                OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${NAME} --help gave status ${status} and no text")
endif()

# roff: a backslash is written \e, and a line that starts with a dot or an
# apostrophe would be a request, so it gets a zero-width \& first.
function(roff_escape text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE ";" "\\;" listed "${help}")
string(REPLACE "\n" ";" lines "${listed}")
set(synopsis "")
set(summary "")
set(inUsage TRUE)
foreach(line IN LISTS lines)
    string(REPLACE "\\;" ";" line "${line}")
    if(inUsage AND line MATCHES "^[Uu]sage: *(.*)$")
        string(APPEND synopsis "${CMAKE_MATCH_1}\n")
    elseif(inUsage AND synopsis AND line MATCHES "^ +.+$")
        # Continued under the text after "Usage: ", seven columns in.
        string(REGEX REPLACE "^       " "" line "${line}")
        string(APPEND synopsis "${line}\n")
    elseif(line STREQUAL "")
        if(summary)
            break()
        endif()
        set(inUsage FALSE)
    else()
        set(inUsage FALSE)
        string(STRIP "${line}" stripped)
        string(APPEND summary " ${stripped}")
    endif()
endforeach()
# The first sentence (or the part before a colon), lower case first as man
# pages write it, unless it starts with a name in capitals.
string(STRIP "${summary}" summary)
string(REGEX REPLACE "[.:]( .*)?$" "" summary "${summary}")
if(summary MATCHES "^([A-Z])([a-z].*)$")
    string(TOLOWER "${CMAKE_MATCH_1}" first)
    set(summary "${first}${CMAKE_MATCH_2}")
endif()
if(summary STREQUAL "")
    set(summary "a program of the KOVRA arm driver kit")
endif()

roff_escape("${synopsis}" synopsis)
roff_escape("${summary}" summary)
roff_escape("${help}" description)
string(TOUPPER "${NAME}" title)
file(WRITE ${OUTPUT}
    ".TH ${title} 1 \"\" \"kovra ${VERSION}\" \"User Commands\"\n"
    ".SH NAME\n${NAME} \\- ${summary}\n"
    ".SH SYNOPSIS\n.nf\n${synopsis}.fi\n"
    ".SH DESCRIPTION\n.nf\n${description}\n.fi\n"
    ".SH SEE ALSO\nThe READMEs installed in share/doc/kovra under the installation prefix.\n")
