# Enlargement and resize tests: one executable, test_zoom.
file(GLOB zoom_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/zoom_*_test.cpp ${CMAKE_CURRENT_LIST_DIR}/resize_*_test.cpp)
zox_add_test(test_zoom SOURCES ${zoom_tests} LIBS zox_zoom zox_test_support)
