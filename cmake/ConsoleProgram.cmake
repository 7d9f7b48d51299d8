# add_console_program(<name> <source> <description>)
#
# Makes a console executable from one source file, with the project's warnings, its
# floating-point mode, its link mode (static and hardened when KONZOLA_HARDENED is on;
# always static on Windows, where the executable has to run without any runtime DLL
# beside it) and, on Windows, the manifest and version information, which carries the
# one-line <description>. The executable is installed to the binary folder.
#
# What the toolchain supports is checked once, here, when this file is included.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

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
        elseif(KONZOLA_HAS_FLOAT_STORE)
            set(konzola_float_options -ffloat-store)
        else()
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} evaluates float arithmetic in a "
                "wider format and takes neither -fexcess-precision=standard nor "
                "-ffloat-store, so sumgauge could not add in single precision.")
        endif()
    endif()
endif()

if(KONZOLA_HARDENED AND NOT WIN32)
    # Landing pads for indirect branches: CET on x86, BTI and return-address signing
    # on arm64. Each compiler takes only its own architecture's option.
    set(konzola_hardening_options -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
        -fstack-protector-strong)
    check_cxx_compiler_flag(-fcf-protection=full KONZOLA_HAS_CF_PROTECTION)
    check_cxx_compiler_flag(-mbranch-protection=standard KONZOLA_HAS_BRANCH_PROTECTION)
    if(KONZOLA_HAS_CF_PROTECTION)
        list(APPEND konzola_hardening_options -fcf-protection=full)
    endif()
    if(KONZOLA_HAS_BRANCH_PROTECTION)
        list(APPEND konzola_hardening_options -mbranch-protection=standard)
    endif()

    # Packed relative relocations (DT_RELR) make a static PIE's self-relocation at
    # start-up several times cheaper, but only a C library that knows them (glibc 2.36
    # or newer) applies them, and some linkers ignore the option with a warning. So it
    # is used only where a static PIE linked with it runs and finds its pointer intact.
    if(NOT DEFINED KONZOLA_PACK_RELATIVE_RELOCS)
        try_run(relr_runs relr_links
            SOURCE_FROM_CONTENT relr.cpp [=[
                static int value = 42;
                static int* volatile pointer = &value;
                int main() { return *pointer == 42 ? 0 : 1; }]=]
            COMPILE_DEFINITIONS -fPIE
            LINK_OPTIONS -static-pie -Wl,-z,pack-relative-relocs
            COMPILE_OUTPUT_VARIABLE relr_link_output)
        if(relr_links AND relr_runs EQUAL 0 AND NOT relr_link_output MATCHES "ignored")
            set(relr ON)
        else()
            set(relr OFF)
        endif()
        set(KONZOLA_PACK_RELATIVE_RELOCS ${relr} CACHE BOOL
            "Link with packed relative relocations (checked at configure time)")
        message(STATUS "Packed relative relocations in a static PIE: ${relr}")
    endif()
    set(konzola_hardening_link_options -static-pie
        -Wl,-z,relro,-z,now,-z,noexecstack -Wl,--gc-sections)
    if(KONZOLA_PACK_RELATIVE_RELOCS)
        list(APPEND konzola_hardening_link_options -Wl,-z,pack-relative-relocs)
    endif()
endif()

function(add_console_program name source description)
    add_executable(${name} ${source})
    target_compile_features(${name} PRIVATE cxx_std_17)
    set_target_properties(${name} PROPERTIES CXX_EXTENSIONS OFF)

    if(MSVC)
        target_compile_options(${name} PRIVATE /W4 /permissive-)
    else()
        set(not_debug "$<NOT:$<CONFIG:Debug>>")
        target_compile_options(${name} PRIVATE
            -Wall -Wextra -Wpedantic -Wconversion -Wshadow ${konzola_float_options}
            # Keeps the build folders out of a release binary, so that any checkout
            # builds the same bytes; a debug build keeps them for the debugger.
            $<${not_debug}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>
            $<${not_debug}:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>)
    endif()

    if(WIN32)
        set(KONZOLA_PROGRAM ${name})
        set(KONZOLA_DESCRIPTION ${description})
        set(KONZOLA_MANIFEST ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/app.manifest)
        set(resources ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
        configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/resources.rc.in ${resources} @ONLY)
        set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${KONZOLA_MANIFEST})
        target_sources(${name} PRIVATE ${resources})
        if(MSVC)
            set_target_properties(${name} PROPERTIES
                MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
            target_link_options(${name} PRIVATE /MANIFEST:NO /Brepro
                /DYNAMICBASE /HIGHENTROPYVA /NXCOMPAT)
        else()
            target_link_options(${name} PRIVATE -static -Wl,--no-insert-timestamp
                -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
        endif()
    elseif(KONZOLA_HARDENED)
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${name} PRIVATE ${konzola_hardening_options})
        target_link_options(${name} PRIVATE ${konzola_hardening_link_options})
    endif()

    if(KONZOLA_SANITIZE)
        target_compile_options(${name} PRIVATE
            -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${name} PRIVATE -fsanitize=address,undefined)
    endif()

    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
