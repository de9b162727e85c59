# kalveron.exe for OS/2: a 32-bit LX text-mode program that runs in a window
# or full screen (not a Presentation Manager program), one self-contained
# file with its C runtime linked in.  DOSCALLS and PMWIN answer the platform
# calls, through the toolchain's own import library.
if(CMAKE_CXX_COMPILER_ID STREQUAL "OpenWatcom")
    # CMake links with "system os2v2", an LX program; a qualifier right
    # after it completes that format: window-compatible.  The runtime is the
    # static single-threaded one.
    set_property(TARGET kalveron PROPERTY WATCOM_RUNTIME_LIBRARY SingleThreaded)
    target_link_options(kalveron PRIVATE pmcompatible)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # kLIBC: OMF objects and linker, a VIO (windowable) program, and static
    # libraries so that no LIBC or GCC DLL need be present.
    target_link_options(kalveron PRIVATE
        -Zomf -Zlinker /PM:VIO -static -static-libgcc -static-libstdc++)
endif()
