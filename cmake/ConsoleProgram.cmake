# add_console_program(<name> <source> <description>)
#
# Makes a console executable from one source file, with the project's warnings, its
# floating-point mode (cmake/FloatPrecision.cmake), its link mode (hardened when
# KONZOLA_HARDENED is on, as cmake/Hardening.cmake found the toolchain can; always static on Windows,
# where the executable has to run without any runtime DLL beside it) and, on Windows,
# the manifest and version information, which carries the one-line <description>. The
# executable is installed to the binary folder.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/FloatPrecision.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)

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

    if(NOT MSVC)
        # The linker's map, from which packaging/notices.py reads what is linked in.
        target_link_options(${name} PRIVATE
            "LINKER:-Map=$<TARGET_FILE_DIR:${name}>/${name}.map")
    endif()

    if(KONZOLA_SANITIZE)
        target_compile_options(${name} PRIVATE
            -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${name} PRIVATE -fsanitize=address,undefined)
    endif()

    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
