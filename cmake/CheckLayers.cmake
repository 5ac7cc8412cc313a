cmake_minimum_required(VERSION 3.25)

# cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
# Fails when a file of one layer includes a header of a layer above it. Each folder of SOURCE_DIR
# may include only the folders named on its line below; a folder not listed may include nothing.
set(allowed_platform platform)
set(allowed_core platform core)
set(allowed_account platform core account)
set(allowed_news platform core news)
set(allowed_game platform core account game)
set(allowed_app platform core account news game app)
set(allowed_shell platform core account news game app shell)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers.cmake: set SOURCE_DIR")
endif()

set(faults "")
file(GLOB layers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(layer ${layers})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${layer})
    continue()
  endif()
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.in)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_-]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([A-Za-z0-9_-]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST allowed_${layer})
        file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
        string(APPEND faults "\n  ${where} includes ${target}/, above the ${layer} layer")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that break the layers platform <- core <- account, news, game <- app <- shell:${faults}")
endif()
