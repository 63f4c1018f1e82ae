# Decimate with blur: driver, streaming kernels, and the SSE2 variants of the 8U routines (x86 only).
set(decimate_blur_sources
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels.cpp)
if(ZOX_X86)
  list(APPEND decimate_blur_sources ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels_sse2.cpp)
endif()
# Every rounding here follows the caller's floating-point mode: keep the compiler from assuming nearest.
set_source_files_properties(${decimate_blur_sources} PROPERTIES COMPILE_OPTIONS "-frounding-math")
zox_add_subsystem(decimate_blur
  SOURCES ${decimate_blur_sources}
  DEPS zox_image
  EXPORTS zoxDecimateBlur@36)
