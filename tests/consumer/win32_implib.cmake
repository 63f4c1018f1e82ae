# Links the example against one import library of the staged Win32 install and runs it under Wine.
# -DCC= -DSTAGE= -DIMPLIB=<file in STAGE/lib> -DSOURCE= -DOUT_DIR= -DEMULATOR=
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(COMMAND ${CC} -std=c99 -Wall -Wextra -pedantic -Werror -I${STAGE}/include ${SOURCE}
                        ${STAGE}/lib/${IMPLIB} -static-libgcc -o ${OUT_DIR}/example.exe
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "linking against ${IMPLIB} failed")
endif()
# The program depends on zox.dll alone (the C runtime aside): the DLL a user ships beside it.
file(COPY ${STAGE}/bin/zox.dll DESTINATION ${OUT_DIR})
execute_process(COMMAND ${EMULATOR} ${OUT_DIR}/example.exe RESULT_VARIABLE rc WORKING_DIRECTORY ${OUT_DIR})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example linked against ${IMPLIB} exited with ${rc}")
endif()
