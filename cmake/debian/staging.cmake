# Run by cpack once it has staged the tree, before it packs it: in the
# Debian package the man pages are gzipped, and the package's documents
# folder holds its copyright and changelog, in Debian's formats, in place of
# LICENSE; the lintian
# overrides, each with its reason, go where lintian finds them.  The tree
# that cmake --install makes, and the archive, stay as they are.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_KALVERON_DOCDIR}")

file(STRINGS "${CPACK_KALVERON_DEBIAN}/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^kalveron \\(${CPACK_PACKAGE_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog has no entry for "
                        "${CPACK_PACKAGE_VERSION} on top: ${top}")
endif()
file(COPY_FILE "${CPACK_KALVERON_DEBIAN}/changelog" "${doc}/changelog")
# The copyright file holds the licence, which is then no document of its own.
file(COPY_FILE "${CPACK_KALVERON_DEBIAN}/copyright" "${doc}/copyright")
file(REMOVE "${doc}/LICENSE")
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_KALVERON_DEBIAN}/lintian-overrides"
     "${root}/share/lintian/overrides/kalveron")

# -n: no name or time stamp inside, so that the same tree packs the same.
# A page that is a link to another stays one, to the other's gzipped file.
file(GLOB pages "${root}/${CPACK_KALVERON_MANDIR}/man*/*")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
    if(IS_SYMLINK "${file}")
        file(READ_SYMLINK "${file}" target)
        file(REMOVE "${file}")
        file(CREATE_LINK "${target}.gz" "${file}.gz" SYMBOLIC)
        continue()
    endif()
    execute_process(COMMAND gzip -9n "${file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot gzip ${file}")
    endif()
endforeach()
