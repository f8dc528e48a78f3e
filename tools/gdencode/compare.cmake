# Encodes PICTURE into OUTPUT and fails unless it equals COMMITTED.
execute_process(COMMAND ${ENCODER} --name ${NAME} ${PICTURE} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdencode failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not the encoding of ${PICTURE}; run "
    "'build/host/gdencode --name ${NAME} ${PICTURE} ${COMMITTED}' after changing the picture")
endif()
