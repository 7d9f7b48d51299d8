# The Debian architecture that the programs are built for, which names the packages.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ToolchainCache.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)

# The Debian architecture of the target, never of the machine that builds: a cross
# compiler's, or a 32-bit system's on a 64-bit kernel. The compiler says it through its
# predefined macros (see konzola_architecture_probe).
if(NOT DEFINED KONZOLA_DEBIAN_ARCHITECTURE)
    set(konzola_probe ${CMAKE_BINARY_DIR}/CMakeFiles/konzola-architecture)
    konzola_architecture_probe(${konzola_probe}/architecture.cpp)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    try_compile(konzola_compiled ${konzola_probe}/build
        SOURCES ${konzola_probe}/architecture.cpp COPY_FILE ${konzola_probe}/probe.a)
    unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
    set(konzola_architecture "")
    if(konzola_compiled)
        file(STRINGS ${konzola_probe}/probe.a konzola_architecture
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
