# Builds WebAssembly programs for WASI (wasm32-wasi) with clang and Debian's wasi-libc,
# libc++ and compiler runtime for that target (Debian: clang-16 lld-16 wasi-libc
# libc++-16-dev-wasm32 libc++abi-16-dev-wasm32 libclang-rt-16-dev-wasm32 binaryen), and
# runs them with Node's node:wasi through wasi-run.mjs beside this file.
#
# Each module is optimised for size with binaryen's wasm-opt, right after it is linked,
# and made able to wait for input in a browser: Asyncify lets the page's reader of
# standard input suspend the program and resume it once a line is typed. Under any WASI
# runtime the module runs as any other; the suite tests the very module that the page
# serves.
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
konzola_architecture(preset wasi)
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake knows no WASI before 3.27: its platform file is here.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/wasi)

if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER clang++-16)
endif()
set(CMAKE_CXX_COMPILER_TARGET ${KONZOLA_ARCHITECTURE_TRIPLE})
# WASI's libc++ is built without exceptions, and clang links libc++ without libc++abi.
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT -lc++abi)

find_program(KONZOLA_WASM_OPT wasm-opt REQUIRED)
# -Oz after Asyncify, whose instrumentation it shrinks; no names, no debugging
# information and no producers section, which would name the tools' versions.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET>.linked <LINK_LIBRARIES>"
    "${KONZOLA_WASM_OPT} <TARGET>.linked --asyncify --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read -Oz --strip-debug --strip-producers -o <TARGET>")

# The Node found on the PATH, or another given as -DKONZOLA_NODE=PATH.
find_program(KONZOLA_NODE node)
if(KONZOLA_NODE)
    # The command that the README gives, with 18 as with a current Node. --no-warnings:
    # Node calls node:wasi experimental, on standard error.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KONZOLA_NODE} --no-warnings
        ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
endif()
