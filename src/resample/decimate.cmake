# Decimation: zoxDecimate, its drivers, the sample, super-sampling and 1-bit kernels, and their vector rows.
set(decimate_sources
  ${CMAKE_CURRENT_LIST_DIR}/decimate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_sample_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_super_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_bits_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_linear_fixed.cpp)
zox_simd_sources(decimate_sources
  ${CMAKE_CURRENT_LIST_DIR}/decimate_vertical_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_super_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_super_ssse3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_linear_fixed_ssse3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_linear_fixed_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_nearest_ssse3.cpp)
zox_add_subsystem(decimate
  SOURCES ${decimate_sources}
  DEPS zox_image
  EXPORTS zoxDecimate@28)
