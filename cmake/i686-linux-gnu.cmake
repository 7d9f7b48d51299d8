# Cross-builds i386 Linux executables (x87 floating point) and runs them with qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(konzola_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
