# Enlargement and resize: zoxZoom (internal) with its row kernels, and the exported zoxResize.
set(zoom_sources
  ${CMAKE_CURRENT_LIST_DIR}/zoom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_linear_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resize.cpp)
zox_simd_sources(zoom_sources
  ${CMAKE_CURRENT_LIST_DIR}/zoom_kernels_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_kernels_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_linear_avx2.cpp)
zox_add_subsystem(zoom
  SOURCES ${zoom_sources}
  DEPS zox_decimate zox_image
  EXPORTS zoxResize@28)
