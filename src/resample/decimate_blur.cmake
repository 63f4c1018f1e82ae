# Decimate with blur: driver, streaming kernels, and the SSE2 variants of the 8U routines (x86 only).
set(decimate_blur_sources
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels.cpp)
if(ZOX_X86)
  list(APPEND decimate_blur_sources ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels_sse2.cpp)
  # AVX2 column sums, used only where the processor reports AVX2 (checked once at run time). Not on Windows,
  # where mingw-w64 does not keep 32-byte stack alignment for spilled 256-bit values.
  if(NOT WIN32)
    list(APPEND decimate_blur_sources ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels_avx2.cpp)
  endif()
endif()
# Every rounding here follows the caller's floating-point mode: keep the compiler from assuming nearest.
set_source_files_properties(${decimate_blur_sources} PROPERTIES COMPILE_OPTIONS "-frounding-math")
if(ZOX_X86 AND NOT WIN32)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/decimate_blur_kernels_avx2.cpp
                              PROPERTIES COMPILE_OPTIONS "-frounding-math;-mavx2")
endif()
zox_add_subsystem(decimate_blur
  SOURCES ${decimate_blur_sources}
  DEPS zox_image
  EXPORTS zoxDecimateBlur@36)
