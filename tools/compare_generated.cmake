# Runs the generator's command given after "--", which writes OUTPUT, and fails unless OUTPUT
# equals COMMITTED; UPDATE is the command that writes COMMITTED again.
#   cmake -DOUTPUT=... -DCOMMITTED=... -DUPDATE=... -P compare_generated.cmake -- COMMAND...
set(command)
set(after_dashes OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_dashes ON)
  endif()
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${command} failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND diff -u ${COMMITTED} ${OUTPUT})
  message(FATAL_ERROR "${COMMITTED} differs from what its generator makes now, ${OUTPUT}; "
    "run '${UPDATE}' if that change is meant")
endif()
