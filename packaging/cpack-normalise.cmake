# Run by cpack after it has made the packages: the archive generators add files in the
# order the file system lists them, and all take some modes from the umask; CPack counts
# a .deb's Installed-Size with the sizes that the file system gives its folders. A .deb
# gets the source packages of the libraries linked into it as its Built-Using field.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(fields "")
    if(package MATCHES "\\.deb$" AND KONZOLA_BUILT_USING)
        set(fields "Built-Using: ${KONZOLA_BUILT_USING}")
    endif()
    if(package MATCHES "\\.(tar\\.gz|zip|deb)$")
        execute_process(COMMAND ${CPACK_KONZOLA_PYTHON} ${CPACK_KONZOLA_PACKAGING}/normalise.py
            ${package} ${fields} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
