# Targets of the web build, included at the end of the top-level CMakeLists once the layers exist.

# The command-line binary is not part of the page.
set_target_properties(shiftrace PROPERTIES EXCLUDE_FROM_ALL ON)

set(web_out "${CMAKE_BINARY_DIR}")
set(content "${PROJECT_SOURCE_DIR}/content")

target_sources(shiftrace_app PRIVATE app/web/canvas_painter.cpp)

add_executable(shiftrace_web app/web/web_main.cpp)
target_link_libraries(shiftrace_web PRIVATE shiftrace_app shiftrace_warnings)
# Content sits at the same path in the page's file system as on disk, so SHIFTRACE_CONTENT_DIR holds there.
target_link_options(shiftrace_web PRIVATE
  "--preload-file=${content}@${content}"
  -sALLOW_MEMORY_GROWTH=1 -sTOTAL_STACK=1048576 -sEXIT_RUNTIME=0 -sINVOKE_RUN=0
  -lidbfs.js
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
  "-sEXPORTED_RUNTIME_METHODS=callMain,FS,IDBFS,UTF8ToString,stringToUTF8,lengthBytesUTF8,HEAPU8,HEAPF32,HEAPU32")
# The content (art included, which the canvas draws from there) is packed at link time, so a changed file
# links the page again.
file(GLOB_RECURSE content_files CONFIGURE_DEPENDS "${content}/*")
set_target_properties(shiftrace_web PROPERTIES OUTPUT_NAME shiftrace RUNTIME_OUTPUT_DIRECTORY "${web_out}"
                      LINK_DEPENDS "${CMAKE_CURRENT_LIST_FILE};${content_files}")

# The shell and the font beside the module.
file(GLOB web_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/web/*.html" "${PROJECT_SOURCE_DIR}/web/*.js"
     "${PROJECT_SOURCE_DIR}/web/*.css")
set(roboto /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set(fonts /usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf /usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf
          ${roboto}/Roboto-Regular.ttf ${roboto}/Roboto-Medium.ttf)
set(copied "")
foreach(f ${web_files} ${fonts})
  get_filename_component(n "${f}" NAME)
  if(f IN_LIST fonts)
    set(to "${web_out}/fonts/${n}")
  else()
    set(to "${web_out}/${n}")
  endif()
  add_custom_command(OUTPUT "${to}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${f}" "${to}" DEPENDS "${f}" VERBATIM)
  list(APPEND copied "${to}")
endforeach()
add_custom_target(shiftrace_web_shell ALL DEPENDS ${copied})

# The routine and store tests, compiled by emcc at the page's optimisation level and run under node.
set(gtest_src /usr/src/googletest)
if(EXISTS "${gtest_src}/googletest/src/gtest-all.cc")
  add_library(web_gtest STATIC "${gtest_src}/googletest/src/gtest-all.cc" "${gtest_src}/googlemock/src/gmock-all.cc")
  target_include_directories(web_gtest SYSTEM PUBLIC "${gtest_src}/googletest/include" "${gtest_src}/googlemock/include")
  target_include_directories(web_gtest PRIVATE "${gtest_src}/googletest" "${gtest_src}/googlemock")
  target_compile_definitions(web_gtest PUBLIC GTEST_HAS_PTHREAD=0)

  add_executable(web_engine_tests tests/engine/engine_core_test.cpp tests/web/settings_store_web_test.cpp tests/web/charconv_web_test.cpp
                 "${gtest_src}/googletest/src/gtest_main.cc")
  target_link_libraries(web_engine_tests PRIVATE shiftrace_engine web_gtest shiftrace_warnings)
  target_compile_options(web_engine_tests PRIVATE -include "${PROJECT_SOURCE_DIR}/tests/web/gtest_web.h"
                        )
  target_link_options(web_engine_tests PRIVATE -sALLOW_MEMORY_GROWTH=1 -sTOTAL_STACK=1048576 -sNODERAWFS=1 "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
    "--pre-js=${PROJECT_SOURCE_DIR}/tests/web/local_storage_node.js")
  set_target_properties(web_engine_tests PROPERTIES LINK_DEPENDS "${PROJECT_SOURCE_DIR}/tests/web/local_storage_node.js")
endif()
