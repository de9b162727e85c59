# Run by the install itself, first with KALVERON_RECORD_STEP "before" and
# last with "after": an install into the configured prefix records, in the
# build folder, each file that it put there and each folder that it made,
# so that the uninstall target takes back exactly that install, whatever
# ran since (the tests' installs elsewhere, cpack, a reconfigure).  A
# record is kept for each DESTDIR.  Variables from the install(CODE) that
# includes this: KALVERON_RECORD_STEP, KALVERON_RECORD_DIR,
# KALVERON_CONFIGURED_PREFIX and KALVERON_RECORD_FOLDERS, the folders under
# the prefix that the install puts files in.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL KALVERON_CONFIGURED_PREFIX)
    return()
endif()
string(MD5 key "$ENV{DESTDIR}")
set(record "${KALVERON_RECORD_DIR}/install-${key}.cmake")

# Every folder that the install may make: those it puts files in, and each
# folder above them.
set(candidates "")
foreach(folder IN LISTS KALVERON_RECORD_FOLDERS)
    if(IS_ABSOLUTE "${folder}")
        set(path "$ENV{DESTDIR}${folder}")
    else()
        set(path "${root}/${folder}")
    endif()
    while(NOT path STREQUAL "/" AND NOT path STREQUAL "")
        list(APPEND candidates "${path}")
        get_filename_component(path "${path}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES candidates)

if(KALVERON_RECORD_STEP STREQUAL "before")
    set(KALVERON_FOLDERS_BEFORE "")
    foreach(path IN LISTS candidates)
        if(IS_DIRECTORY "${path}")
            list(APPEND KALVERON_FOLDERS_BEFORE "${path}")
        endif()
    endforeach()
    return()
endif()

# What an earlier install into the same place made, and still stands, was
# made by an install too: a second install finds it there already.
set(made "")
if(EXISTS "${record}")
    include("${record}")
    foreach(path IN LISTS KALVERON_MADE_FOLDERS)
        if(IS_DIRECTORY "${path}")
            list(APPEND made "${path}")
        endif()
    endforeach()
endif()
foreach(path IN LISTS candidates)
    # (list(FIND): an install script runs under no policy settings.)
    list(FIND KALVERON_FOLDERS_BEFORE "${path}" before)
    if(IS_DIRECTORY "${path}" AND before EQUAL -1)
        list(APPEND made "${path}")
    endif()
endforeach()
list(REMOVE_DUPLICATES made)
# The install's list names each file without the DESTDIR it went under.
set(files "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    list(APPEND files "$ENV{DESTDIR}${file}")
endforeach()
file(MAKE_DIRECTORY "${KALVERON_RECORD_DIR}")
file(WRITE "${record}"
    "set(KALVERON_INSTALLED_FILES [==[${files}]==])\n"
    "set(KALVERON_MADE_FOLDERS [==[${made}]==])\n")
