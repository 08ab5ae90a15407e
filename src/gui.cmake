# The window program on Qt 6 Widgets: the platform layer, the windows and
# the executable. Included from src/CMakeLists.txt when TESSARY_GUI is on.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)

set(TESSARY_SRC_DIR ${CMAKE_CURRENT_LIST_DIR})

# The thin layer over Qt: application object, error box, form base,
# controls, string grid, settings store. Knows nothing of sessions.
add_library(tessary_platform STATIC
  ${TESSARY_SRC_DIR}/platform/application.cpp
  ${TESSARY_SRC_DIR}/platform/application.h
  ${TESSARY_SRC_DIR}/platform/controls.cpp
  ${TESSARY_SRC_DIR}/platform/controls.h
  ${TESSARY_SRC_DIR}/platform/dialogs.cpp
  ${TESSARY_SRC_DIR}/platform/dialogs.h
  ${TESSARY_SRC_DIR}/platform/edit_controls.cpp
  ${TESSARY_SRC_DIR}/platform/edit_controls.h
  ${TESSARY_SRC_DIR}/platform/error_box.cpp
  ${TESSARY_SRC_DIR}/platform/error_box.h
  ${TESSARY_SRC_DIR}/platform/form.cpp
  ${TESSARY_SRC_DIR}/platform/form.h
  ${TESSARY_SRC_DIR}/platform/memo.cpp
  ${TESSARY_SRC_DIR}/platform/memo.h
  ${TESSARY_SRC_DIR}/platform/settings_store.cpp
  ${TESSARY_SRC_DIR}/platform/settings_store.h
  ${TESSARY_SRC_DIR}/platform/string_grid.cpp
  ${TESSARY_SRC_DIR}/platform/string_grid.h
)
set_target_properties(tessary_platform PROPERTIES AUTOMOC ON)
target_include_directories(tessary_platform PUBLIC ${TESSARY_SRC_DIR}/platform)
target_link_libraries(tessary_platform PUBLIC Qt6::Widgets tessary_core)

# The four windows; the executable and the widget tests link them.
add_library(tessary_windows STATIC
  ${TESSARY_SRC_DIR}/Tessary_ps.cpp
  ${TESSARY_SRC_DIR}/Tessary_ps.h
  ${TESSARY_SRC_DIR}/Tessary_psSetup.cpp
  ${TESSARY_SRC_DIR}/Tessary_psSetup.h
  ${TESSARY_SRC_DIR}/Tessary_ps2.cpp
  ${TESSARY_SRC_DIR}/Tessary_ps2.h
  ${TESSARY_SRC_DIR}/Tessary_ps3.cpp
  ${TESSARY_SRC_DIR}/Tessary_ps3.h
  ${TESSARY_SRC_DIR}/../res/tessary.qrc
)
set_target_properties(tessary_windows PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(tessary_windows PUBLIC ${TESSARY_SRC_DIR})
target_link_libraries(tessary_windows PUBLIC tessary_platform)

add_executable(tessary ${TESSARY_SRC_DIR}/Tessary_pr.cpp)
target_link_libraries(tessary PRIVATE tessary_windows)
install(TARGETS tessary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
