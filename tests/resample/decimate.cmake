# Decimation tests: checks, edge cases, reference comparisons, tiled paths and kernels.
file(GLOB decimate_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/decimate_*_test.cpp)
list(FILTER decimate_tests EXCLUDE REGEX "decimate_blur_")
zox_add_test(test_decimate SOURCES ${decimate_tests} LIBS zox_decimate zox_test_support)
