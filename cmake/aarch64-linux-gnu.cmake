# Cross-builds arm64 Linux executables and runs them with qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(konzola_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
