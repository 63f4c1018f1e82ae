# Decimate-with-blur tests: checks, results against the reference, tiled paths, the 8U vector rows against
# the scalar one, refused allocations and tiles, odd row steps.
zox_add_test(test_decimate_blur
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_checks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_faults_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_results_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_threads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_tiled_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_unaligned_test.cpp
  LIBS zox_decimate_blur zox_test_support)
# The reference runs in the caller's rounding modes too: keep the compiler from assuming nearest.
target_compile_options(test_decimate_blur PRIVATE -frounding-math)
