# Runs the consumer programs: -DDIR= -DEMULATOR= -DSUFFIX=
foreach(p consumer_c consumer_cpp)
  execute_process(COMMAND ${EMULATOR} ${DIR}/${p}${SUFFIX} RESULT_VARIABLE rc WORKING_DIRECTORY ${DIR})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${p} exited with ${rc}")
  endif()
endforeach()
