# kalveron.exe and kalvsave.exe for OS/2: each a 32-bit LX text-mode
# program that runs in a window or full screen (not a Presentation Manager
# program), one self-contained file with its C runtime linked in.  DOSCALLS
# and PMWIN answer the platform calls, through the toolchain's own import
# library.
if(CMAKE_CXX_COMPILER_ID STREQUAL "OpenWatcom")
    # CMake links with "system os2v2", an LX program, and a debug build
    # adds "debug all" after the flags that hold it; the qualifier that
    # makes the program window-compatible must follow the system directive
    # directly, so it goes into those flags, right behind it.
    string(REGEX REPLACE "(system os2v2)( |$)" "\\1 pmcompatible\\2"
        KALVERON_OS2_LINK_FLAGS "${CMAKE_EXE_LINKER_FLAGS}")
    if(KALVERON_OS2_LINK_FLAGS STREQUAL CMAKE_EXE_LINKER_FLAGS)
        message(FATAL_ERROR "CMAKE_EXE_LINKER_FLAGS has no \"system os2v2\" "
                            "to make window-compatible: ${CMAKE_EXE_LINKER_FLAGS}")
    endif()
    set(CMAKE_EXE_LINKER_FLAGS "${KALVERON_OS2_LINK_FLAGS}")
    # The static single-threaded runtime.
    set_property(TARGET ${KALVERON_PROGRAMS}
        PROPERTY WATCOM_RUNTIME_LIBRARY SingleThreaded)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # kLIBC: OMF objects and linker, a VIO (windowable) program, and static
    # libraries so that no LIBC or GCC DLL need be present.
    foreach(program IN LISTS KALVERON_PROGRAMS)
        target_link_options(${program} PRIVATE
            -Zomf -Zlinker /PM:VIO -static -static-libgcc -static-libstdc++)
    endforeach()
endif()

# The package for OS/2 users: one ZIP whose folder KALVERON holds the two
# programs and the two texts, every name 8.3 and upper case, to fit a FAT
# volume.
install(PROGRAMS $<TARGET_FILE:kalveron> DESTINATION KALVERON RENAME KALVERON.EXE)
install(PROGRAMS $<TARGET_FILE:kalvsave> DESTINATION KALVERON RENAME KALVSAVE.EXE)
install(FILES ${KALVERON_OS2_TEXTS}/README.TXT ${KALVERON_OS2_TEXTS}/STARTUP.CMD
    DESTINATION KALVERON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME kalveron-${PROJECT_VERSION}-os2)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
