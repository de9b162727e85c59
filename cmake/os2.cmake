# kalveron.exe, kalvsave.exe and kalvchk.exe for OS/2: each a 32-bit LX
# text-mode program that runs in a window or full screen (not a
# Presentation Manager program), one self-contained file with its C runtime
# linked in.  DOSCALLS and PMWIN answer the platform calls, through the
# toolchain's own import library; kalvchk.exe makes none.  KALVRX.DLL, the REXX package, is a 32-bit LX DLL with its
# runtime linked in too, that REXXAPI calls by the names below; each
# process that loads it gets data of its own, set up when it loads and torn
# down when it ends, since REXX files of many processes use it at once.
# What each module is, for its build level: "@#vendor:version#@" and this,
# the version the project's own.
set(KALVERON_LEVEL_SIGNATURE "@#KALVERON:${PROJECT_VERSION}#@")
set(KALVERON_LEVEL_kalveron "KALVERON changes one desktop setting")
set(KALVERON_LEVEL_kalvsave "KALVSAVE prints the desktop settings")
set(KALVERON_LEVEL_kalvchk "KALVCHK checks KALVERON lines")
set(KALVERON_LEVEL_kalvrx "KALVRX, the REXX functions of KALVERON")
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
    # Likewise "system os2v2_dll" for the DLL: its instance qualifiers.
    string(REGEX REPLACE "(system os2v2_dll)( |$)"
        "\\1 initinstance terminstance\\2"
        KALVERON_OS2_DLL_FLAGS "${CMAKE_SHARED_LINKER_FLAGS}")
    if(KALVERON_OS2_DLL_FLAGS STREQUAL CMAKE_SHARED_LINKER_FLAGS)
        message(FATAL_ERROR "CMAKE_SHARED_LINKER_FLAGS has no \"system "
                            "os2v2_dll\": ${CMAKE_SHARED_LINKER_FLAGS}")
    endif()
    set(CMAKE_SHARED_LINKER_FLAGS "${KALVERON_OS2_DLL_FLAGS}")
    list(JOIN KALVRX_FUNCTIONS "," KALVRX_EXPORTS)
    target_link_options(kalvrx PRIVATE
        "SHELL:option manyautodata" "SHELL:export ${KALVRX_EXPORTS}")
    # The static single-threaded runtime for the programs; a DLL (-bd) is
    # built with the static multi-threaded one, since REXX files may call it
    # from several threads.
    set_property(TARGET ${KALVERON_PROGRAMS}
        PROPERTY WATCOM_RUNTIME_LIBRARY SingleThreaded)
    set_property(TARGET kalvrx PROPERTY WATCOM_RUNTIME_LIBRARY MultiThreaded)
    # Each module's build level, as BLDLEVEL reads it from its description.
    # CMake, wmake and wlink each take a # for a comment, so the directive
    # goes through a file of its own, in the single quotes that wlink keeps
    # a # in.  wlink writes the description in capitals; lxdesc, built for
    # the machine that builds, writes it back in its own letter case after
    # each link, so that the modules and the ZIP hold it as it is here.
    include(ExternalProject)
    if(CMAKE_HOST_UNIX)
        set(KALVERON_HOST_GENERATOR "Unix Makefiles")
        set(KALVERON_LXDESC ${PROJECT_BINARY_DIR}/lxdesc/lxdesc)
    else()
        set(KALVERON_HOST_GENERATOR "${CMAKE_GENERATOR}")
        set(KALVERON_LXDESC ${PROJECT_BINARY_DIR}/lxdesc/lxdesc.exe)
    endif()
    ExternalProject_Add(lxdesc
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/lxdesc
        BINARY_DIR ${PROJECT_BINARY_DIR}/lxdesc
        CMAKE_GENERATOR ${KALVERON_HOST_GENERATOR}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        # Its own generator's make, not the one that runs this build.
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${KALVERON_LXDESC})
    foreach(module IN ITEMS kalveron kalvsave kalvchk kalvrx)
        set(description ${PROJECT_BINARY_DIR}/${module}-description.txt)
        file(WRITE ${description}
            "${KALVERON_LEVEL_SIGNATURE}${KALVERON_LEVEL_${module}}\n")
        set(directives ${PROJECT_BINARY_DIR}/${module}-level.lnk)
        file(WRITE ${directives} "option description '${KALVERON_LEVEL_SIGNATURE}"
            "${KALVERON_LEVEL_${module}}'\n")
        target_link_options(${module} PRIVATE "@${directives}")
        set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${directives})
        add_dependencies(${module} lxdesc)
        add_custom_command(TARGET ${module} POST_BUILD
            COMMAND ${KALVERON_LXDESC} $<TARGET_FILE:${module}> ${description}
            VERBATIM)
    endforeach()
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # kLIBC: OMF objects and linker, a VIO (windowable) program, and static
    # libraries so that no LIBC or GCC DLL need be present.
    foreach(program IN LISTS KALVERON_PROGRAMS)
        target_link_options(${program} PRIVATE
            -Zomf -Zlinker /PM:VIO -static -static-libgcc -static-libstdc++)
    endforeach()
    # The DLL's instance data and exports from a module definition file.
    list(JOIN KALVRX_FUNCTIONS "\n    " KALVRX_EXPORTS)
    file(WRITE ${PROJECT_BINARY_DIR}/kalvrx.def
        "LIBRARY KALVRX INITINSTANCE TERMINSTANCE\n"
        "DESCRIPTION '${KALVERON_LEVEL_SIGNATURE}${KALVERON_LEVEL_kalvrx}'\n"
        "DATA MULTIPLE NONSHARED\n"
        "EXPORTS\n    ${KALVRX_EXPORTS}\n")
    # The programs' build levels, from module definition files too.
    foreach(program IN LISTS KALVERON_PROGRAMS)
        file(WRITE ${PROJECT_BINARY_DIR}/${program}.def
            "DESCRIPTION '${KALVERON_LEVEL_SIGNATURE}"
            "${KALVERON_LEVEL_${program}}'\n")
        target_link_options(${program} PRIVATE
            ${PROJECT_BINARY_DIR}/${program}.def)
    endforeach()
    target_link_options(kalvrx PRIVATE
        -Zomf -Zdll -static -static-libgcc -static-libstdc++
        ${PROJECT_BINARY_DIR}/kalvrx.def)
endif()

# KALVERON.INF, the online book that VIEW opens, compiled by OpenWatcom's
# IPF compiler, which sits beside its compilers.  Its language files are in
# the installation's wipfc folder unless WIPFC names another.
get_filename_component(KALVERON_WATCOM_BIN "${CMAKE_CXX_COMPILER}" DIRECTORY)
find_program(KALVERON_WIPFC wipfc HINTS ${KALVERON_WATCOM_BIN})
if(NOT KALVERON_WIPFC)
    message(FATAL_ERROR "wipfc, OpenWatcom's IPF compiler, makes KALVERON.INF: "
                        "install OpenWatcom v2 with its help compiler, and "
                        "put its binaries folder on the PATH")
endif()
if(DEFINED ENV{WIPFC})
    set(KALVERON_WIPFC_FILES $ENV{WIPFC})
else()
    set(KALVERON_WIPFC_FILES $ENV{WATCOM}/wipfc)
endif()
if(NOT EXISTS ${KALVERON_WIPFC_FILES}/en_US.nls)
    message(FATAL_ERROR "wipfc's language files are not in "
                        "${KALVERON_WIPFC_FILES}: set WIPFC to the folder "
                        "that holds en_US.nls (the wipfc folder of OpenWatcom)")
endif()
set(KALVERON_BOOK ${PROJECT_BINARY_DIR}/KALVERON.INF)
add_custom_command(OUTPUT ${KALVERON_BOOK}
    COMMAND ${CMAKE_COMMAND} -DWIPFC_PROGRAM=${KALVERON_WIPFC}
        -DWIPFC_FILES=${KALVERON_WIPFC_FILES}
        -DSOURCE=${PROJECT_SOURCE_DIR}/os2/kalveron.ipf -DOUTPUT=${KALVERON_BOOK}
        -P ${PROJECT_SOURCE_DIR}/cmake/wipfc.cmake
    DEPENDS os2/kalveron.ipf cmake/wipfc.cmake
    COMMENT "Compiling the online book KALVERON.INF" VERBATIM)
add_custom_target(kalveron_book ALL DEPENDS ${KALVERON_BOOK})

# The package for OS/2 users: one ZIP whose folder KALVERON holds the three
# programs, the REXX package, the book and the five texts, every name 8.3
# and upper case, to fit a FAT volume.
install(PROGRAMS $<TARGET_FILE:kalveron> DESTINATION KALVERON RENAME KALVERON.EXE)
install(PROGRAMS $<TARGET_FILE:kalvsave> DESTINATION KALVERON RENAME KALVSAVE.EXE)
install(PROGRAMS $<TARGET_FILE:kalvchk> DESTINATION KALVERON RENAME KALVCHK.EXE)
install(PROGRAMS $<TARGET_FILE:kalvrx> DESTINATION KALVERON RENAME KALVRX.DLL)
install(FILES ${KALVERON_BOOK} DESTINATION KALVERON)
install(FILES ${KALVERON_OS2_TEXTS}/README.TXT ${KALVERON_OS2_TEXTS}/STARTUP.CMD
    ${KALVERON_OS2_TEXTS}/KVDEMO.CMD ${KALVERON_OS2_TEXTS}/PROFILE.CMD
    ${KALVERON_OS2_TEXTS}/LICENSE.TXT
    DESTINATION KALVERON)
# The ZIP's own name fits FAT too: KALV101.zip for version 1.01.
set(CPACK_GENERATOR ZIP)
string(REPLACE "." "" KALVERON_VERSION_DIGITS ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME KALV${KALVERON_VERSION_DIGITS})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
