# kalveron.exe and kalvsave.exe for OS/2: each a 32-bit LX text-mode
# program that runs in a window or full screen (not a Presentation Manager
# program), one self-contained file with its C runtime linked in.  DOSCALLS and PMWIN answer the platform
# calls, through the toolchain's own import library.
if(CMAKE_CXX_COMPILER_ID STREQUAL "OpenWatcom")
    # CMake links with "system os2v2", an LX program; a qualifier right
    # after it completes that format: window-compatible.  The runtime is the
    # static single-threaded one.
    foreach(program IN LISTS KALVERON_PROGRAMS)
        set_property(TARGET ${program} PROPERTY WATCOM_RUNTIME_LIBRARY SingleThreaded)
        target_link_options(${program} PRIVATE pmcompatible)
    endforeach()
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # kLIBC: OMF objects and linker, a VIO (windowable) program, and static
    # libraries so that no LIBC or GCC DLL need be present.
    foreach(program IN LISTS KALVERON_PROGRAMS)
        target_link_options(${program} PRIVATE
            -Zomf -Zlinker /PM:VIO -static -static-libgcc -static-libstdc++)
    endforeach()
endif()
