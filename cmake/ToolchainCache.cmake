# What the toolchain offers is found out once, when the project is configured: the
# checks of the files that include this one compile, link and read small programs, and
# never run them, so that a cross build needs no emulator. Each caches its answer under
# a name that begins with KONZOLA_; the answers hold only for the compiler and flags
# they were found with, and when those change, the purge below clears every such
# answer, and every check is made again. CMake says what each one found as it runs.
include_guard(GLOBAL)

get_cmake_property(konzola_cache CACHE_VARIABLES)
list(FILTER konzola_cache INCLUDE REGEX "^CMAKE_(CXX_COMPILER|CXX_FLAGS|EXE_LINKER_FLAGS|SYSROOT)")
set(konzola_toolchain "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
foreach(variable IN LISTS konzola_cache)
    string(APPEND konzola_toolchain "\n${variable}=${${variable}}")
endforeach()
string(SHA256 konzola_toolchain "${konzola_toolchain}")
if(NOT konzola_toolchain STREQUAL KONZOLA_CHECKED_TOOLCHAIN)
    get_cmake_property(konzola_cache CACHE_VARIABLES)
    list(FILTER konzola_cache INCLUDE REGEX "^KONZOLA_")
    foreach(variable IN LISTS konzola_cache)
        get_property(type CACHE ${variable} PROPERTY TYPE)
        if(type STREQUAL "INTERNAL")
            unset(${variable} CACHE)
        endif()
    endforeach()
    set(KONZOLA_CHECKED_TOOLCHAIN "${konzola_toolchain}" CACHE INTERNAL
        "The compiler and flags that the cached checks were made with")
endif()
