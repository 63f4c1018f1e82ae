# Enlargement and resize: zoxZoom (internal) with its row kernels, and the exported zoxResize.
set(zoom_sources
  ${CMAKE_CURRENT_LIST_DIR}/zoom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resize.cpp)
if(ZOX_X86)
  list(APPEND zoom_sources ${CMAKE_CURRENT_LIST_DIR}/zoom_kernels_sse2.cpp)
  # The AVX2 variant runs only where the processor reports AVX2 (checked once at run time). Not on Windows,
  # where mingw-w64 does not keep 32-byte stack alignment for spilled 256-bit values.
  if(NOT WIN32)
    list(APPEND zoom_sources ${CMAKE_CURRENT_LIST_DIR}/zoom_kernels_avx2.cpp)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/zoom_kernels_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
  endif()
endif()
zox_add_subsystem(zoom
  SOURCES ${zoom_sources}
  DEPS zox_decimate zox_image
  EXPORTS zoxResize@28)
