# Cross-builds Linux executables with Debian's cross compiler for one target of
# cmake/architectures.txt, and runs them with its emulator. The configure preset names
# the target's row:
#   KONZOLA_ARCHITECTURE  the row's first column, its preset
# -DKONZOLA_QEMU= builds without an emulator, and so without the tests. Another compiler
# can be given with -DCMAKE_CXX_COMPILER: clang++ is told the target.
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

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

if(KONZOLA_QEMU)
    find_program(KONZOLA_QEMU_PATH ${KONZOLA_QEMU})
    if(KONZOLA_QEMU_PATH)
        # -L: where a dynamically linked executable finds the target's loader and C
        # library.
        set(CMAKE_CROSSCOMPILING_EMULATOR ${KONZOLA_QEMU_PATH} -L /usr/${triple})
    endif()
endif()
