# The compiler options that make float arithmetic single precision: set in
# konzola_float_options.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(${CMAKE_CURRENT_LIST_DIR}/ToolchainCache.cmake)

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
