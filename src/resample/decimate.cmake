# Decimation: zoxDecimate, its drivers and kernels.
zox_add_subsystem(decimate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decimate.cpp ${CMAKE_CURRENT_LIST_DIR}/decimate_kernels.cpp
  DEPS zox_image
  EXPORTS zoxDecimate@28)
