# The C++ standard library that the programs are built with, which reads the numbers.
include_guard(GLOBAL)
include(CheckCXXSymbolExists)
include(${CMAKE_CURRENT_LIST_DIR}/ToolchainCache.cmake)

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
