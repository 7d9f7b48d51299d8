# Run by cpack after it has made the packages: the archive generators add files in the
# order the file system lists them, and all take some modes from the umask.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.(tar\\.gz|zip|deb)$")
        execute_process(COMMAND ${CPACK_KONZOLA_PYTHON} ${CPACK_KONZOLA_NORMALISER}
            ${package} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
