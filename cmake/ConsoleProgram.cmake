# add_console_program(<name> <source>)
#
# Makes a console executable from one source file, with the project's warnings, its
# link mode (static and hardened when HARDENED is on; always static on Windows, where
# the executable has to run without any runtime DLL beside it) and, on Windows, the
# application manifest. The executable is installed to the binary folder.
function(add_console_program name source)
    add_executable(${name} ${source})
    target_compile_features(${name} PRIVATE cxx_std_17)
    set_target_properties(${name} PROPERTIES CXX_EXTENSIONS OFF)

    if(MSVC)
        target_compile_options(${name} PRIVATE /W4 /permissive-)
    else()
        target_compile_options(${name} PRIVATE
            -Wall -Wextra -Wpedantic -Wconversion -Wshadow
            # Keeps the build folders out of the binary, so that any checkout builds
            # the same bytes.
            -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
            -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
    endif()

    if(WIN32)
        target_sources(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/manifest.rc)
        if(MSVC)
            set_target_properties(${name} PROPERTIES
                MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
            target_link_options(${name} PRIVATE /MANIFEST:NO /Brepro)
        else()
            target_link_options(${name} PRIVATE -static -Wl,--no-insert-timestamp)
        endif()
    elseif(HARDENED)
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${name} PRIVATE
            -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
            -fstack-protector-strong -fcf-protection=full)
        # Start-up cost of a static PIE: packed relative relocations (DT_RELR) make its
        # self-relocation several times cheaper, and dropping the unused sections of
        # the static libraries leaves fewer pages to map and relocate.
        target_link_options(${name} PRIVATE
            -static-pie -Wl,-z,relro,-z,now,-z,noexecstack,-z,pack-relative-relocs
            -Wl,--gc-sections)
    endif()

    if(SANITIZE)
        target_compile_options(${name} PRIVATE
            -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${name} PRIVATE -fsanitize=address,undefined)
    endif()

    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
