# Cross-builds Linux executables with Debian's cross compiler for the processor that the
# including toolchain file names, and runs them with qemu-user (`konzola_qemu`).
set(CMAKE_SYSTEM_NAME Linux)
set(triple ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_CXX_COMPILER ${triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

find_program(KONZOLA_QEMU ${konzola_qemu})
if(KONZOLA_QEMU)
    # -L: where a dynamically linked build finds the target's loader and libraries.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KONZOLA_QEMU} -L /usr/${triple})
endif()
