# zandrix_layer_wall(target allowed_dir...): the build of target fails when one of its sources
# includes a file of this tree outside the folders it may see, by whatever path (a relative
# "../../global.h" as much as a name found on an include path), and when what it links needs a
# symbol of a layer above it (every object is linked into a program of its own, on its own layers).
set(ZANDRIX_LAYER_CHECK ${CMAKE_CURRENT_LIST_DIR}/layer_check.cmake CACHE INTERNAL "")

function(zandrix_layer_wall target)
  get_target_property(sources ${target} SOURCES)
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

  set(main ${CMAKE_CURRENT_BINARY_DIR}/${target}_link_check.cpp)
  file(WRITE ${main} "int main() { return 0; }\n")
  add_executable(${target}_link_check ${main})
  target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()
