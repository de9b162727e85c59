# kalveron.exe for 32-bit OS/2, built with OpenWatcom v2 from the
# installation that WATCOM names (its binaries in the folder for this host).
set(CMAKE_SYSTEM_NAME OS2)
set(CMAKE_SYSTEM_PROCESSOR x86)

if("$ENV{WATCOM}" STREQUAL "")
    message(FATAL_ERROR "WATCOM is not set: set it to the OpenWatcom v2 "
        "installation folder, with PATH and INCLUDE as its installer says, "
        "before configuring for OS/2")
endif()

if(CMAKE_HOST_SYSTEM_NAME STREQUAL "OS2")
    set(KALVERON_WATCOM_CL $ENV{WATCOM}/binp/wcl386.exe)
elseif(CMAKE_HOST_SYSTEM_NAME STREQUAL "Windows")
    set(KALVERON_WATCOM_CL $ENV{WATCOM}/binnt64/wcl386.exe)
else()
    set(KALVERON_WATCOM_CL $ENV{WATCOM}/binl64/wcl386)
endif()
set(CMAKE_C_COMPILER ${KALVERON_WATCOM_CL})
set(CMAKE_CXX_COMPILER ${KALVERON_WATCOM_CL})
