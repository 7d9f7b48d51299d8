# The hardening that the release executables get: konzola_hardening_options and
# konzola_hardening_link_options for the programs, and KONZOLA_HARDENING_CLAIMS, what
# they then have, for the tests. Read with Python (cmake/elf_hardening.py).
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(${CMAKE_CURRENT_LIST_DIR}/ToolchainCache.cmake)

# konzola_linked_facts(<result> COMPILE <options>... LINK <options>...)
#
# Links a small program of the kind of the real ones with these options, never runs
# it, and reads from it what the options really give, with cmake/elf_hardening.py:
# relro-full, ibt, shstk and bti, as tests/test_hardening.py defines them. The result is
# empty for options that do not link.
function(konzola_linked_facts result)
    cmake_parse_arguments(PARSE_ARGV 1 probe "" "" "COMPILE;LINK")
    set(executable ${CMAKE_BINARY_DIR}/CMakeFiles/konzola-probe)
    try_compile(linked SOURCE_FROM_CONTENT probe.cpp [=[
        #include <iostream>
        int main() { float number = 0.0F; std::cin >> number; std::cout << number; }
        ]=] COMPILE_DEFINITIONS ${probe_COMPILE} LINK_OPTIONS ${probe_LINK}
        NO_CACHE COPY_FILE ${executable})
    set(facts "")
    if(linked)
        execute_process(COMMAND ${Python3_EXECUTABLE}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/elf_hardening.py ${CMAKE_READELF} ${executable}
            OUTPUT_VARIABLE facts OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(${result} ${facts} PARENT_SCOPE)
endfunction()

# A hardened Linux executable is position-independent, with a non-executable stack,
# the stack protector, relocations bound at start-up and a RELRO segment, on every
# architecture. It is built with _FORTIFY_SOURCE=3 too, though neither program calls a
# function that this checks. Beyond that it gets what the toolchain offers, and
# KONZOLA_HARDENING_CLAIMS lists it, for the tests to verify: static-pie, relro-full,
# landing-pads, ibt, shstk, bti, pac-ret-own-code and packed-relocations, each as
# tests/test_hardening.py defines it and checks it.
if(KONZOLA_HARDENED AND NOT WIN32)
    set(konzola_hardening_options -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
        -fstack-protector-strong)
    set(konzola_hardening_link_options -Wl,-z,relro,-z,now,-z,noexecstack
        -Wl,--gc-sections)
    set(KONZOLA_HARDENING_CLAIMS "")

    # Each compiler takes only its own architecture's option; clang merely warns about
    # the other's, which -Werror makes a refusal.
    set(CMAKE_REQUIRED_FLAGS -Werror)
    check_cxx_compiler_flag(-fcf-protection=full KONZOLA_HAS_CF_PROTECTION)
    check_cxx_compiler_flag(-mbranch-protection=standard KONZOLA_HAS_BRANCH_PROTECTION)
    if(KONZOLA_HAS_CF_PROTECTION)
        list(APPEND konzola_hardening_options -fcf-protection=full)
        list(APPEND KONZOLA_HARDENING_CLAIMS landing-pads)
    endif()
    if(KONZOLA_HAS_BRANCH_PROTECTION)
        list(APPEND konzola_hardening_options -mbranch-protection=standard)
        list(APPEND KONZOLA_HARDENING_CLAIMS landing-pads pac-ret-own-code)
    endif()

    # Debian's glibc has a static PIE start file (rcrt1.o) on some architectures
    # only. The checks link and never run, so that a cross build needs no emulator.
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("int main() { return 0; }" KONZOLA_HAS_STATIC_PIE)
    if(KONZOLA_HAS_STATIC_PIE)
        list(APPEND konzola_hardening_link_options -static-pie)
        list(APPEND KONZOLA_HARDENING_CLAIMS static-pie)

        # A static PIE relocates itself with the start-up code of the glibc linked into
        # it, which applies packed relocations from 2.36 on; some linkers ignore the
        # option with a warning, which is read in English: LC_ALL=C, as CMake's own flag
        # checks set it, outranks the LANGUAGE that would translate it.
        set(ENV{LC_ALL} C)
        list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
        check_cxx_source_compiles([=[
            #include <cstdlib>
            #if !defined(__GLIBC__) || __GLIBC__ * 1000 + __GLIBC_MINOR__ < 2036
            #error this C library does not apply packed relative relocations
            #endif
            int main() { return 0; }]=] KONZOLA_HAS_PACKED_RELOCATIONS
            FAIL_REGEX "ignored")
        if(KONZOLA_HAS_PACKED_RELOCATIONS)
            list(APPEND konzola_hardening_link_options -Wl,-z,pack-relative-relocs)
            list(APPEND KONZOLA_HARDENING_CLAIMS packed-relocations)
        endif()
    else()
        # The C++ runtime is linked in from its static archives, which some systems
        # install apart from the compiler.
        set(runtime -pie -static-libstdc++ -static-libgcc)
        set(CMAKE_REQUIRED_LINK_OPTIONS ${runtime})
        check_cxx_source_compiles([=[
            #include <iostream>
            int main() { std::cout << 1; }]=] KONZOLA_HAS_STATIC_RUNTIME)
        if(NOT KONZOLA_HAS_STATIC_RUNTIME)
            message(FATAL_ERROR "The hardened build links the C++ runtime in, and "
                "${CMAKE_CXX_COMPILER} cannot link it statically (${runtime}). Install "
                "its static libraries (Fedora and RHEL: libstdc++-static; with glibc-static "
                "the programs become static PIEs), or configure with "
                "-DKONZOLA_HARDENED=OFF for programs that load libstdc++.")
        endif()
        list(APPEND konzola_hardening_link_options ${runtime} -Wl,--as-needed)
    endif()
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)

    # GNU ld leaves the GOT of some architectures outside RELRO (riscv64 before binutils
    # 2.41, MIPS); lld, where it can link the target, puts it inside. The newest lld
    # found (LLVM's folders first, then the PATH) is tried then, and taken where it gives
    # full RELRO. GNU strip cannot rewrite what lld lays out, so LLVM's strip, beside it
    # or on the PATH, comes with it.
    if(NOT DEFINED KONZOLA_LINKED_FACTS)
        konzola_linked_facts(facts COMPILE -fPIE ${konzola_hardening_options}
            LINK ${konzola_hardening_link_options})
        set(linker "")
        set(strip "")
        if(NOT "relro-full" IN_LIST facts)
            file(GLOB folders LIST_DIRECTORIES true /usr/lib/llvm-*/bin)
            list(SORT folders COMPARE NATURAL ORDER DESCENDING)
            find_program(lld NAMES ld.lld HINTS ${folders} NO_CACHE)
            cmake_path(GET lld PARENT_PATH folder)
            find_program(llvm_strip NAMES llvm-strip HINTS ${folder} NO_CACHE)
            if(lld AND llvm_strip)
                konzola_linked_facts(lld_facts COMPILE -fPIE ${konzola_hardening_options}
                    LINK ${konzola_hardening_link_options} -fuse-ld=lld -B${folder}/)
            endif()
            if("relro-full" IN_LIST lld_facts)
                set(facts ${lld_facts})
                set(linker -fuse-ld=lld -B${folder}/)
                set(strip ${llvm_strip})
                message(STATUS "Linking with ${lld}, which puts the GOT in RELRO, and "
                    "stripping with ${llvm_strip}")
            endif()
        endif()
        set(KONZOLA_LINKED_FACTS "${facts}" CACHE INTERNAL "What the linked program gets")
        set(KONZOLA_LINKER "${linker}" CACHE INTERNAL "How to link for full RELRO")
        set(KONZOLA_STRIP "${strip}" CACHE INTERNAL "The strip for what that linker makes")
    endif()
    list(APPEND konzola_hardening_link_options ${KONZOLA_LINKER})
    if(KONZOLA_STRIP)
        set(CMAKE_STRIP ${KONZOLA_STRIP})
    endif()
    list(APPEND KONZOLA_HARDENING_CLAIMS ${KONZOLA_LINKED_FACTS})

    set(claims ${KONZOLA_HARDENING_CLAIMS})
    if(NOT "relro-full" IN_LIST claims)
        list(PREPEND claims "relro-partial (the GOT stays writable)")
    endif()
    string(REPLACE ";" ", " claims "${claims}")
    message(STATUS "Hardening beyond the common: ${claims}")
endif()
