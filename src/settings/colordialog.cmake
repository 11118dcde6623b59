# The colour settings dialog: Qt Widgets, so it lives apart from the store, which the batch
# converter links without a display.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(mottel_colordialog STATIC ${CMAKE_CURRENT_LIST_DIR}/UColorSettings.cpp)
set_target_properties(mottel_colordialog PROPERTIES AUTOMOC ON)
target_include_directories(mottel_colordialog PUBLIC ${PROJECT_SOURCE_DIR}/src)
# The forms' font comes with the About box's library.
target_link_libraries(mottel_colordialog PUBLIC Qt6::Widgets mottel_about mottel_engine mottel_build_options)
