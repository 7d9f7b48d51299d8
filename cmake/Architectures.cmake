# The table of platforms, cmake/architectures.txt, as CMake reads it.
include_guard(GLOBAL)
set(KONZOLA_ARCHITECTURES_TABLE ${CMAKE_CURRENT_LIST_DIR}/architectures.txt)

# konzola_architecture_table(<columns> <rows>)
#
# Sets <columns> to the names of the table's columns, from its first line that is not a
# comment, and <rows> to its other lines.
function(konzola_architecture_table columns rows)
    file(STRINGS ${KONZOLA_ARCHITECTURES_TABLE} lines REGEX "^[^#]")
    list(POP_FRONT lines header)
    string(REGEX REPLACE " +" ";" header "${header}")
    set(${columns} "${header}" PARENT_SCOPE)
    set(${rows} "${lines}" PARENT_SCOPE)
endfunction()

# konzola_architecture_cells(<columns> <line> <prefix>)
#
# Sets <prefix>_<COLUMN> to each value of a line of the table, for each of <columns>;
# the last column is the rest of the line.
macro(konzola_architecture_cells columns line prefix)
    set(konzola_rest "${line}")
    set(konzola_columns ${${columns}})
    list(POP_BACK konzola_columns konzola_last)
    foreach(konzola_column IN LISTS konzola_columns)
        string(REGEX MATCH "^([^ ]+) +(.*)$" konzola_match "${konzola_rest}")
        string(TOUPPER ${konzola_column} konzola_column)
        set(${prefix}_${konzola_column} "${CMAKE_MATCH_1}")
        set(konzola_rest "${CMAKE_MATCH_2}")
    endforeach()
    string(TOUPPER ${konzola_last} konzola_last)
    set(${prefix}_${konzola_last} "${konzola_rest}")
endmacro()

# konzola_architecture(<column> <value>)
#
# Finds the row whose <column> holds <value> and sets KONZOLA_ARCHITECTURE_<COLUMN> for
# each column of it; "-" becomes empty, and a list separated by commas a CMake list.
# <value> must name exactly one row.
function(konzola_architecture column value)
    konzola_architecture_table(columns rows)
    if(NOT column IN_LIST columns)
        message(FATAL_ERROR "${KONZOLA_ARCHITECTURES_TABLE} has no column \"${column}\".")
    endif()
    string(TOUPPER ${column} key)
    set(found "")
    foreach(row IN LISTS rows)
        konzola_architecture_cells(columns "${row}" cell)
        if(cell_${key} STREQUAL value)
            if(found)
                message(FATAL_ERROR "More than one row of ${KONZOLA_ARCHITECTURES_TABLE} "
                    "has ${column} \"${value}\".")
            endif()
            set(found "${row}")
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "No row of ${KONZOLA_ARCHITECTURES_TABLE} has ${column} "
            "\"${value}\".")
    endif()
    konzola_architecture_cells(columns "${found}" cell)
    foreach(name IN LISTS columns)
        string(TOUPPER ${name} name)
        set(cell "${cell_${name}}")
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
    konzola_architecture_table(columns rows)
    set(source "#include <climits> // brings in glibc's <features.h>, which defines __GLIBC__\n")
    string(APPEND source "#if !defined(__linux__) || !defined(__GLIBC__)\n#define A \"\"\n")
    foreach(row IN LISTS rows)
        konzola_architecture_cells(columns "${row}" cell)
        if(NOT cell_DEBIAN STREQUAL "-")
            string(APPEND source "#elif ${cell_MACROS}\n#define A \"${cell_DEBIAN}\"\n")
        endif()
    endforeach()
    string(APPEND source "#else\n#define A \"\"\n#endif\n"
        "extern const char konzola_architecture[];\n"
        "const char konzola_architecture[] = \"konzola-debian-architecture=\" A;\n")
    file(CONFIGURE OUTPUT ${file} CONTENT "${source}" @ONLY)
endfunction()
