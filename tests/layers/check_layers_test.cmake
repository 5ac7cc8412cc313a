cmake_minimum_required(VERSION 3.25)

# The layering check passes a tree that keeps the layers and fails, naming every offending
# include, on one that does not.
function(check tree out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURES}/${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

check(allowed result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that keeps the layers was refused:\n${output}")
endif()

check(forbidden result output)
if(result EQUAL 0)
  message(FATAL_ERROR "a tree that breaks the layers passed")
endif()
foreach(expected "platform/a.h includes core/" "core/c.h includes game/")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the refusal does not name \"${expected}\":\n${output}")
  endif()
endforeach()
string(FIND "${output}" "platform/b.h" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the refusal names an include that keeps the layers:\n${output}")
endif()
