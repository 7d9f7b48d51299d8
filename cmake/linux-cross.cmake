# Cross-builds Linux executables with Debian's cross compiler for one target of
# cmake/architectures.txt, and runs them with its emulator. The configure preset names
# the target's row:
#   KONZOLA_ARCHITECTURE  the row's first column, its preset
# and the row gives the rest, the emulator and where the target's libraries come from
# among them (see the table's libraries column). The emulator can be set otherwise:
#   KONZOLA_QEMU       the emulator that runs the executables; empty for none, which
#                      builds without the tests
# Another compiler can be given with -DCMAKE_CXX_COMPILER: clang++ is told the target.
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
konzola_architecture(preset "${KONZOLA_ARCHITECTURE}")
set(triple ${KONZOLA_ARCHITECTURE_TRIPLE})
if(NOT DEFINED KONZOLA_QEMU)
    set(KONZOLA_QEMU ${KONZOLA_ARCHITECTURE_EMULATOR})
endif()

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${triple}")
if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER ${triple}-g++)
endif()
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# The checks that configuration compiles re-read this file and need the target too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KONZOLA_ARCHITECTURE KONZOLA_QEMU)

if(KONZOLA_ARCHITECTURE_LIBRARIES STREQUAL "multiarch")
    # The target's folders: /usr/lib/<multiarch> for glibc, /usr/lib/gcc/<triple>/<GCC
    # major version> for libstdc++, libgcc and GCC's start files, and their headers.
    # Debian's cross g++ for the triple knows both; clang++, given as the compiler,
    # links the same libraries.
    execute_process(COMMAND ${triple}-g++ -print-multiarch
        OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${triple}-g++ -dumpversion
        OUTPUT_VARIABLE gcc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(runtime /usr/lib/gcc/${triple}/${gcc})
    if(NOT multiarch OR NOT gcc
            OR NOT EXISTS /usr/lib/${multiarch}/crti.o OR NOT EXISTS ${runtime}/libstdc++.a
            OR NOT EXISTS /usr/include/${multiarch}/c++/${gcc}/bits/c++config.h)
        set(architecture ${KONZOLA_ARCHITECTURE_DEBIAN})
        if(NOT gcc)
            set(gcc "<GCC major version>")
        endif()
        message(FATAL_ERROR "The ${triple} build links the target's libraries "
            "from its multiarch packages, and they are not installed. Install them:\n"
            "  dpkg --add-architecture ${architecture} && apt-get update\n"
            "  apt-get install libc6-dev:${architecture} "
            "libstdc++-${gcc}-dev:${architecture}")
    endif()
    # Only the target's headers are searched, the compiler's own among them: none of
    # the cross compiler's copies can be taken by mistake. The start files and the
    # libraries are looked for in the target's folders before the cross compiler's;
    # these come last on the link's command line, so that a folder given with -B in
    # LDFLAGS or CMAKE_EXE_LINKER_FLAGS, such as one with a changed glibc, is searched
    # before them.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
        OUTPUT_VARIABLE compiler_headers OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    # The folders are the toolchain's own, which CMake passes however CMAKE_CXX_FLAGS is
    # set; this file is read more than once, so they are set, never appended to.
    set(CMAKE_CXX_FLAGS_INIT -nostdinc)
    set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES /usr/include/c++/${gcc}
        /usr/include/${multiarch}/c++/${gcc} /usr/include/c++/${gcc}/backward
        ${compiler_headers} /usr/include/${multiarch} /usr/include)
    set(CMAKE_CXX_STANDARD_LIBRARIES "-B${runtime}/ -B/usr/lib/${multiarch}/")
    set(target_root /)
elseif(KONZOLA_ARCHITECTURE_LIBRARIES STREQUAL "cross")
    set(target_root /usr/${triple})
else()
    message(FATAL_ERROR "The libraries column of cmake/architectures.txt gives "
        "\"${KONZOLA_ARCHITECTURE_LIBRARIES}\" for ${KONZOLA_ARCHITECTURE}; it must be "
        "multiarch or cross.")
endif()

if(KONZOLA_QEMU)
    find_program(KONZOLA_QEMU_PATH ${KONZOLA_QEMU})
    if(KONZOLA_QEMU_PATH)
        # -L: where a dynamically linked executable finds the target's loader and C
        # library.
        set(CMAKE_CROSSCOMPILING_EMULATOR ${KONZOLA_QEMU_PATH} -L ${target_root})
    endif()
endif()
