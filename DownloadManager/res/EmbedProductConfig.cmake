# Writes ProductConfigurationResource() returning the exact bytes of INPUT.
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
string(REGEX REPLACE "(..)" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
"#include <string_view>\n\n"
"namespace {\nconstexpr char kResource238[] = {${bytes} '\\0'};\n}\n\n"
"std::string_view ProductConfigurationResource() {\n"
"    return std::string_view(kResource238, ${size});\n}\n")
