# Enlargement and resize tests: one executable, test_zoom.
zox_add_test(test_zoom
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/zoom_bands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zoom_edge_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zoom_kernels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zoom_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zoom_linear_windows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zoom_reference_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zoom_reports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zoom_tiled_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resize_routing_test.cpp
  LIBS zox_zoom zox_test_support)
