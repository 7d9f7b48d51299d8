# What the toolchain offers, found out once when the project is configured: the checks
# below compile, link and read small programs, and never run them, so that a cross build
# needs no emulator. Each caches its answer under a name that begins with KONZOLA_; the
# answers hold only for the compiler and flags they were found with, and when those
# change, the purge right below clears every such answer, and every check is made again.
# Each check says what it found, in words.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)
include(${CMAKE_CURRENT_LIST_DIR}/Architectures.cmake)
set(CMAKE_REQUIRED_QUIET ON)

get_cmake_property(konzola_cache CACHE_VARIABLES)
list(FILTER konzola_cache INCLUDE REGEX "^CMAKE_(CXX_COMPILER|CXX_FLAGS|EXE_LINKER_FLAGS|SYSROOT)")
set(konzola_toolchain "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
foreach(variable IN LISTS konzola_cache)
    string(APPEND konzola_toolchain "\n${variable}=${${variable}}")
endforeach()
string(SHA256 konzola_toolchain "${konzola_toolchain}")
if(NOT konzola_toolchain STREQUAL KONZOLA_CHECKED_TOOLCHAIN)
    get_cmake_property(konzola_cache CACHE_VARIABLES)
    list(FILTER konzola_cache INCLUDE REGEX "^KONZOLA_")
    foreach(variable IN LISTS konzola_cache)
        get_property(type CACHE ${variable} PROPERTY TYPE)
        if(type STREQUAL "INTERNAL")
            unset(${variable} CACHE)
        endif()
    endforeach()
    set(KONZOLA_CHECKED_TOOLCHAIN "${konzola_toolchain}" CACHE INTERNAL
        "The compiler and flags that the cached checks were made with")
endif()

# konzola_found(<variable> <what>): says in one line whether a check found <what>.
function(konzola_found variable what)
    if(${variable})
        message(STATUS "${what}: yes")
    else()
        message(STATUS "${what}: not available for this target")
    endif()
endfunction()

# Reading a float with >> is only right with Microsoft's C++ library of Visual Studio
# 2022 17.8 (toolset 19.38) or newer. clang-cl uses that library too and reports the
# toolset it takes it from as the version it simulates; its own version says nothing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
    set(konzola_msvc_toolset ${CMAKE_CXX_COMPILER_VERSION})
elseif(CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(konzola_msvc_toolset ${CMAKE_CXX_SIMULATE_VERSION})
endif()
if(konzola_msvc_toolset AND konzola_msvc_toolset VERSION_LESS 19.38)
    message(FATAL_ERROR "The C++ library of MSVC ${konzola_msvc_toolset} is too old: "
        "sumgauge needs the one of 19.38 (Visual Studio 2022 17.8) or newer. The static "
        "runtime of 17.7 misreads floating-point input with a leading zero in the "
        "exponent, such as 1e-07 (microsoft/STL issue 3980, fixed in 17.8), and older "
        "versions misround some very long inputs (microsoft/STL issues 1582 and 3378).")
endif()

# Each standard library reads unusual numbers its own way; the tests expect the way of
# the one the programs are built with, KONZOLA_LIBRARY.
check_cxx_symbol_exists(_LIBCPP_VERSION version KONZOLA_LIBCXX)
check_cxx_symbol_exists(_MSVC_STL_VERSION version KONZOLA_MSVC_STL)
check_cxx_symbol_exists(__GLIBCXX__ version KONZOLA_LIBSTDCXX)
if(KONZOLA_LIBCXX)
    set(KONZOLA_LIBRARY libc++)
elseif(KONZOLA_MSVC_STL)
    set(KONZOLA_LIBRARY msvc)
elseif(KONZOLA_LIBSTDCXX)
    set(KONZOLA_LIBRARY libstdc++)
else()
    message(FATAL_ERROR "The tests know libstdc++, libc++ and Microsoft's library; "
        "${CMAKE_CXX_COMPILER} uses none of them.")
endif()
message(STATUS "C++ standard library: ${KONZOLA_LIBRARY}")

# The Debian architecture of the target, never of the machine that builds: a cross
# compiler's, or a 32-bit system's on a 64-bit kernel. The compiler says it through its
# predefined macros (see konzola_architecture_probe).
if(NOT DEFINED KONZOLA_DEBIAN_ARCHITECTURE)
    set(konzola_probe ${CMAKE_BINARY_DIR}/CMakeFiles/konzola-architecture)
    konzola_architecture_probe(${konzola_probe}/architecture.cpp)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    try_compile(konzola_compiled ${konzola_probe}/build
        SOURCES ${konzola_probe}/architecture.cpp COPY_FILE ${konzola_probe}/probe.a)
    unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
    set(konzola_architecture "")
    if(konzola_compiled)
        file(STRINGS ${konzola_probe}/probe.a konzola_architecture
            REGEX "konzola-debian-architecture=")
        string(REGEX MATCH "konzola-debian-architecture=([a-z0-9]*)" _
            "${konzola_architecture}")
        set(konzola_architecture "${CMAKE_MATCH_1}")
    endif()
    set(KONZOLA_DEBIAN_ARCHITECTURE "${konzola_architecture}" CACHE INTERNAL
        "The Debian architecture of the target, empty for none")
endif()
if(KONZOLA_DEBIAN_ARCHITECTURE)
    message(STATUS "Debian architecture of the target: ${KONZOLA_DEBIAN_ARCHITECTURE}")
endif()

# On x87 (__FLT_EVAL_METHOD__ 2) float arithmetic happens in 80-bit registers, and GCC
# keeps a float variable in such a register even across an assignment: a sum stored into
# a float would still be compared with 64 bits of mantissa. These options make every
# assignment round to single precision.
set(konzola_float_options "")
if(NOT MSVC)
    check_cxx_source_compiles([=[
        #if __FLT_EVAL_METHOD__ != 0
        #error float arithmetic is evaluated in a wider format
        #endif
        int main() { return 0; }]=] KONZOLA_FLOAT_EVALUATED_AS_FLOAT)
    if(NOT KONZOLA_FLOAT_EVALUATED_AS_FLOAT)
        check_cxx_compiler_flag(-fexcess-precision=standard KONZOLA_HAS_EXCESS_PRECISION)
        check_cxx_compiler_flag(-ffloat-store KONZOLA_HAS_FLOAT_STORE)
        if(KONZOLA_HAS_EXCESS_PRECISION)
            set(konzola_float_options -fexcess-precision=standard)
            message(STATUS "float arithmetic is wider than float: rounded to it with "
                "-fexcess-precision=standard")
        elseif(KONZOLA_HAS_FLOAT_STORE)
            set(konzola_float_options -ffloat-store)
            message(STATUS "float arithmetic is wider than float: rounded to it with "
                "-ffloat-store")
        else()
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} evaluates float arithmetic in a "
                "wider format and takes neither -fexcess-precision=standard nor "
                "-ffloat-store, so sumgauge could not add in single precision.")
        endif()
    endif()
endif()

# konzola_linked_facts(<result> COMPILE <options>... LINK <options>...)
#
# Links a small program of the kind of the real ones with these options, never runs
# it, and reads from it with readelf what the options really give:
#   relro-full  every writable section of addresses that the loader fills in (the GOT,
#               the dynamic section, the constructor tables, relocated constants) lies
#               in the RELRO segment, which the loader makes read-only
#   ibt shstk   CET's indirect branch tracking and shadow stack, and
#   bti         arm64's branch target identification, where the executable's GNU
#               property note asks the kernel for them: the linker writes it only when
#               every object linked in has the marking
# The result is empty for options that do not link.
function(konzola_linked_facts result)
    cmake_parse_arguments(PARSE_ARGV 1 probe "" "" "COMPILE;LINK")
    set(folder ${CMAKE_BINARY_DIR}/CMakeFiles/konzola-probe)
    file(WRITE ${folder}/probe.cpp [=[
        #include <iostream>
        int main() { float number = 0.0F; std::cin >> number; std::cout << number; }
        ]=])
    try_compile(linked ${folder}/build SOURCES ${folder}/probe.cpp
        COMPILE_DEFINITIONS ${probe_COMPILE} LINK_OPTIONS ${probe_LINK}
        COPY_FILE ${folder}/probe)
    set(facts "")
    if(linked)
        execute_process(COMMAND ${CMAKE_READELF} --wide --program-headers
            --section-headers --notes ${folder}/probe OUTPUT_VARIABLE elf
            COMMAND_ERROR_IS_FATAL ANY)
        set(hex "0x([0-9a-f]+)")
        if(elf MATCHES "GNU_RELRO +${hex} +${hex} +${hex} +${hex} +${hex}")
            math(EXPR relro_start "0x${CMAKE_MATCH_2}")
            math(EXPR relro_end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_5}")
            set(section " \\.(got|got\\.plt|dynamic|init_array|fini_array|data\\.rel\\.ro) +")
            set(section "${section}[A-Z_]+ +([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+) [0-9a-f]+ +([A-Za-z]*)")
            string(REGEX MATCHALL "${section}" sections "${elf}")
            list(APPEND facts relro-full)
            foreach(line IN LISTS sections)
                string(REGEX MATCH "${section}" _ "${line}")
                math(EXPR start "0x${CMAKE_MATCH_2}")
                math(EXPR end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_3}")
                if(CMAKE_MATCH_4 MATCHES "W" AND (start LESS relro_start OR end GREATER relro_end))
                    list(REMOVE_ITEM facts relro-full)
                endif()
            endforeach()
        endif()
        string(REGEX MATCH "feature: [A-Z0-9_, ]+" features "${elf}")
        foreach(feature IN ITEMS IBT SHSTK BTI)
            if(features MATCHES "[ ,]${feature}(,|$)")
                string(TOLOWER ${feature} feature)
                list(APPEND facts ${feature})
            endif()
        endforeach()
    endif()
    set(${result} ${facts} PARENT_SCOPE)
endfunction()

# A hardened Linux executable is position-independent, with a non-executable stack,
# the stack protector, relocations bound at start-up and a RELRO segment, on every
# architecture. It is built with _FORTIFY_SOURCE=3 too, though neither program calls a
# function that this checks. Beyond that it gets what the toolchain offers, and
# KONZOLA_HARDENING_CLAIMS lists it for the tests to verify:
#   static-pie          static, where the C library has the start file for it; elsewhere
#                       a dynamic PIE that loads only the C library, with libstdc++ and
#                       libgcc linked in
#   relro-full          full RELRO (see konzola_linked_facts); else partial: some
#                       addresses stay writable
#   landing-pads        the program's functions begin with CET's or BTI's landing pad,
#                       which is in force only with the following claims
#   ibt shstk bti       control-flow protection in force, as above
#   pac-ret-own-code    arm64's signed return addresses, in the code compiled from the
#                       programs' own sources only: the libraries linked in are built
#                       without them
#   packed-relocations  DT_RELR, which makes a static PIE's self-relocation cheaper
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
    konzola_found(KONZOLA_HAS_CF_PROTECTION "CET landing pads (-fcf-protection=full)")
    konzola_found(KONZOLA_HAS_BRANCH_PROTECTION
        "branch protection (-mbranch-protection=standard)")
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
    konzola_found(KONZOLA_HAS_STATIC_PIE "static PIE (-static-pie)")
    if(KONZOLA_HAS_STATIC_PIE)
        list(APPEND konzola_hardening_link_options -static-pie)
        list(APPEND KONZOLA_HARDENING_CLAIMS static-pie)

        # A static PIE relocates itself with the start-up code of the glibc linked into
        # it, which applies packed relocations from 2.36 on; some linkers ignore the
        # option with a warning.
        list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
        check_cxx_source_compiles([=[
            #include <cstdlib>
            #if !defined(__GLIBC__) || __GLIBC__ * 1000 + __GLIBC_MINOR__ < 2036
            #error this C library does not apply packed relative relocations
            #endif
            int main() { return 0; }]=] KONZOLA_HAS_PACKED_RELOCATIONS
            FAIL_REGEX "ignored")
        konzola_found(KONZOLA_HAS_PACKED_RELOCATIONS
            "packed relocations (-z pack-relative-relocs)")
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
        konzola_found(KONZOLA_HAS_STATIC_RUNTIME "static C++ runtime (-static-libstdc++)")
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
    # found is tried then, and taken where it gives full RELRO. GNU strip cannot rewrite
    # what lld lays out, so LLVM's strip comes with it.
    if(NOT DEFINED KONZOLA_LINKED_FACTS)
        konzola_linked_facts(facts COMPILE -fPIE ${konzola_hardening_options}
            LINK ${konzola_hardening_link_options})
        set(linker "")
        set(strip "")
        if(NOT "relro-full" IN_LIST facts)
            file(GLOB llds /usr/lib/llvm-*/bin/ld.lld)
            list(SORT llds COMPARE NATURAL ORDER DESCENDING)
            find_program(KONZOLA_LLD ld.lld)
            if(KONZOLA_LLD)
                list(APPEND llds ${KONZOLA_LLD})
            endif()
            foreach(lld IN LISTS llds)
                unset(llvm_strip)
                cmake_path(GET lld PARENT_PATH folder)
                find_program(llvm_strip NAMES llvm-strip HINTS ${folder} NO_CACHE)
                if(NOT llvm_strip)
                    continue()
                endif()
                konzola_linked_facts(lld_facts COMPILE -fPIE ${konzola_hardening_options}
                    LINK ${konzola_hardening_link_options} -fuse-ld=lld -B${folder}/)
                if("relro-full" IN_LIST lld_facts)
                    set(facts ${lld_facts})
                    set(linker -fuse-ld=lld -B${folder}/)
                    set(strip ${llvm_strip})
                    message(STATUS "Linking with ${lld}, which puts the GOT in RELRO, and "
                        "stripping with ${llvm_strip}")
                    break()
                endif()
            endforeach()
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

