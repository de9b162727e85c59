# kalveron.exe for 32-bit OS/2, built with OpenWatcom v2 from the
# installation that WATCOM names (its binaries in the folder for this host).
set(CMAKE_SYSTEM_NAME OS2)
set(CMAKE_SYSTEM_PROCESSOR x86)

if(CMAKE_HOST_SYSTEM_NAME STREQUAL "OS2")
    set(KALVERON_WATCOM_BIN binp)
elseif(CMAKE_HOST_SYSTEM_NAME STREQUAL "Windows")
    set(KALVERON_WATCOM_BIN binnt64)
else()
    set(KALVERON_WATCOM_BIN binl64)
endif()
set(CMAKE_C_COMPILER $ENV{WATCOM}/${KALVERON_WATCOM_BIN}/wcl386)
set(CMAKE_CXX_COMPILER $ENV{WATCOM}/${KALVERON_WATCOM_BIN}/wcl386)
