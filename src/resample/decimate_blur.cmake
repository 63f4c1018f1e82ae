# Decimate with blur: driver, streaming kernels and the 8U vector rows (SSE2; AVX2 column sums).
set(decimate_blur_sources
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels.cpp)
zox_simd_sources(decimate_blur_sources
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels_avx2.cpp)
# Every rounding here follows the caller's floating-point mode: keep the compiler from assuming nearest.
set_property(SOURCE ${decimate_blur_sources} APPEND PROPERTY COMPILE_OPTIONS -frounding-math)
zox_add_subsystem(decimate_blur
  SOURCES ${decimate_blur_sources}
  DEPS zox_image
  EXPORTS zoxDecimateBlur@36)
