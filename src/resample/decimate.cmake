# Decimation: zoxDecimate, its drivers and kernels, and the SSE2 variants of the two-axis vertical step (x86 only).
set(decimate_sources ${CMAKE_CURRENT_LIST_DIR}/decimate.cpp ${CMAKE_CURRENT_LIST_DIR}/decimate_kernels.cpp)
if(ZOX_X86)
  list(APPEND decimate_sources ${CMAKE_CURRENT_LIST_DIR}/decimate_kernels_sse2.cpp)
endif()
zox_add_subsystem(decimate
  SOURCES ${decimate_sources}
  DEPS zox_image
  EXPORTS zoxDecimate@28)
