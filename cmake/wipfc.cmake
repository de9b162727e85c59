# Compiles the online book with wipfc, which finds its language files in
# the folder that WIPFC names.  Any message from it fails the build: a book
# that compiled with a warning has a fault in it (a link to no panel, a
# symbol that does not exist).
#   cmake -DWIPFC_PROGRAM=... -DWIPFC_FILES=... -DSOURCE=... -DOUTPUT=... -P wipfc.cmake
set(ENV{WIPFC} ${WIPFC_FILES})
execute_process(
    COMMAND ${WIPFC_PROGRAM} -q -i -w3 ${SOURCE} -o ${OUTPUT}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "wipfc ${SOURCE} (status ${status}):\n${out}${err}")
endif()
