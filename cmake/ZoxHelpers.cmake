# Build helpers shared by every subsystem.

# Flags every library source gets: exact, reproducible floating point on every target.
add_library(zox_options INTERFACE)
target_include_directories(zox_options INTERFACE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_compile_options(zox_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -ffp-contract=off>
  $<$<AND:$<COMPILE_LANGUAGE:CXX,C>,$<CXX_COMPILER_ID:GNU>>:-fno-tree-slp-vectorize>)
if(ZOX_WERROR)
  target_compile_options(zox_options INTERFACE -Werror)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  # 32-bit x86: SSE arithmetic so results match x86-64 bit for bit.
  target_compile_options(zox_options INTERFACE -msse2 -mfpmath=sse)
endif()

set_property(GLOBAL PROPERTY ZOX_SUBSYSTEMS "")
set_property(GLOBAL PROPERTY ZOX_EXPORTS "")

# zox_add_subsystem(name SOURCES ... [DEPS ...] [EXPORTS name@argbytes ...])
# Makes the static library zox_<name> that tests link, and registers it and its exports for the DLL.
function(zox_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;EXPORTS" ${ARGN})
  add_library(zox_${name} STATIC ${ARG_SOURCES})
  target_link_libraries(zox_${name} PUBLIC zox_options ${ARG_DEPS})
  target_compile_definitions(zox_${name} PUBLIC ZOX_BUILDING_LIBRARY)
  set_property(GLOBAL APPEND PROPERTY ZOX_SUBSYSTEMS zox_${name})
  set_property(GLOBAL APPEND PROPERTY ZOX_EXPORTS ${ARG_EXPORTS})
endfunction()

# The one SIMD switch. On x86 the vector kernel files are built (SSE2 is the baseline of both targets, wider
# sets are chosen at run time from the one processor probe in src/frame); ZOX_SIMD=OFF builds the scalar
# kernels alone, as on every other processor.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
  set(ZOX_X86 ON)
else()
  set(ZOX_X86 OFF)
endif()
option(ZOX_SIMD "Build the x86 vector kernels (SSE2, AVX2) beside the scalar ones" ${ZOX_X86})
if(ZOX_SIMD AND NOT ZOX_X86)
  message(FATAL_ERROR "ZOX_SIMD needs an x86 target; this one is ${CMAKE_SYSTEM_PROCESSOR}")
endif()
# Instruction sets this build makes variants for, with the flags their files get (appended to the rest).
set(ZOX_ISA_LIST "")
if(ZOX_SIMD)
  # AVX2 on 32-bit Windows too, where callers promise only 4-byte stack alignment: the i686 toolchain file
  # says -mstackrealign, and the mingw-w64 GCC 12.2 build of zox.dll was checked with objdump: each of the 8
  # functions that keep 256-bit values on the stack starts with `and $0xffffffe0,%esp`, and their 177 ymm
  # stack accesses are all unaligned forms (vmovups/vmovupd/vmovdqu, VEX memory operands), none
  # vmovaps/vmovapd/vmovdqa. The whole Win32 suite passes under Wine with the AVX2 rows dispatched, the
  # test that calls every export with ESP off by 4, 8 and 12 included. The Win32 test win32_dll_code
  # (tests/win32/check_dll_code.py) checks the realignment in every build of the DLL.
  set(ZOX_ISA_LIST sse2 ssse3 sse41 avx2)
endif()
set(ZOX_ISA_FLAGS_sse2 -msse2)
set(ZOX_ISA_FLAGS_ssse3 -mssse3)
set(ZOX_ISA_FLAGS_sse41 -msse4.1)
set(ZOX_ISA_FLAGS_avx2 -mavx2)
set(ZOX_ISA_FLAGS_avx512bw -mavx512f -mavx512bw)
foreach(isa IN LISTS ZOX_ISA_LIST)
  string(TOUPPER ${isa} ISA)
  target_compile_definitions(zox_options INTERFACE ZOX_HAVE_${ISA}=1)
endforeach()
string(REPLACE ";" " " zox_isa_summary "scalar;${ZOX_ISA_LIST}")
message(STATUS "zox kernel variants: ${zox_isa_summary}")

# zox_simd_sources(var FILES...): appends to var the vector files (name_<isa>.cpp) this build makes, each
# with its instruction set's flags; files of sets the build leaves out are not compiled.
function(zox_simd_sources var)
  set(out ${${var}})
  foreach(f IN LISTS ARGN)
    if(NOT f MATCHES "_(sse2|ssse3|sse41|avx2|avx512bw)\\.cpp$")
      message(FATAL_ERROR "zox_simd_sources: ${f} is not named for an instruction set")
    endif()
    set(isa ${CMAKE_MATCH_1})
    if(isa IN_LIST ZOX_ISA_LIST)
      list(APPEND out ${f})
      set_property(SOURCE ${f} APPEND PROPERTY COMPILE_OPTIONS ${ZOX_ISA_FLAGS_${isa}})
    endif()
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# zox_add_shared_library(): the library `zox` (alias zox::zox) made of every subsystem archive: shared by
# default (libzox.so.1 -> libzox.so.1.0.0; zox.dll with libzox.dll.a, zox.def and the MSVC-style zox.lib),
# static with ZOX_BUILD_SHARED=OFF. Its generated files stay in this project's binary dir, so a parent
# project that adds zox with add_subdirectory/FetchContent finds nothing of it in its own tree.
function(zox_add_shared_library)
  get_property(subsystems GLOBAL PROPERTY ZOX_SUBSYSTEMS)
  get_property(exports GLOBAL PROPERTY ZOX_EXPORTS)
  set(def_file ${PROJECT_BINARY_DIR}/zox.def)
  set(export_list ${PROJECT_BINARY_DIR}/zox_exports.txt)
  set(version_script ${PROJECT_BINARY_DIR}/zox.map)
  set(def "EXPORTS\n")
  set(names "")
  set(map "{\n  global:\n")
  foreach(e IN LISTS exports)
    string(REGEX REPLACE "@.*$" "" plain "${e}")
    string(APPEND def "  ${e} == ${plain}\n")
    string(APPEND names "${plain}\n")
    string(APPEND map "    ${plain};\n")
  endforeach()
  # ELF: the public functions and nothing else (the C++ runtime's templates are default-visibility).
  string(APPEND map "  local: *;\n};\n")
  file(CONFIGURE OUTPUT ${version_script} CONTENT "${map}")
  # Written only when the text changes, so a reconfigure does not relink the library.
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${def}")
  file(CONFIGURE OUTPUT ${export_list} CONTENT "${names}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zox_export_stub.cpp
       CONTENT "// generated: the library is made of the subsystem archives\n")
  set(sources ${PROJECT_BINARY_DIR}/zox_export_stub.cpp)
  find_package(Threads REQUIRED)

  if(NOT ZOX_BUILD_SHARED)
    # The static library carries every subsystem's objects itself.
    set(objects "")
    foreach(s IN LISTS subsystems)
      list(APPEND objects "$<TARGET_OBJECTS:${s}>")
    endforeach()
    add_library(zox STATIC ${sources} ${objects})
    target_link_libraries(zox PUBLIC Threads::Threads)
  else()
    if(WIN32)
      list(APPEND sources ${def_file})
    endif()
    add_library(zox SHARED ${sources})
    # Every archive goes in whole, exactly once (listing them as link libraries would repeat the ones that
    # are also dependencies of others, and the repeated whole archives would clash).
    set(archives "")
    foreach(s IN LISTS subsystems)
      list(APPEND archives "$<TARGET_FILE:${s}>")
    endforeach()
    add_dependencies(zox ${subsystems})
    target_link_options(zox PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
    # Relink when an archive changes (add_dependencies alone only orders the builds).
    set_property(TARGET zox APPEND PROPERTY LINK_DEPENDS ${archives})
    target_link_libraries(zox PRIVATE Threads::Threads)
    if(NOT WIN32 AND NOT APPLE)
      target_link_options(zox PRIVATE "LINKER:--version-script=${version_script}")
      set_property(TARGET zox APPEND PROPERTY LINK_DEPENDS ${version_script})
    endif()
    set_target_properties(zox PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    if(WIN32)
      set_target_properties(zox PROPERTIES PREFIX "")
      # No mingw runtime DLLs at run time: static libgcc/libstdc++/winpthread.
      target_link_options(zox PRIVATE -static -static-libgcc -static-libstdc++)
      # The import library for MSVC-style linkers, made from the same .def (decorated stdcall names that
      # import the plain ones), beside libzox.dll.a.
      if(NOT CMAKE_DLLTOOL)
        find_program(CMAKE_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool
                     REQUIRED)
      endif()
      add_custom_command(TARGET zox POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} -d ${def_file} -D $<TARGET_FILE_NAME:zox> -l $<TARGET_LINKER_FILE_DIR:zox>/zox.lib
        COMMENT "Making the MSVC-style import library zox.lib"
        VERBATIM)
    endif()
  endif()
  target_include_directories(zox PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(zox INTERFACE c_std_99)
  set_target_properties(zox PROPERTIES EXPORT_NAME zox)
  add_library(zox::zox ALIAS zox)
endfunction()
