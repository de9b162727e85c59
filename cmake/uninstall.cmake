# The uninstall target: takes back the last install into the configured
# prefix, under the DESTDIR that it was made with, from its record
# (install-record.cmake): removes each file that it put there, then each
# folder that it made and that is empty now, the deepest first.  Nothing
# else is touched: a folder that was there before the install stays, and
# so does whatever another package put beside these files.
# -DKALVERON_RECORD_DIR names the records' folder.
cmake_minimum_required(VERSION 3.25)
string(MD5 key "$ENV{DESTDIR}")
set(record "${KALVERON_RECORD_DIR}/install-${key}.cmake")
if(NOT EXISTS "${record}")
    message(FATAL_ERROR "uninstall: no install into this prefix"
                        " (DESTDIR \"$ENV{DESTDIR}\") is recorded")
endif()
include("${record}")
foreach(file IN LISTS KALVERON_INSTALLED_FILES)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(STATUS "Removing: ${file}")
        file(REMOVE "${file}")
    endif()
endforeach()
# A folder goes once the folders in it have gone: the list is gone over
# until a pass removes nothing.
set(left "${KALVERON_MADE_FOLDERS}")
set(removed TRUE)
while(removed)
    set(removed FALSE)
    set(still "")
    foreach(folder IN LISTS left)
        file(GLOB children LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
        if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}" AND
           children STREQUAL "")
            message(STATUS "Removing: ${folder}/")
            file(REMOVE_RECURSE "${folder}")
            set(removed TRUE)
        else()
            list(APPEND still "${folder}")
        endif()
    endforeach()
    set(left "${still}")
endwhile()
file(REMOVE "${record}")
