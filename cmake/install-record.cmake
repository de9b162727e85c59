# Run by the install itself, first with KALVERON_RECORD_STEP "before" and
# last with "after": an install records, in the build folder, each file that
# it put where, each folder that it made, and each link that it met on the
# way to them, so that the uninstall target (uninstall.cpp) takes back that
# install, whatever ran since, and follows no link that it did not meet.
# One record is kept for each DESTDIR and prefix, the newest being the last
# install.  cpack's staging and the tests' own installs, which set
# KALVERON_UNRECORDED_INSTALL, are not recorded.  Variables from the
# install(CODE) that includes this: KALVERON_RECORD_STEP,
# KALVERON_RECORD_DIR and KALVERON_RECORD_FOLDERS,
# the folders under the prefix that the install puts files in.
# An install script runs under no policy settings: these are this file's.
cmake_policy(VERSION 3.25)
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# cpack stages in <folder>/_CPack_Packages/<system>/<generator>/, wherever
# -B puts it, and says so in nothing else that an install script sees.
if(DEFINED ENV{KALVERON_UNRECORDED_INSTALL} OR
   root MATCHES "/_CPack_Packages/[^/]+/[^/]+/")
    return()
endif()
string(MD5 key "$ENV{DESTDIR}\n${CMAKE_INSTALL_PREFIX}")
set(record "${KALVERON_RECORD_DIR}/install-${key}.txt")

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
    file(STRINGS "${record}" lines REGEX "^folder ")
    foreach(line IN LISTS lines)
        string(SUBSTRING "${line}" 7 -1 path)
        if(IS_DIRECTORY "${path}")
            list(APPEND made "${path}")
        endif()
    endforeach()
endif()
foreach(path IN LISTS candidates)
    list(FIND KALVERON_FOLDERS_BEFORE "${path}" before)
    if(IS_DIRECTORY "${path}" AND before EQUAL -1)
        list(APPEND made "${path}")
    endif()
endforeach()
list(REMOVE_DUPLICATES made)
# A line a name: a name that holds a line end cannot be recorded.
set(text "kalveron install record 2\ndestdir $ENV{DESTDIR}\nprefix ${CMAKE_INSTALL_PREFIX}\n")
set(walked "")
set(paths "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    list(APPEND paths "$ENV{DESTDIR}${file}")
endforeach()
foreach(path IN LISTS paths made)
    if(path MATCHES "\n")
        message(WARNING "the uninstall will not know ${path}: its name holds a line end")
        continue()
    endif()
    list(FIND paths "${path}" is_file)
    if(is_file EQUAL -1)
        string(APPEND text "folder ${path}\n")
    else()
        string(APPEND text "file ${path}\n")
    endif()
    # The links on the way to it, walked as the uninstall walks them: a name
    # at a time, a link's target taking the place of the link.
    get_filename_component(folder "${path}" DIRECTORY)
    string(REPLACE "/" ";" names "${folder}")
    set(at "")
    set(links 0)
    list(LENGTH names left)
    while(left GREATER 0 AND links LESS 40)
        list(POP_FRONT names name)
        list(LENGTH names left)
        if(name STREQUAL "" OR name STREQUAL ".")
            continue()
        endif()
        if(NOT IS_SYMLINK "${at}/${name}")
            set(at "${at}/${name}")
            continue()
        endif()
        file(READ_SYMLINK "${at}/${name}" target)
        list(FIND walked "${at}/${name}" seen)
        if(seen EQUAL -1 AND NOT target MATCHES "\n")
            list(APPEND walked "${at}/${name}")
            string(APPEND text "link ${at}/${name}\nto ${target}\n")
        endif()
        math(EXPR links "${links} + 1")
        string(REPLACE "/" ";" more "${target}")
        list(PREPEND names ${more})
        list(LENGTH names left)
        if(IS_ABSOLUTE "${target}")
            set(at "")
        endif()
    endwhile()
endforeach()
file(MAKE_DIRECTORY "${KALVERON_RECORD_DIR}")
file(WRITE "${record}" "${text}")
