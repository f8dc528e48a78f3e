# Runs the generator on FACE into OUTPUT and fails unless it equals COMMITTED.
execute_process(COMMAND ${GENERATOR} ${FACE} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fontgen failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND diff -u ${COMMITTED} ${OUTPUT})
  message(FATAL_ERROR "${COMMITTED} differs from the generator's output ${OUTPUT}; run "
    "'cmake --build build/host --target fontgen_update' if the generator changed")
endif()
