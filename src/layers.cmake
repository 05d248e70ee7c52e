# zandrix_layer_wall(target allowed_dir...): the build of target fails when one of its sources
# includes a file of this tree outside the folders it may see, by whatever path (a relative
# "../../global.h" as much as a name found on an include path), and when what it links needs a
# symbol of a layer above it (every object of a library is linked into a program of its own, on
# its own layers; a program's own link is that check already).
set(ZANDRIX_LAYER_CHECK ${CMAKE_CURRENT_LIST_DIR}/layer_check.cmake CACHE INTERNAL "")

function(zandrix_layer_wall target)
  get_target_property(listed ${target} SOURCES)
  get_target_property(sourceDir ${target} SOURCE_DIR)
  set(sources)
  foreach(source IN LISTS listed)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${sourceDir})
    list(APPEND sources ${source})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.wall)
  set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  string(JOIN "|" allowed ${ARGN})
  string(JOIN "|" sourceList ${sources})
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${target} -DCOMPILER=${CMAKE_CXX_COMPILER}
      "-DINCLUDES=$<JOIN:${includes},|>" "-DSOURCES=${sourceList}" "-DALLOWED=${allowed}"
      -DROOT=${CMAKE_SOURCE_DIR} -DSKIP=${CMAKE_BINARY_DIR} -DSTAMP=${stamp} -DDEPFILE=${stamp}.d
      -P ${ZANDRIX_LAYER_CHECK}
    DEPENDS ${sources} ${ZANDRIX_LAYER_CHECK}
    DEPFILE ${stamp}.d
    COMMENT "Checking that ${target} includes nothing above its layer"
    VERBATIM)
  set_property(TARGET ${target} PROPERTY ZANDRIX_LAYER_SEES "${allowed}")
  add_custom_target(${target}_wall DEPENDS ${stamp})
  add_dependencies(${target} ${target}_wall)

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    return()
  endif()
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${target}_link_check.cpp)
  file(WRITE ${main} "int main() { return 0; }\n")
  add_executable(${target}_link_check ${main})
  target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()

# zandrix_layer_wall_case(layer file expected): a test that checks one file as if it were a source
# of layer; it passes when the check's output matches expected, or, with expected empty, when the
# file passes the wall.
function(zandrix_layer_wall_case layer file expected)
  get_filename_component(case ${file} NAME_WE)
  add_test(NAME layers.${layer}.${case} COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DCOMPILER=${CMAKE_CXX_COMPILER}
    "-DINCLUDES=$<JOIN:$<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>,|>"
    "-DALLOWED=$<TARGET_PROPERTY:${layer},ZANDRIX_LAYER_SEES>" -DROOT=${CMAKE_SOURCE_DIR}
    -DSOURCES=${file} -P ${ZANDRIX_LAYER_CHECK})
  if(expected)
    set_tests_properties(layers.${layer}.${case} PROPERTIES PASS_REGULAR_EXPRESSION "${expected}")
  endif()
endfunction()
