# Cross-builds Linux executables with Debian's cross compiler for one target, and runs
# them with qemu-user. The configure preset names the target by two cache variables:
#   KONZOLA_TRIPLE  the GNU triple, which names the compiler: arm-linux-gnueabihf
#   KONZOLA_QEMU    the emulator that runs the executables: qemu-arm; empty for none
# Another compiler can be given with -DCMAKE_CXX_COMPILER: clang++ is told the target.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${KONZOLA_TRIPLE}")
if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER ${KONZOLA_TRIPLE}-g++)
endif()
set(CMAKE_CXX_COMPILER_TARGET ${KONZOLA_TRIPLE})
# The checks that configuration compiles re-read this file and need the target too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KONZOLA_TRIPLE KONZOLA_QEMU)

set(CMAKE_FIND_ROOT_PATH /usr/${KONZOLA_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

if(KONZOLA_QEMU)
    find_program(KONZOLA_QEMU_PATH ${KONZOLA_QEMU})
    if(KONZOLA_QEMU_PATH)
        # -L: where a dynamically linked executable finds the target's loader and C
        # library.
        set(CMAKE_CROSSCOMPILING_EMULATOR ${KONZOLA_QEMU_PATH} -L /usr/${KONZOLA_TRIPLE})
    endif()
endif()
