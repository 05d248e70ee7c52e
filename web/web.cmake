# The game for the page: index.js, index.wasm and index.data (the assets needed before the first
# screen) in ZANDRIX_WEB_OUT. scripts/web.sh stages the assets in ZANDRIX_WEB_STAGE first (and
# touches ZANDRIX_WEB_STAGE.stamp when they changed), then writes index.html from web/index.html.
set(ZANDRIX_WEB_OUT ${CMAKE_BINARY_DIR}/page CACHE PATH "Where the page is written")
set(ZANDRIX_WEB_STAGE "" CACHE PATH "Assets preloaded into the page's file system, as laid out there")

add_executable(zandrix ${CMAKE_CURRENT_SOURCE_DIR}/main_web.cpp)
target_link_libraries(zandrix PRIVATE zgame)
set_target_properties(zandrix PROPERTIES OUTPUT_NAME index SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${ZANDRIX_WEB_OUT}
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/web/pre.js;${ZANDRIX_WEB_STAGE}.stamp")
target_link_options(zandrix PRIVATE
  -sFETCH=1 -lidbfs.js -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sMAX_WEBGL_VERSION=2
  -sEXPORTED_FUNCTIONS=_main,_zandrix_back,_zandrix_suspend
  # Called from the JavaScript inside SDL2's browser audio.
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/sdl-audio-funcs.json
  --pre-js ${CMAKE_SOURCE_DIR}/web/pre.js
  "SHELL:--preload-file ${ZANDRIX_WEB_STAGE}@/")
