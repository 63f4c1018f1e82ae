# Decimate-with-blur tests: checks, edge cases, reference comparisons, tiled paths, SSE2 against scalar.
file(GLOB decimate_blur_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_*_test.cpp)
zox_add_test(test_decimate_blur SOURCES ${decimate_blur_tests} LIBS zox_decimate_blur zox_test_support)
# The reference runs in the caller's rounding modes too: keep the compiler from assuming nearest.
target_compile_options(test_decimate_blur PRIVATE -frounding-math)
