# The Python interpreter that runs the build's scripts and the tests, Python3_EXECUTABLE:
# the first python3 that is 3.10 or newer and has the modules that the target's build
# imports beyond the standard library, looked for in the bin folder of Python3_ROOT_DIR
# (a variable or in the environment, as for CMake's FindPython) and then on the PATH; or
# the one given with -DPython3_EXECUTABLE, which must have them too. Read before
# project() where a toolchain file reads the table of platforms (Architectures.cmake),
# and after it, where the target is known.
set(konzola_python_modules "")
if(WIN32)
    # notices.py reads mingw-w64's copyright file with python3-debian, and
    # tests/test_pe.py reads the executables with python3-pefile.
    list(APPEND konzola_python_modules debian)
    if(BUILD_TESTING)
        list(APPEND konzola_python_modules pefile)
    endif()
endif()

# konzola_python(<result> <candidate>): for find_program, whether <candidate> will do.
function(konzola_python result candidate)
    set(code "import sys\nif sys.version_info < (3, 10): sys.exit(1)\n")
    foreach(module IN LISTS konzola_python_modules)
        string(APPEND code "import ${module}\n")
    endforeach()
    execute_process(COMMAND ${candidate} -c "${code}" RESULT_VARIABLE status
        OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

set(konzola_python_roots ${Python3_ROOT_DIR} $ENV{Python3_ROOT_DIR})
list(TRANSFORM konzola_python_roots APPEND /bin)
find_program(Python3_EXECUTABLE python3 HINTS ${konzola_python_roots}
    VALIDATOR konzola_python DOC "The Python interpreter that runs the build's scripts and the tests")
set(konzola_usable FALSE)
if(Python3_EXECUTABLE)
    set(konzola_usable TRUE)
    konzola_python(konzola_usable ${Python3_EXECUTABLE})  # where it was given
endif()
if(NOT konzola_usable)
    list(TRANSFORM konzola_python_modules PREPEND python3- OUTPUT_VARIABLE konzola_packages)
    string(REPLACE ";" " " konzola_packages "python3 ${konzola_packages}")
    string(REPLACE ";" ", " konzola_modules "the standard library;${konzola_python_modules}")
    message(FATAL_ERROR "This build needs Python 3.10 or newer with ${konzola_modules}, "
        "and Python3_EXECUTABLE is ${Python3_EXECUTABLE}: install ${konzola_packages}, or "
        "configure with -DPython3_EXECUTABLE=/usr/bin/python3 (or another Python that has "
        "them).")
endif()
# The interpreter itself, not a version manager's shim (pyenv's is a shell script that
# looks for it each time): the tests start Python hundreds of times.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE konzola_python_found OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(Python3_EXECUTABLE "${konzola_python_found}" CACHE FILEPATH
    "The Python interpreter that runs the build's scripts and the tests" FORCE)
