# Read by cpack before it makes each package.

# Every time stamp in the packages is SOURCE_DATE_EPOCH; by default, the date of the
# changelog's newest entry, which a git checkout and the source package share.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_KONZOLA_RELEASE_TIME})
endif()

if(CPACK_INSTALLED_DIRECTORIES)  # the source package: exactly the project's files
    execute_process(COMMAND ${CPACK_KONZOLA_PYTHON} ${CPACK_KONZOLA_ARCHIVE} stage
        ${CPACK_KONZOLA_SOURCE_DIR} ${CPACK_KONZOLA_SOURCE_STAGE} COMMAND_ERROR_IS_FATAL ANY)
endif()

# The .deb has Debian's copyright file and changelog in place of LICENSE, and for a
# dynamically linked build depends on the newest glibc that the executables ask for.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENTS_ALL programs debian)
    if(NOT CPACK_KONZOLA_STATIC)
        file(STRINGS ${CPACK_KONZOLA_PROGRAM_LIST} programs)
        set(glibc 0)
        foreach(program IN LISTS programs)
            execute_process(COMMAND ${CPACK_KONZOLA_READELF} --wide --version-info
                ${program} OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
            string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${versions}")
            foreach(version IN LISTS versions)
                string(REPLACE "Name: GLIBC_" "" version ${version})
                if(version VERSION_GREATER glibc)
                    set(glibc ${version})
                endif()
            endforeach()
        endforeach()
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
    endif()
endif()
