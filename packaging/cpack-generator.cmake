# Read by cpack before it makes each package.

# Every time stamp in the packages is SOURCE_DATE_EPOCH; by default, the date of the
# changelog's newest entry, which a git checkout and the source package share.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_KONZOLA_RELEASE_TIME)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_KONZOLA_RELEASE_TIME})
endif()

if(CPACK_INSTALLED_DIRECTORIES)  # the source package: exactly the project's files
    execute_process(COMMAND ${CPACK_KONZOLA_PYTHON} ${CPACK_KONZOLA_PACKAGING}/source_files.py
        ${CPACK_KONZOLA_SOURCE_DIR} ${CPACK_KONZOLA_SOURCE_STAGE} COMMAND_ERROR_IS_FATAL ANY)
    return()
endif()

# What the build has found out about the programs (packaging/notices.py), for the
# configuration that cpack packs.
if(CPACK_KONZOLA_FACTS MATCHES "<CONFIG>" AND NOT CPACK_BUILD_CONFIG)
    message(FATAL_ERROR "This build folder holds several configurations: name the one to "
        "pack, as in cpack -C Release")
endif()
string(REPLACE "<CONFIG>" "${CPACK_BUILD_CONFIG}" CPACK_KONZOLA_FACTS "${CPACK_KONZOLA_FACTS}")
include(${CPACK_KONZOLA_FACTS}/facts.cmake)

# The .deb and the .rpm depend on the system's glibc and on nothing else: a build whose
# executables load another library, such as libstdc++, is not packed for them.
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$" AND KONZOLA_UNCOVERED)
    message(FATAL_ERROR "The programs of this build load ${KONZOLA_UNCOVERED}, which the "
        "${CPACK_GENERATOR} package would not depend on. Pack a build of the release "
        "preset (cmake --workflow --preset release), or one configured with "
        "-DKONZOLA_HARDENED=ON, whose programs load glibc alone.")
endif()

# A package made of components holds them all, in one package.
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The WebAssembly build packs the programs into the .tar.gz and the page into the .zip.
if(CPACK_KONZOLA_WEB_FILE_NAME)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    if(CPACK_GENERATOR STREQUAL "ZIP")
        set(CPACK_COMPONENTS_ALL web)
        set(CPACK_PACKAGE_FILE_NAME ${CPACK_KONZOLA_WEB_FILE_NAME})
    else()
        set(CPACK_COMPONENTS_ALL programs licence)
    endif()
endif()

# The .deb has Debian's copyright file and changelog in place of LICENSE, and for a
# dynamically linked build depends on the newest glibc that the executables ask for;
# the .rpm has the licence and the notices in the folder of licences, and the changelog
# as rpm writes one. Its License names what is linked in too, and its Provides each
# library bundled: facts.cmake sets them and the Depends, from the facts of the notices.
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")  # with the component named deb or rpm
    set(CPACK_${CPACK_GENERATOR}_COMPONENT_INSTALL ON)
    string(TOLOWER ${CPACK_GENERATOR} kind)
    set(CPACK_COMPONENTS_ALL programs ${kind})
endif()
if(CPACK_GENERATOR STREQUAL "RPM")
    # Its changelog is packaging/changelog, the project's one history of versions.
    if(CPACK_KONZOLA_CHANGELOG)
        set(CPACK_RPM_CHANGELOG_FILE ${CPACK_KONZOLA_FACTS}/rpm-changelog)
        execute_process(COMMAND ${CPACK_KONZOLA_PYTHON}
            ${CPACK_KONZOLA_PACKAGING}/rpm_changelog.py ${CPACK_KONZOLA_CHANGELOG}
            ${CPACK_RPM_PACKAGE_RELEASE} ${CPACK_RPM_CHANGELOG_FILE} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # The licence texts that the notices name, beside them (see notices.py).
    file(GLOB texts RELATIVE ${CPACK_KONZOLA_FACTS}/texts ${CPACK_KONZOLA_FACTS}/texts/*)
    foreach(text IN LISTS texts)
        list(APPEND CPACK_RPM_USER_FILELIST "%license ${CPACK_KONZOLA_LICENCES}/${text}")
    endforeach()
endif()
