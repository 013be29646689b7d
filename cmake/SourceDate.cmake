# The one time a build stamps on what it makes (the package's files and headers, the manual
# pages' dates), so that the same sources give the same package whenever and wherever they are
# built: the caller's SOURCE_DATE_EPOCH, as Debian's tools set it; else the time of the commit
# being built; else the date of the newest entry in packaging/changelog (a tree without git).
# Read when CMake configures; a new commit configures again.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(FERROX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(FERROX_SOURCE_DATE_EPOCH "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE FERROX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        # Written whenever HEAD moves: a commit or a checkout.
        if(git_dir AND EXISTS "${git_dir}/logs/HEAD")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
        endif()
    endif()
    if(FERROX_SOURCE_DATE_EPOCH STREQUAL "")
        execute_process(COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/packaging/changelog -STimestamp
                        OUTPUT_VARIABLE FERROX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
endif()
if(NOT FERROX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970 (as `date +%s` prints), not "
                        "'${FERROX_SOURCE_DATE_EPOCH}'; outside git, dpkg-parsechangelog (dpkg-dev) reads it from packaging/changelog")
endif()
