# Builds the example against the staged install with the flags pkg-config gives, and runs it.
# -DPKG_CONFIG= -DSTAGE= -DLIBDIR= -DCC= -DCFLAGS= -DSOURCE= -DOUT=
set(ENV{PKG_CONFIG_PATH} ${STAGE}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${STAGE}/${LIBDIR}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --modversion zox OUTPUT_VARIABLE version RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT version STREQUAL EXPECTED_VERSION)
  message(FATAL_ERROR "pkg-config --modversion zox: '${version}' (${rc}), expected ${EXPECTED_VERSION}")
endif()
# A static libzox needs its private dependencies (the C++ runtime, threads) on the link line.
set(static "")
if(STATIC)
  set(static --static)
endif()
execute_process(COMMAND ${PKG_CONFIG} ${static} --cflags --libs zox OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs zox failed")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cflags UNIX_COMMAND "${CFLAGS}")
message(STATUS "pkg-config zox: ${flags}")
execute_process(COMMAND ${CC} ${cflags} -std=c99 -Wall -Wextra -pedantic -Werror ${SOURCE} -o ${OUT} ${flags}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling with the pkg-config flags failed")
endif()
# An installed tree outside the loader's paths: the program finds libzox.so.1 through LD_LIBRARY_PATH.
set(ENV{LD_LIBRARY_PATH} ${STAGE}/${LIBDIR})
execute_process(COMMAND ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example built with pkg-config exited with ${rc}")
endif()
