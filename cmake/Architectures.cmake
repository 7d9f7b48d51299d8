# The table of platforms, cmake/architectures.txt, as CMake reads it: through
# platforms.py, its one reader, with the build's Python, which the checks that the
# configuration compiles, and that read the toolchain file again, are given too.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/Python.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES Python3_EXECUTABLE)

# konzola_platforms(<result> <argument>...): what platforms.py prints for <argument>s.
function(konzola_platforms result)
    execute_process(COMMAND ${Python3_EXECUTABLE}
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/platforms.py ${ARGN}
        OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${result} "${output}" PARENT_SCOPE)
endfunction()

# konzola_architecture(<column> <value>)
#
# Finds the row whose <column> holds <value> and sets KONZOLA_ARCHITECTURE_<COLUMN> for
# each column of it; "-" becomes empty, and a list separated by commas a CMake list.
# <column> is one whose values platforms.py finds each in one row only, as preset and
# debian.
function(konzola_architecture column value)
    konzola_platforms(rows --where "${column}=${value}" --json)
    string(JSON last LENGTH "${rows}" 0)
    math(EXPR last "${last} - 1")
    foreach(index RANGE ${last})
        string(JSON name MEMBER "${rows}" 0 ${index})
        string(JSON cell GET "${rows}" 0 ${name})
        if(cell STREQUAL "-")
            set(cell "")
        endif()
        string(REPLACE "," ";" cell "${cell}")
        string(TOUPPER ${name} name)
        set(KONZOLA_ARCHITECTURE_${name} "${cell}" PARENT_SCOPE)
    endforeach()
endfunction()
