# Cross-builds Linux executables with Debian's cross compiler for one target, and runs
# them with qemu-user. The configure preset names the target by cache variables:
#   KONZOLA_TRIPLE     the GNU triple, which names the compiler: arm-linux-gnueabihf
#   KONZOLA_QEMU       the emulator that runs the executables: qemu-arm; empty for none
#   KONZOLA_LIBRARIES  where the target's C library and C++ runtime come from:
#     multiarch  the target's own packages, installed beside the machine's through
#                Debian's multiarch (libc6-dev:armhf, libstdc++-12-dev:armhf), as
#                Debian's own cross builders link; they get Debian's security updates
#     cross      the copies that come with the cross compiler (libc6-dev-armhf-cross,
#                libstdc++-12-dev-armhf-cross), for a target that Debian has no
#                multiarch packages of; Debian 12 builds them once and never updates them
# Another compiler can be given with -DCMAKE_CXX_COMPILER: clang++ is told the target.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${KONZOLA_TRIPLE}")
if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER ${KONZOLA_TRIPLE}-g++)
endif()
set(CMAKE_CXX_COMPILER_TARGET ${KONZOLA_TRIPLE})
set(KONZOLA_LIBRARIES multiarch CACHE STRING
    "Where the target's libraries come from: multiarch or cross")
set_property(CACHE KONZOLA_LIBRARIES PROPERTY STRINGS multiarch cross)
# The checks that configuration compiles re-read this file and need the target too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KONZOLA_TRIPLE KONZOLA_QEMU
    KONZOLA_LIBRARIES)

if(KONZOLA_LIBRARIES STREQUAL "multiarch")
    # The target's folders: /usr/lib/<multiarch> for glibc, /usr/lib/gcc/<triple>/<GCC
    # major version> for libstdc++, libgcc and GCC's start files, and their headers.
    # Debian's cross g++ for the triple knows both; clang++, given as the compiler,
    # links the same libraries.
    execute_process(COMMAND ${KONZOLA_TRIPLE}-g++ -print-multiarch
        OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${KONZOLA_TRIPLE}-g++ -dumpversion
        OUTPUT_VARIABLE gcc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(runtime /usr/lib/gcc/${KONZOLA_TRIPLE}/${gcc})
    if(NOT multiarch OR NOT gcc
            OR NOT EXISTS /usr/lib/${multiarch}/crti.o OR NOT EXISTS ${runtime}/libstdc++.a
            OR NOT EXISTS /usr/include/${multiarch}/c++/${gcc}/bits/c++config.h)
        # The packages are named after Debian's name of the architecture.
        execute_process(COMMAND dpkg-architecture --host-type ${KONZOLA_TRIPLE}
            --query DEB_HOST_ARCH OUTPUT_VARIABLE architecture
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT architecture)
            set(architecture ARCH)
        endif()
        if(NOT gcc)
            set(gcc "<GCC major version>")
        endif()
        message(FATAL_ERROR "The ${KONZOLA_TRIPLE} build links the target's libraries "
            "from its multiarch packages, and they are not installed. Install them:\n"
            "  dpkg --add-architecture ${architecture} && apt-get update\n"
            "  apt-get install libc6-dev:${architecture} "
            "libstdc++-${gcc}-dev:${architecture}\n"
            "or configure with -DKONZOLA_LIBRARIES=cross to link the cross compiler's own "
            "copies, which Debian does not update.")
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
    set(CMAKE_FIND_ROOT_PATH /)
    set(target_root /)
elseif(KONZOLA_LIBRARIES STREQUAL "cross")
    set(CMAKE_FIND_ROOT_PATH /usr/${KONZOLA_TRIPLE})
    set(target_root /usr/${KONZOLA_TRIPLE})
else()
    message(FATAL_ERROR "KONZOLA_LIBRARIES is \"${KONZOLA_LIBRARIES}\"; it must be "
        "multiarch or cross.")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

if(KONZOLA_QEMU)
    find_program(KONZOLA_QEMU_PATH ${KONZOLA_QEMU})
    if(KONZOLA_QEMU_PATH)
        # -L: where a dynamically linked executable finds the target's loader and C
        # library.
        set(CMAKE_CROSSCOMPILING_EMULATOR ${KONZOLA_QEMU_PATH} -L ${target_root})
    endif()
endif()
