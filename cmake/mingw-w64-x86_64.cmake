# Cross-builds 64-bit Windows executables with mingw-w64 and runs them with Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Debian's Wine has no preloader to hold the addresses Windows fixes. Its loader is
# mapped at 0x7d000000, and address randomization puts the loader's heap anywhere in the
# gigabyte above it, so now and then the heap covers the shared user data page at
# 0x7ffe0000 and Wine fails to start the program: exit 1 and nothing written.
# With randomization off for Wine (setarch -R), the heap sits right after the loader;
# a sandbox that forbids that keeps plain Wine.
find_program(WINE_EXECUTABLE wine)
if(WINE_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EXECUTABLE})
    execute_process(COMMAND setarch -R true RESULT_VARIABLE no_randomization
                    OUTPUT_QUIET ERROR_QUIET)
    if(no_randomization EQUAL 0)
        list(PREPEND CMAKE_CROSSCOMPILING_EMULATOR setarch -R)
    endif()
endif()
