cmake_minimum_required(VERSION 3.25)

# The layering check passes a tree that keeps the layers and fails, naming every offending
# include, on one that does not.
function(check tree out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

check(${FIXTURES}/allowed result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that keeps the layers was refused:\n${output}")
endif()

check(${FIXTURES}/forbidden result output)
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

# Each include form, added as one file to the tree fixtures/forms: the header the check must
# refuse it for, or "-" where it must pass. "\t" stands for a tab.
set(forms
  [=[core/x.cpp      | #include "game/manifest.h"               | game/manifest.h]=]
  [=[core/x.cpp      | #include <game/manifest.h>               | game/manifest.h]=]
  [=[core/x.cpp      | #include <game/missing.h>                | game/missing.h]=]
  [=[core/x.cpp      | #include "../game/manifest.h"            | game/manifest.h]=]
  [=[core/x.cpp      | #include "./../game/manifest.h"          | game/manifest.h]=]
  [=[core/x.cpp      | #include <core/../game/manifest.h>       | game/manifest.h]=]
  [=[core/x.cpp      | #  include <game/manifest.h>             | game/manifest.h]=]
  [=[core/x.cpp      |   #include"game/manifest.h"              | game/manifest.h]=]
  [=[core/x.cpp      | #\tinclude\t<game/manifest.h>            | game/manifest.h]=]
  [=[core/x.cpp      | #include <game/manifest.h>  // the title | game/manifest.h]=]
  [=[core/http/y.cpp | #include "../../game/manifest.h"         | game/manifest.h]=]
  [=[platform/x.h    | #include "../core/answer.h"              | core/answer.h]=]
  [=[game/x.cpp      | #include <news/feed.h>                   | news/feed.h]=]
  [=[core/x.cpp      | #include <vector>                         | -]=]
  [=[core/x.cpp      | #include <nlohmann/json.hpp>              | -]=]
  [=[core/x.cpp      | #include "nlohmann/json.hpp"              | -]=]
  [=[core/x.cpp      | #include "answer.h"                       | -]=]
  [=[core/x.cpp      | #include "game/e.h"                       | -]=]
  [=[core/x.cpp      | #include <platform/a.h>                   | -]=]
  [=[core/x.cpp      | #include "../platform/a.h"                | -]=]
  [=[core/http/y.cpp | #include "../answer.h"                    | -]=]
  [=[core/x.cpp      | // #include <game/manifest.h>             | -]=]
  [=[game/x.cpp      | #include <account/session.h>              | -]=]
)
foreach(form ${forms})
  if(NOT form MATCHES "^([^ |]+) *\\| (.*[^ ]) *\\| ([^ |]+)$")
    message(FATAL_ERROR "unreadable form: ${form}")
  endif()
  set(file ${CMAKE_MATCH_1})
  string(REPLACE "\\t" "\t" line "${CMAKE_MATCH_2}")
  set(refused ${CMAKE_MATCH_3})
  file(REMOVE_RECURSE ${SCRATCH})
  file(COPY ${FIXTURES}/forms/ DESTINATION ${SCRATCH})
  file(WRITE ${SCRATCH}/${file} "${line}\n")
  check(${SCRATCH} result output)
  if(refused STREQUAL "-" AND NOT result EQUAL 0)
    message(FATAL_ERROR "${file} with '${line}' was refused:\n${output}")
  elseif(NOT refused STREQUAL "-")
    string(FIND "${output}" "${file} includes ${refused}," at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "${file} with '${line}' was not refused for ${refused}:\n${output}")
    endif()
  endif()
endforeach()
