# A program's manual page, made at build time by help2man from what its --help and --version
# print (so the page and the program never disagree), gzipped as Debian installs them. The
# sections --help has no room for (EXIT STATUS, EXAMPLES, FILES, SEE ALSO) come from
# packaging/NAME.h2m, help2man's include file, where there is one.
#
#   ferrox_add_man_page(TARGET NAME "one-line description")
find_program(HELP2MAN help2man REQUIRED)
include(GNUInstallDirs)

function(ferrox_add_man_page target name description)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
    set(include ${PROJECT_SOURCE_DIR}/packaging/${name}.h2m)
    set(include_option "")
    set(include_file "")
    if(EXISTS ${include})
        set(include_option --include ${include})
        set(include_file ${include})
    endif()
    add_custom_command(OUTPUT ${page}.gz
        # help2man dates the page from SOURCE_DATE_EPOCH when it is set, else from today.
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${FERROX_SOURCE_DATE_EPOCH} ${HELP2MAN} --no-info --name ${description} ${include_option} --output ${page} $<TARGET_FILE:${target}>
        COMMAND gzip -9nf ${page}
        DEPENDS ${target} ${include_file}
        COMMENT "Manual page ${name}(1)"
        VERBATIM)
    add_custom_target(${name}-man-page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
