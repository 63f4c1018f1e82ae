#Build helpers shared by every subsystem.

#Flags every library source gets : exact, reproducible floating point on every target.
add_library(zox_options INTERFACE) target_include_directories(zox_options INTERFACE ${PROJECT_SOURCE_DIR} /
                                                              include ${PROJECT_SOURCE_DIR} / src)
    target_compile_options(
        zox_options INTERFACE $<$<COMPILE_LANGUAGE : CXX, C> : -Wall - Wextra - ffp - contract = off>
            $<$<AND : $<COMPILE_LANGUAGE : CXX, C>, $<CXX_COMPILER_ID : GNU>> : -fno - tree - slp -
              vectorize>) if (ZOX_WERROR) target_compile_options(zox_options INTERFACE -
                                                                 Werror) endif() if (CMAKE_SYSTEM_PROCESSOR
                                                                                         MATCHES
                                                                                     "^(i.86|x86)$")
# 32 - bit x86 : SSE arithmetic so results match x86 - 64 bit for bit.
        target_compile_options(zox_options INTERFACE - msse2 - mfpmath = sse) endif()

            set_property(GLOBAL PROPERTY ZOX_SUBSYSTEMS "") set_property(GLOBAL PROPERTY ZOX_EXPORTS "")

#zox_add_subsystem(name SOURCES...[DEPS...][EXPORTS name @argbytes...])
#Makes the static library zox_ < name> that tests link, and registers it and its exports for the DLL.
                function(zox_add_subsystem name) cmake_parse_arguments(ARG
                                                                       ""
                                                                       ""
                                                                       "SOURCES;DEPS;EXPORTS" ${
                                                                           ARGN}) add_library(zox_${
                    name} STATIC ${ARG_SOURCES}) target_link_libraries(zox_${name} PUBLIC zox_options ${
                    ARG_DEPS}) target_compile_definitions(zox_${
                    name} PUBLIC ZOX_BUILDING_LIBRARY) set_property(GLOBAL APPEND PROPERTY ZOX_SUBSYSTEMS zox_${
                    name}) set_property(GLOBAL APPEND PROPERTY ZOX_EXPORTS ${
                    ARG_EXPORTS}) endfunction()

#True on x86 targets, where the SSE2 kernel variants are built.
                    if (CMAKE_SYSTEM_PROCESSOR MATCHES
                        "^(x86_64|AMD64|amd64|i.86|x86)$") set(ZOX_X86
                                                                   ON) else() set(ZOX_X86
                                                                                      OFF) endif()

                        function(zox_add_shared_library) get_property(
                            subsystems GLOBAL PROPERTY
                                ZOX_SUBSYSTEMS) get_property(exports GLOBAL PROPERTY ZOX_EXPORTS)
                            set(def_file ${CMAKE_BINARY_DIR} /
                                zox.def) set(export_list ${CMAKE_BINARY_DIR} / zox_exports.txt)
                                set(def "EXPORTS\n") set(names "") foreach (e IN LISTS exports) string(
                                    REGEX REPLACE
                                    "@.*$"
                                    "" plain "${e}") string(APPEND def "  ${e} == ${plain}\n")
                                    string(APPEND names "${plain}\n") endforeach() file(WRITE $ {
                                      def_file
                                    } "${def}") file(WRITE $ {
                                      export_list
                                    } "${names}") file(WRITE ${CMAKE_BINARY_DIR} /
                                                       zox_export_stub.cpp
                                                       "// generated: the shared library is made of the "
                                                       "subsystem archives\n")
                                        set(sources ${CMAKE_BINARY_DIR} /
                                            zox_export_stub.cpp) if (WIN32) list(APPEND sources ${
                                            def_file}) endif() add_library(zox SHARED ${sources})
#Every archive goes in whole, exactly once(listing them as link libraries would repeat the ones that
#are also dependencies of others, and the repeated whole archives would clash).
                                            set(archives "") foreach (s IN LISTS subsystems) list(
                                                APPEND archives
                                                "$<TARGET_FILE:${s}>") endforeach() add_dependencies(zox ${
                                                subsystems})
                                                target_link_options(zox PRIVATE "LINKER:--whole-archive" $ {
                                                  archives
                                                } "LINKER:--no-whole-archive") find_package(Threads REQUIRED)
                                                    target_link_libraries(zox PRIVATE Threads::Threads) target_include_directories(
                                                        zox PUBLIC ${PROJECT_SOURCE_DIR} /
                                                        include) if (WIN32)
                                                        set_target_properties(zox PROPERTIES PREFIX "")
#No mingw runtime DLLs at run time : static libgcc / libstdc++ / winpthread.
                                                            target_link_options(
                                                                zox PRIVATE - static - static -
                                                                libgcc - static -
                                                                libstdc++) endif() endfunction()

#zox_glob_sources(var[PATTERNS...]) : the.cpp files of the current folder(default pattern *.cpp).
#* _sse2.cpp and * _avx2.cpp are vector variants : built on x86 only; AVX2 files get - mavx2 - mfma off.
                                                                function(zox_glob_sources var) cmake_parse_arguments(
                                                                    ARG
                                                                    ""
                                                                    ""
                                                                    "PATTERNS" ${ARGN}) if (NOT ARG_PATTERNS)
                                                                    set(ARG_PATTERNS "*.cpp") endif() set(
                                                                        globs
                                                                        "") foreach (p IN LISTS ARG_PATTERNS)
                                                                        list(APPEND globs ${
                                                                                 CMAKE_CURRENT_SOURCE_DIR} /
                                                                             ${p}) endforeach()
                                                                            file(GLOB files CONFIGURE_DEPENDS
                                                                                     ${globs})
                                                                                list(
                                                                                    FILTER
                                                                                        files EXCLUDE REGEX
                                                                                    "platform_(posix|win32)"
                                                                                    "\\.cpp$") if (NOT ZOX_X86)
                                                                                    list(FILTER files EXCLUDE
                                                                                             REGEX
                                                                                         "_(sse2|avx2)\\."
                                                                                         "cpp$") endif()
                                                                                        foreach (
                                                                                            f IN LISTS
                                                                                                files) if (f MATCHES
                                                                                                           "_"
                                                                                                           "a"
                                                                                                           "v"
                                                                                                           "x"
                                                                                                           "2"
                                                                                                           "\\.cpp$")
                                                                                            set_source_files_properties(
                                                                                                ${f} PROPERTIES
                                                                                                    COMPILE_OPTIONS
                                                                                                "-mavx2") endif()
                                                                                                endforeach() set(${
                                                                                                    var} ${
                                                                                                    files} PARENT_SCOPE)
                                                                                                    endfunction()
