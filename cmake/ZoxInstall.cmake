# Version checks and install rules: headers, the library, the CMake package (zox::zox) and zox.pc.
include(CMakePackageConfigHelpers)

# The header's version macros and the project's version are one number.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/zox.h zox_version_lines REGEX "^#define ZOX_VERSION_(MAJOR|MINOR|PATCH) ")
set(zox_header_version "")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "ZOX_VERSION_${part} ([0-9]+)" _ "${zox_version_lines}")
  list(APPEND zox_header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN zox_header_version "." zox_header_version)
if(NOT zox_header_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/zox.h says version ${zox_header_version}, the project ${PROJECT_VERSION}")
endif()

if(NOT ZOX_INSTALL)
  return()
endif()

set(ZOX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zox CACHE STRING "Where zoxConfig.cmake is installed")
install(TARGETS zox EXPORT zoxTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zox.h ${PROJECT_SOURCE_DIR}/include/zox.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32 AND ZOX_BUILD_SHARED)
  install(FILES ${PROJECT_BINARY_DIR}/zox.def $<TARGET_LINKER_FILE_DIR:zox>/zox.lib
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(EXPORT zoxTargets NAMESPACE zox:: DESTINATION ${ZOX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zoxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zoxConfig.cmake INSTALL_DESTINATION ${ZOX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zoxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zoxConfig.cmake ${PROJECT_BINARY_DIR}/zoxConfigVersion.cmake
        DESTINATION ${ZOX_INSTALL_CMAKEDIR})

# zox.pc finds its prefix from its own place, so the installed tree can be moved (or staged with DESTDIR).
set(ZOX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH zox_pc_to_prefix /root/${ZOX_PKGCONFIG_DIR} /root)
string(REGEX REPLACE "/$" "" zox_pc_to_prefix "${zox_pc_to_prefix}")
if(ZOX_BUILD_SHARED)
  set(ZOX_PC_LIBS_PRIVATE "")
else()
  set(ZOX_PC_LIBS_PRIVATE "-lpthread -lstdc++ -lm")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zox.pc.in ${PROJECT_BINARY_DIR}/zox.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zox.pc DESTINATION ${ZOX_PKGCONFIG_DIR})
