# Decimation tests: checks, edge cases, reference comparisons, tiled paths, kernels and their vector rows,
# refused allocations and tiles, odd row steps.
zox_add_test(test_decimate
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/decimate_checks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_edge_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_faults_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_kernels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_linear_fixed_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_nearest_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_reference_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_super_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_threads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_tiled_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_unaligned_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decimate_vertical_test.cpp
  LIBS zox_decimate zox_decimate_blur zox_test_support)
