# The test that a platform's row of the table gives the glibc that its programs need:
#
#     cmake -D facts=<facts.cmake> -D floor=<the row's glibc, empty for -> -P GlibcFloor.cmake
#
# notices.py has read the newest GLIBC_ symbol version that the programs need into
# facts.cmake, as KONZOLA_GLIBC (empty where they load no glibc): the oldest glibc that
# they load, which the .deb depends on, and the table and the READMEs name.
include(${facts})
if(NOT KONZOLA_GLIBC STREQUAL floor)
    foreach(glibc IN ITEMS KONZOLA_GLIBC floor)
        if(NOT ${glibc})
            set(${glibc} "- (none)")
        endif()
    endforeach()
    message(FATAL_ERROR "The glibc column of cmake/architectures.txt gives ${floor} for "
        "this platform, and its programs need ${KONZOLA_GLIBC}: correct the column.")
endif()
