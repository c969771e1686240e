# The release floor written into a product's configuration as it is embedded: each case embeds
# an INI with -DRELEASE_FLOOR and compares the result with the embedding of the INI it should
# have become, or expects the build to refuse it.
#   cmake -DEMBED=<EmbedProductConfig.cmake> -DWORK=<scratch folder> -P EmbedReleaseFloor.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

function(embed name text floor)
    file(WRITE ${WORK}/${name}.ini "${text}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DINPUT=${WORK}/${name}.ini -DOUTPUT=${WORK}/${name}.cpp
                -DRELEASE_FLOOR=${floor} -P ${EMBED}
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    set(result ${result} PARENT_SCOPE)
endfunction()

# `text` embedded with `floor` gives what `expected` gives without one.
function(expect_same case text floor expected)
    embed(${case} "${text}" "${floor}")
    embed(${case}-expected "${expected}" "")
    file(READ ${WORK}/${case}.cpp got)
    file(READ ${WORK}/${case}-expected.cpp want)
    if(NOT result EQUAL 0 OR NOT got STREQUAL want)
        message(SEND_ERROR "${case}: not the expected bytes")
        math(EXPR failures "${failures} + 1")
        set(failures ${failures} PARENT_SCOPE)
    endif()
endfunction()

function(expect_refused case text floor)
    embed(${case} "${text}" "${floor}")
    if(result EQUAL 0)
        message(SEND_ERROR "${case}: embedded, should have been refused")
        math(EXPR failures "${failures} + 1")
        set(failures ${failures} PARENT_SCOPE)
    endif()
endfunction()

set(head "[General]\r\nProductName=X\r\n")
string(ASCII 228 184 173 title)  # bytes beyond ASCII are kept as they are
set(tail "infoMaxAgeDays=1\r\nProductTitle=${title}\r\n")
expect_same(replaced "${head}releaseFloor=1767225600\r\n${tail}" 1800000000
            "${head}releaseFloor=1800000000\r\n${tail}")
expect_same(first-line "releaseFloor=1\r\n${tail}" 42 "releaseFloor=42\r\n${tail}")
expect_same(empty-value "${head}releaseFloor=\r\n${tail}" 7 "${head}releaseFloor=7\r\n${tail}")
expect_same(no-floor-kept "${head}releaseFloor=1767225600\r\n${tail}" ""
            "${head}releaseFloor=1767225600\r\n${tail}")
expect_refused(not-a-number "${head}releaseFloor=1\r\n${tail}" 12a)
expect_refused(too-long "${head}releaseFloor=1\r\n${tail}" 1234567890123456789)
expect_refused(no-line "${head}${tail}" 5)
expect_refused(only-a-longer-key "${head}xreleaseFloor=1\r\n${tail}" 5)
expect_refused(bare-lf "[General]\nreleaseFloor=1\n" 5)

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) failed")
endif()
