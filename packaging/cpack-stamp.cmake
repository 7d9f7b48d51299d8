# Run by cpack before it makes each package: an .rpm cannot be normalised once made, as
# its header holds the files' digests, so its staged files all take the time of
# SOURCE_DATE_EPOCH first. Clamping only the newer ones, as rpmbuild can, would keep the
# times of files that a checkout wrote before that moment, and those differ between builds.
if(CPACK_GENERATOR STREQUAL "RPM" AND DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -mindepth 1
        -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
        COMMAND_ERROR_IS_FATAL ANY)
endif()
