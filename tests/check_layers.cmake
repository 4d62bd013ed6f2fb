# Checks that every #include "<folder>/..." in app/ points at the file's own
# layer or one below it. Run as: cmake -DAPP_DIR=<app folder> -P check_layers.cmake
#
# Layers, bottom to top (a file may include its own layer and those below):
#   0 utils   1 config platform   2 storage security   3 text   4 documents
#   5 models  6 services  7 controllers  8 theme widgets  9 screens  10 main.cpp
if(NOT APP_DIR)
  message(FATAL_ERROR "check_layers: pass -DAPP_DIR=<path to app/>")
endif()

set(layer_utils 0)
set(layer_config 1)
set(layer_platform 1)
set(layer_storage 2)
set(layer_security 2)
set(layer_text 3)
set(layer_documents 4)
set(layer_models 5)
set(layer_services 6)
set(layer_controllers 7)
set(layer_theme 8)
set(layer_widgets 8)
set(layer_screens 9)

file(GLOB_RECURSE sources RELATIVE ${APP_DIR}
  ${APP_DIR}/*.h ${APP_DIR}/*.cpp ${APP_DIR}/*.h.in)

set(problems "")
set(count 0)
foreach(source IN LISTS sources)
  if(source MATCHES "^assets/")
    continue()
  endif()
  if(source MATCHES "^([^/]+)/")
    set(folder ${CMAKE_MATCH_1})
    if(NOT DEFINED layer_${folder})
      string(APPEND problems "\n  app/${source}: folder '${folder}' is not in the layer table")
      math(EXPR count "${count} + 1")
      continue()
    endif()
    set(own ${layer_${folder}})
  else()
    # Files at the top of app/ (the entry) may include everything.
    set(folder "(top)")
    set(own 10)
  endif()

  file(STRINGS ${APP_DIR}/${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/")
      set(target ${CMAKE_MATCH_1})
      if(NOT DEFINED layer_${target})
        continue()  # not one of ours (generated or third-party)
      endif()
      if(${layer_${target}} GREATER ${own})
        string(APPEND problems
          "\n  app/${source}:${number}: ${folder} (layer ${own}) includes ${target}/ (layer ${layer_${target}})")
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH sources checked)
if(count GREATER 0)
  message(FATAL_ERROR "check_layers: ${count} include(s) point up the layer table:${problems}")
endif()
message(STATUS "check_layers: ${checked} files, every include points down or across")
