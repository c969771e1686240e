# Writes ProductConfigurationResource() returning the exact bytes of INPUT; with RELEASE_FLOOR
# (unix seconds), the value of its releaseFloor line is that.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hexLength)
math(EXPR size "${hexLength} / 2")
if(content MATCHES "(^|[^d])0a")
    # A LF not preceded by CR (hex pairs are aligned, so test pair by pair).
    string(REGEX MATCHALL ".." pairs "${content}")
    set(previous "")
    foreach(pair IN LISTS pairs)
        if(pair STREQUAL "0a" AND NOT previous STREQUAL "0d")
            message(FATAL_ERROR "${INPUT} must have CR LF line ends")
        endif()
        set(previous ${pair})
    endforeach()
endif()
if(DEFINED RELEASE_FLOOR AND NOT RELEASE_FLOOR STREQUAL "")
    string(LENGTH "${RELEASE_FLOOR}" digits)
    if(NOT RELEASE_FLOOR MATCHES "^[0-9]+$" OR digits GREATER 18)
        message(FATAL_ERROR "The release floor must be unix seconds, not '${RELEASE_FLOOR}'")
    endif()
    # Worked on in hexadecimal, as the bytes are kept: a line "releaseFloor=<digits>" CR LF.
    string(HEX "releaseFloor=" key)
    string(HEX "releaseFloor=${RELEASE_FLOOR}\r\n" line)
    string(REGEX MATCH "(^|0a)${key}(3[0-9])*0d0a" found "${content}")
    string(FIND "${content}" "${found}" at)
    math(EXPR odd "${at} % 2")
    if(found STREQUAL "" OR odd)
        # Not added: the key must sit in the product's section, which only the file's author knows.
        message(FATAL_ERROR "${INPUT} has no line releaseFloor=<unix seconds> to set")
    endif()
    string(REGEX REPLACE "(^|0a)${key}(3[0-9])*0d0a" "\\1${line}" content "${content}")
    string(LENGTH "${content}" hexLength)
    math(EXPR size "${hexLength} / 2")
endif()
string(REGEX REPLACE "(..)" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
"#include <string_view>\n\n"
"namespace {\nconstexpr char kResource238[] = {${bytes} '\\0'};\n}\n\n"
"std::string_view ProductConfigurationResource() {\n"
"    return std::string_view(kResource238, ${size});\n}\n")
