# The table of platforms, cmake/architectures.txt, as CMake reads it.
include_guard(GLOBAL)
set(KONZOLA_ARCHITECTURES_TABLE ${CMAKE_CURRENT_LIST_DIR}/architectures.txt)
set(KONZOLA_ARCHITECTURE_COLUMNS preset debian rpm archive triple emulator glibc claims
    libraries macros)

# konzola_architecture(<column> <value>)
#
# Finds the row whose <column> holds <value> and sets KONZOLA_ARCHITECTURE_<COLUMN> for
# each column of it; "-" becomes empty. <value> must name exactly one row.
function(konzola_architecture column value)
    list(FIND KONZOLA_ARCHITECTURE_COLUMNS ${column} index)
    file(STRINGS ${KONZOLA_ARCHITECTURES_TABLE} rows REGEX "^[^#]")
    set(found "")
    foreach(row IN LISTS rows)
        string(REGEX REPLACE " +" ";" row "${row}")
        list(GET row ${index} cell)
        if(cell STREQUAL value)
            list(SUBLIST row 0 10 found)  # the last column, the ABI, is for the checks
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "No row of ${KONZOLA_ARCHITECTURES_TABLE} has ${column} "
            "\"${value}\".")
    endif()
    foreach(name cell IN ZIP_LISTS KONZOLA_ARCHITECTURE_COLUMNS found)
        string(TOUPPER ${name} name)
        if(cell STREQUAL "-")
            set(cell "")
        endif()
        string(REPLACE "," ";" cell "${cell}")
        set(KONZOLA_ARCHITECTURE_${name} "${cell}" PARENT_SCOPE)
    endforeach()
endfunction()

# konzola_architecture_probe(<file>)
#
# Writes a source file that names the target's Debian architecture in a string that the
# compiled object carries, "konzola-debian-architecture=<name>", as the compiler's own
# predefined macros tell it: it is compiled as the programs are, with the same compiler,
# launcher, target and flags, and never run. The name is empty for a target that is not
# Linux with glibc on one of the table's processors.
function(konzola_architecture_probe file)
    file(STRINGS ${KONZOLA_ARCHITECTURES_TABLE} rows REGEX "^[^#]")
    set(source "#include <climits> // brings in glibc's <features.h>, which defines __GLIBC__\n")
    string(APPEND source "#if !defined(__linux__) || !defined(__GLIBC__)\n#define A \"\"\n")
    foreach(row IN LISTS rows)
        string(REGEX REPLACE " +" ";" row "${row}")
        list(GET row 1 debian)
        list(GET row 9 macros)
        if(NOT debian STREQUAL "-")
            string(APPEND source "#elif ${macros}\n#define A \"${debian}\"\n")
        endif()
    endforeach()
    string(APPEND source "#else\n#define A \"\"\n#endif\n"
        "extern const char konzola_architecture[];\n"
        "const char konzola_architecture[] = \"konzola-debian-architecture=\" A;\n")
    file(CONFIGURE OUTPUT ${file} CONTENT "${source}" @ONLY)
endfunction()
