# The Debian architecture that the programs are built for, which names the packages.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ToolchainCache.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)

# The Debian architecture of the target, never of the machine that builds: a cross
# compiler's, or a 32-bit system's on a 64-bit kernel. The compiler says it through its
# predefined macros, the table's macros column: a source that names the architecture in
# a string, "konzola-debian-architecture=<name>", is compiled as the programs are, with
# the same compiler, launcher, target and flags, never run, and the string read from the
# object. The name is empty for a target that is not Linux with glibc on one of the
# table's processors.
if(NOT DEFINED KONZOLA_DEBIAN_ARCHITECTURE)
    konzola_platforms(konzola_rows --where debian!=- debian macros)
    string(REPLACE "\n" ";" konzola_rows "${konzola_rows}")
    set(konzola_source
        "#include <climits> // brings in glibc's <features.h>, which defines __GLIBC__\n")
    string(APPEND konzola_source
        "#if !defined(__linux__) || !defined(__GLIBC__)\n#define A \"\"\n")
    foreach(konzola_row IN LISTS konzola_rows)
        string(REGEX MATCH "^([^ ]+) (.*)$" _ "${konzola_row}")
        string(APPEND konzola_source "#elif ${CMAKE_MATCH_2}\n#define A \"${CMAKE_MATCH_1}\"\n")
    endforeach()
    string(APPEND konzola_source "#else\n#define A \"\"\n#endif\n"
        "extern const char konzola_architecture[];\n"
        "const char konzola_architecture[] = \"konzola-debian-architecture=\" A;\n")
    set(konzola_probe ${CMAKE_BINARY_DIR}/CMakeFiles/konzola-architecture.a)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    try_compile(konzola_compiled SOURCE_FROM_CONTENT architecture.cpp "${konzola_source}"
        NO_CACHE COPY_FILE ${konzola_probe})
    unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
    set(konzola_architecture "")
    if(konzola_compiled)
        file(STRINGS ${konzola_probe} konzola_architecture
            REGEX "konzola-debian-architecture=")
        string(REGEX MATCH "konzola-debian-architecture=([a-z0-9]*)" _
            "${konzola_architecture}")
        set(konzola_architecture "${CMAKE_MATCH_1}")
    endif()
    set(KONZOLA_DEBIAN_ARCHITECTURE "${konzola_architecture}" CACHE INTERNAL
        "The Debian architecture of the target, empty for none")
endif()
if(KONZOLA_DEBIAN_ARCHITECTURE)
    message(STATUS "Debian architecture of the target: ${KONZOLA_DEBIAN_ARCHITECTURE}")
endif()
