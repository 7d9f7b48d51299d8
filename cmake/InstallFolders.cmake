# konzola_install_folders(<folder>...)
#
# Gives the folders that an install makes mode 0755, whatever the umask. An install
# makes folders with mkdir, which takes the umask off their mode, and sets none
# afterwards; files get their modes from the install rules. So the <folder>s (relative
# to the prefix) that the install rules may make are noted before the first rule, and
# those of them that the install did make, with any parents it made for them, get 0755
# after the last one. Called before any install rule; a relative prefix or DESTDIR is
# taken from the folder that the install runs in, as CMake takes it.
function(konzola_install_folders)
    if(WIN32)
        return()
    endif()
    install(CODE "set(konzola_folders [[${ARGN}]])" ALL_COMPONENTS)
    install(CODE [[
        set(konzola_new_folders "")
        foreach(folder IN LISTS konzola_folders)
            cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
            cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
            set(folder "$ENV{DESTDIR}${folder}")
            cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                NORMALIZE)
            cmake_path(GET folder PARENT_PATH parent)
            while(NOT EXISTS "${folder}" AND NOT parent STREQUAL folder)
                list(APPEND konzola_new_folders "${folder}")
                set(folder "${parent}")
                cmake_path(GET folder PARENT_PATH parent)
            endwhile()
        endforeach()]] ALL_COMPONENTS)
    # After every other rule of the project: deferred to the end of the top folder.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL install CODE [[
        foreach(folder IN LISTS konzola_new_folders)
            if(IS_DIRECTORY "${folder}")
                file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
                    OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
            endif()
        endforeach()]] ALL_COMPONENTS)
endfunction()
