# Read before anything else is configured: the build folder's own rules.
#
# The build goes to a folder of its own, never into the source tree: an in-source build
# would write its outputs beside the sources, and could overwrite some of them.
if(CMAKE_BINARY_DIR STREQUAL CMAKE_SOURCE_DIR)
    message(FATAL_ERROR "Build in a folder of its own, not in the source tree: "
        "cmake --preset release, or cmake -S . -B build/mine. Then remove what CMake has "
        "left here: rm -r CMakeCache.txt CMakeFiles")
endif()

# A build folder keeps the compiler that it was first configured with: CMake ignores a
# new CXX, and for a new CMAKE_CXX_COMPILER it drops the whole cache, the preset's
# settings with it. Either is refused here, before CMake does it.
function(konzola_real_compiler result command)
    if(NOT EXISTS "${command}")
        separate_arguments(command UNIX_COMMAND "${command}")
        list(GET command 0 command)
        find_program(found "${command}" NO_CACHE)
        set(command "${found}")
    endif()
    if(command)
        file(REAL_PATH "${command}" command)
    endif()
    set(${result} "${command}" PARENT_SCOPE)
endfunction()
# A toolchain file names its compiler itself, and CMake then never reads CXX.
if(DEFINED KONZOLA_BUILD_COMPILER)
    set(asked "${KONZOLA_BUILD_COMPILER}")
    if(DEFINED CMAKE_CXX_COMPILER)
        konzola_real_compiler(asked "${CMAKE_CXX_COMPILER}")
    endif()
    if(asked STREQUAL KONZOLA_BUILD_COMPILER AND DEFINED ENV{CXX} AND NOT CMAKE_TOOLCHAIN_FILE)
        konzola_real_compiler(asked "$ENV{CXX}")
    endif()
    if(NOT asked STREQUAL KONZOLA_BUILD_COMPILER)
        message(FATAL_ERROR "${CMAKE_BINARY_DIR} was configured with the compiler "
            "${KONZOLA_BUILD_COMPILER}, and now ${asked} is asked for. CMake keeps a build "
            "folder's compiler: configure it afresh with --fresh, as in "
            "\"CXX=clang++ cmake --preset release --fresh\", or use another build folder.")
    endif()
endif()
cmake_language(DEFER CALL cmake_language EVAL CODE [[
    konzola_real_compiler(compiler "${CMAKE_CXX_COMPILER}")
    set(KONZOLA_BUILD_COMPILER "${compiler}" CACHE INTERNAL
        "The compiler that this build folder was configured with")]])

# Without a preset or a build type, the build is optimised.
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "The kind of build" FORCE)
    message(STATUS "Build type: Release, which is optimised and not hardened. The "
        "release preset also hardens; -DCMAKE_BUILD_TYPE=Debug builds for a debugger.")
endif()
