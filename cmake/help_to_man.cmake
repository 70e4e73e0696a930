# Writes a man page from a program's --help text.
# cmake -DPROGRAM=<exe> -DNAME=<name> -DVERSION=<v> -DOUTPUT=<file.1> -P help_to_man.cmake
#
# The help of tools/common/command_line.h comes in sections: the usage line
# becomes the SYNOPSIS, the first sentence after it the NAME line, the text
# up to "Options:" the DESCRIPTION, and the sections "Options:" and
# "Arguments:" (OPTIONS), "Environment:", "Files:" and "Exit status:" lists
# of tagged paragraphs. A help text without those sections is kept whole as
# the description, laid out as the program lays it out.
cmake_policy(VERSION 3.25)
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

# An option's or a program's name: its hyphens are minus signs, so that
# the name can be copied from the page and searched for.
function(roff_name text out)
    roff_escape("${text}" text)
    string(REPLACE "-" "\\-" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The help as a CMake list of lines. Semicolons and square brackets would
# split or join list items, so they travel as control characters.
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)
string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE ";" "${semicolon}" listed "${help}")
string(REPLACE "[" "${open}" listed "${listed}")
string(REPLACE "]" "${close}" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
macro(restore_line line)
    string(REPLACE "${semicolon}" ";" ${line} "${${line}}")
    string(REPLACE "${open}" "[" ${line} "${${line}}")
    string(REPLACE "${close}" "]" ${line} "${${line}}")
endmacro()

# The first sentence (or the part before a colon), lower case first as man
# pages write it, unless it starts with a name in capitals.
function(name_line text out)
    string(STRIP "${text}" text)
    string(REGEX REPLACE "[.:]( .*)?$" "" text "${text}")
    if(text MATCHES "^([A-Z])([a-z].*)$")
        string(TOLOWER "${CMAKE_MATCH_1}" first)
        set(text "${first}${CMAKE_MATCH_2}")
    endif()
    if(text STREQUAL "")
        set(text "a program of the KOVRA arm driver kit")
    endif()
    roff_escape("${text}" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# "  name   text" lines, text continued on deeper indented lines, into
# tagged paragraphs; a line with no text beside it is a paragraph of its own.
function(entries_to_roff text out)
    string(REPLACE "\n" ";" entries "${text}")
    set(roff "")
    set(name "")
    set(body "")
    macro(flush)
        if(NOT name STREQUAL "")
            if(body STREQUAL "")
                roff_escape("${name}" name)
                string(APPEND roff ".PP\n${name}\n")
            else()
                roff_name("${name}" name)
                roff_escape("${body}" body)
                string(APPEND roff ".TP\n\\fB${name}\\fR\n${body}\n")
            endif()
        endif()
        set(name "")
        set(body "")
    endmacro()
    foreach(line IN LISTS entries)
        restore_line(line)
        if(line MATCHES "^  ([^ ]+( [^ ]+)*)  +([^ ].*)$")
            flush()
            set(name "${CMAKE_MATCH_1}")
            set(body "${CMAKE_MATCH_3}")
        elseif(line MATCHES "^   +([^ ].*)$")
            string(APPEND body " ${CMAKE_MATCH_1}")
            string(STRIP "${body}" body)
        elseif(line MATCHES "^ *([^ ].*)$")
            flush()
            set(name "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    flush()
    set(${out} "${roff}" PARENT_SCOPE)
endfunction()

# The description: blank lines part paragraphs, indented lines keep their
# layout, the rest is filled.
function(description_to_roff text out)
    string(REPLACE "\n" ";" paragraphs "${text}")
    set(roff "")
    set(kept FALSE)
    set(started FALSE)
    foreach(line IN LISTS paragraphs)
        restore_line(line)
        roff_escape("${line}" line)
        if(line MATCHES "^ +[^ ]")
            if(NOT kept)
                string(APPEND roff ".nf\n")
                set(kept TRUE)
            endif()
        elseif(kept)
            string(APPEND roff ".fi\n")
            set(kept FALSE)
        endif()
        if(line STREQUAL "")
            if(started)
                string(APPEND roff ".PP\n")
            endif()
            set(started FALSE)
        else()
            string(APPEND roff "${line}\n")
            set(started TRUE)
        endif()
    endforeach()
    if(kept)
        string(APPEND roff ".fi\n")
    endif()
    string(REGEX REPLACE "\\.PP\n$" "" roff "${roff}")
    set(${out} "${roff}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${NAME}" title)
set(header ".TH ${title} 1 \"\" \"kovra ${VERSION}\" \"User Commands\"\n")
set(seeAlso ".SH SEE ALSO\nThe READMEs installed in share/doc/kovra under the installation prefix.\n")
roff_name("${NAME}" roffName)

if(help MATCHES "\nExit status:\n")
    set(part head)
    set(synopsis "")
    set(head "")
    foreach(section IN ITEMS Options Arguments Environment Files Exit_status)
        set(text_${section} "")
    endforeach()
    foreach(line IN LISTS lines)
        restore_line(line)
        if(line MATCHES "^(Options|Arguments|Environment|Files|Exit status):$")
            string(REPLACE " " "_" part "${CMAKE_MATCH_1}")
        elseif(part STREQUAL "head" AND synopsis STREQUAL "" AND line MATCHES "^Usage: [^ ]+ ?(.*)$")
            roff_escape("${CMAKE_MATCH_1}" synopsis)
            set(synopsis "\\fB${roffName}\\fR ${synopsis}")
        elseif(part STREQUAL "head")
            string(APPEND head "${line}\n")
        else()
            string(APPEND text_${part} "${line}\n")
        endif()
    endforeach()
    string(REGEX REPLACE "^\n+" "" head "${head}")
    string(REGEX REPLACE "\n\n.*$" "" firstParagraph "${head}")
    string(REPLACE "\n" " " firstParagraph "${firstParagraph}")
    name_line("${firstParagraph}" summary)
    description_to_roff("${head}" description)
    entries_to_roff("${text_Options}${text_Arguments}" options)
    entries_to_roff("${text_Environment}" environment)
    entries_to_roff("${text_Files}" files)
    entries_to_roff("${text_Exit_status}" exitStatus)
    file(WRITE ${OUTPUT}
        "${header}"
        ".SH NAME\n${roffName} \\- ${summary}\n"
        ".SH SYNOPSIS\n${synopsis}\n"
        ".SH DESCRIPTION\n${description}"
        ".SH OPTIONS\n${options}"
        ".SH ENVIRONMENT\n${environment}"
        ".SH FILES\n${files}"
        ".SH \"EXIT STATUS\"\n${exitStatus}"
        "${seeAlso}")
    return()
endif()

# A help text of its own layout: the usage lines are the synopsis, the
# first paragraph after them the name line, the whole text the description.
set(synopsis "")
set(summary "")
set(inUsage TRUE)
foreach(line IN LISTS lines)
    restore_line(line)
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
name_line("${summary}" summary)
roff_escape("${synopsis}" synopsis)
roff_escape("${help}" description)
file(WRITE ${OUTPUT}
    "${header}"
    ".SH NAME\n${NAME} \\- ${summary}\n"
    ".SH SYNOPSIS\n.nf\n${synopsis}.fi\n"
    ".SH DESCRIPTION\n.nf\n${description}\n.fi\n"
    "${seeAlso}")
