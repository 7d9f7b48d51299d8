# Run by cpack before it makes each package: an .rpm cannot be normalised once made, so
# its staged files get their times first (see normalise.py).
if(CPACK_GENERATOR STREQUAL "RPM")
    execute_process(COMMAND ${CPACK_KONZOLA_PYTHON} ${CPACK_KONZOLA_PACKAGING}/normalise.py
        ${CPACK_TEMPORARY_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endif()
