# GoogleTest from the Debian source package, built with the project's own toolchain and flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# GoogleTest's main, made to wait on Windows until every thread of the program has started before it ends.
add_library(zox_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/main/test_main.cpp)
target_link_libraries(zox_test_main PUBLIC GTest::gtest)

# zox_add_test(name SOURCES ... LIBS ...): one GoogleTest executable, registered with CTest.
function(zox_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zox_test_main)
  target_compile_options(${name} PRIVATE -ffp-contract=off)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
    target_compile_options(${name} PRIVATE -msse2 -mfpmath=sse)
  endif()
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
endfunction()
