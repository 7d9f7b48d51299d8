# add_console_program(<name> <source>)
#
# Makes a console executable from one source file, with the project's warnings, its
# link mode (static on Windows, where the executable has to run without any runtime DLL
# beside it) and, on Windows, the application manifest. The executable is installed to the binary folder.
function(add_console_program name source)
    add_executable(${name} ${source})
    target_compile_features(${name} PRIVATE cxx_std_17)
    set_target_properties(${name} PROPERTIES CXX_EXTENSIONS OFF)

    if(MSVC)
        target_compile_options(${name} PRIVATE /W4 /permissive-)
    else()
        target_compile_options(${name} PRIVATE
            -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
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
    endif()

    if(SANITIZE)
        target_compile_options(${name} PRIVATE
            -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${name} PRIVATE -fsanitize=address,undefined)
    endif()

    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
