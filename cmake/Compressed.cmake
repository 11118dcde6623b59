# Files installed compressed, as Debian installs manual pages and changelogs: gzip -9 without the
# original name and time stamp, so that the same source always gives the same bytes.
include_guard(GLOBAL)
find_program(MOTTEL_GZIP gzip REQUIRED)

# Makes <name>.gz of the source in this folder's build directory as part of every build, and
# sets the variable named by result to its path.
function(mottel_compressed source result)
    get_filename_component(name ${source} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${MOTTEL_GZIP} -9nf ${copy}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER ${name} target)
    add_custom_target(mottel_compressed_${target} ALL DEPENDS ${copy}.gz)
    set(${result} ${copy}.gz PARENT_SCOPE)
endfunction()

# A manual page in the man macros, installed compressed into its section's folder.
function(mottel_install_manual_page source)
    get_filename_component(section ${source} LAST_EXT)
    string(SUBSTRING ${section} 1 -1 section)
    mottel_compressed(${source} compressed)
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
