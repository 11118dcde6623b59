# The desktop program's ties to the desktop: the wallpaper, the help page, and installing like a
# Linux program (menu entry, icon, file types). Included from this folder's CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/cmake/Compressed.cmake)

# The program's one application id: the name of its menu entry, its icon and its AppStream
# entry, and the id the window gives the desktop to find them by.
set(MOTTEL_APP_ID jp.ketlow.mottel)

add_library(mottel_desktop STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Wallpaper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Help.cpp
)
target_include_directories(mottel_desktop PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mottel_desktop PUBLIC Qt6::Widgets mottel_build_options)

# The help page lies beside the executable in the build, where the help command looks first.
set(MOTTEL_HELP_SOURCE ${PROJECT_SOURCE_DIR}/data/help/Mottel.html)
set(MOTTEL_HELP_BUILT ${CMAKE_BINARY_DIR}/src/app/Mottel.html)
add_custom_command(OUTPUT ${MOTTEL_HELP_BUILT}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MOTTEL_HELP_SOURCE} ${MOTTEL_HELP_BUILT}
    DEPENDS ${MOTTEL_HELP_SOURCE}
    COMMENT "Copying the help page beside the program")
add_custom_target(mottel_help_page ALL DEPENDS ${MOTTEL_HELP_BUILT})
# Whatever links the desktop library (the program, its tests) gets the page with it.
add_dependencies(mottel_desktop mottel_help_page)

# Installed: the help page with the program's data, where the help command looks next
# (<prefix>/bin/../share/mottel), the menu entry that opens BMP, JPEG and PNG files, the icon,
# the AppStream entry that software centres show, and the manual page.
install(FILES ${MOTTEL_HELP_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/mottel)
install(FILES ${PROJECT_SOURCE_DIR}/data/${MOTTEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/mottel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${MOTTEL_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/mottel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${MOTTEL_APP_ID}.svg)
install(FILES ${PROJECT_SOURCE_DIR}/data/${MOTTEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
mottel_install_manual_page(${PROJECT_SOURCE_DIR}/data/man/mottel.1)
# A real install (not into a staging DESTDIR) refreshes the desktop's file type cache, and an
# icon cache that already exists, so file managers offer the program at once; failures are
# harmless. An icon cache is never created: one that went stale would hide later icons.
install(CODE "set(MOTTEL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
        find_program(MOTTEL_UPDATE_DESKTOP_DATABASE update-desktop-database)
        find_program(MOTTEL_UPDATE_ICON_CACHE gtk-update-icon-cache)
        set(applications "${CMAKE_INSTALL_PREFIX}/${MOTTEL_DATADIR}/applications")
        set(hicolor "${CMAKE_INSTALL_PREFIX}/${MOTTEL_DATADIR}/icons/hicolor")
        if(MOTTEL_UPDATE_DESKTOP_DATABASE)
            execute_process(COMMAND ${MOTTEL_UPDATE_DESKTOP_DATABASE} -q "${applications}"
                            RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
        endif()
        if(MOTTEL_UPDATE_ICON_CACHE AND EXISTS "${hicolor}/icon-theme.cache")
            execute_process(COMMAND ${MOTTEL_UPDATE_ICON_CACHE} -q -t -f "${hicolor}"
                            RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
        endif()
    endif()
]])
