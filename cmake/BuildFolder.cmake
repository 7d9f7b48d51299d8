# Read before anything else is configured: the build folder's own rules.
#
# The build goes to a folder of its own, never into the source tree: an in-source build
# would write its outputs beside the sources, and could overwrite some of them. The real
# paths are compared, so that a symbolic link to the tree is the tree.
file(REAL_PATH "${CMAKE_BINARY_DIR}" konzola_binary)
file(REAL_PATH "${CMAKE_SOURCE_DIR}" konzola_source)
if(konzola_binary STREQUAL konzola_source)
    message(FATAL_ERROR "Build in a folder of its own, not in the source tree: "
        "cmake --preset release, or cmake -S . -B build/mine. Then remove what CMake has "
        "left here: rm -r CMakeCache.txt CMakeFiles")
endif()

# A path that a tool cannot take is refused here, before the tool fails somewhere
# inside: CMake reads " ; # [ ] < > | \ as its own syntax, and the linker % , $ in its
# options. (rpmbuild cannot take a space or ' ( ) & `, and the .rpm alone is left out
# for them: see packaging/CMakeLists.txt.)
foreach(konzola_folder IN ITEMS SOURCE BINARY)
    string(REGEX MATCH "[][%,$\"#<>|\\;]" konzola_character "${CMAKE_${konzola_folder}_DIR}")
    if(konzola_character)
        if(konzola_folder STREQUAL "SOURCE")
            set(konzola_fix "Move the source to a folder whose path has none of them.")
        else()
            string(CONCAT konzola_fix "Build in a folder whose path has none of them, as "
                "in: cmake --preset release -B /tmp/build")
        endif()
        message(FATAL_ERROR "The path ${CMAKE_${konzola_folder}_DIR} holds "
            "\"${konzola_character}\": CMake and the linker cannot take a path with any of "
            "% , $ \" ; # [ ] < > | \\. ${konzola_fix}")
    endif()
endforeach()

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
# CXX counts only where it chose the compiler: not where a preset, a -D or a toolchain
# file named it, as they did when the folder was first configured.
if(DEFINED KONZOLA_BUILD_COMPILER)
    set(asked "${KONZOLA_BUILD_COMPILER}")
    if(DEFINED CMAKE_CXX_COMPILER)
        konzola_real_compiler(asked "${CMAKE_CXX_COMPILER}")
    endif()
    if(asked STREQUAL KONZOLA_BUILD_COMPILER AND DEFINED ENV{CXX}
            AND KONZOLA_COMPILER_FROM_CXX)
        konzola_real_compiler(asked "$ENV{CXX}")
    endif()
    if(NOT asked STREQUAL KONZOLA_BUILD_COMPILER)
        message(FATAL_ERROR "${CMAKE_BINARY_DIR} was configured with the compiler "
            "${KONZOLA_BUILD_COMPILER}, and now ${asked} is asked for. CMake keeps a build "
            "folder's compiler: configure it afresh with --fresh, as in "
            "\"CXX=clang++ cmake --preset release --fresh\", or use another build folder.")
    endif()
    # What the folder's first configuration was given, kept for the end of this one once
    # the checks' answers have been purged (see ToolchainCache.cmake).
    set(KONZOLA_COMPILER_FROM_CXX "${KONZOLA_COMPILER_FROM_CXX}")
else()
    set(KONZOLA_COMPILER_FROM_CXX ON)
    if(DEFINED CMAKE_CXX_COMPILER OR CMAKE_TOOLCHAIN_FILE)
        set(KONZOLA_COMPILER_FROM_CXX OFF)
    endif()
endif()
cmake_language(DEFER CALL cmake_language EVAL CODE [[
    konzola_real_compiler(compiler "${CMAKE_CXX_COMPILER}")
    set(KONZOLA_BUILD_COMPILER "${compiler}" CACHE INTERNAL
        "The compiler that this build folder was configured with")
    set(KONZOLA_COMPILER_FROM_CXX "${KONZOLA_COMPILER_FROM_CXX}" CACHE INTERNAL
        "Whether CXX chose that compiler")]])

# Without a preset or a build type, the build is optimised.
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "The kind of build" FORCE)
    message(STATUS "Build type: Release, which is optimised and not hardened. The "
        "release preset also hardens; -DCMAKE_BUILD_TYPE=Debug builds for a debugger.")
endif()
