# The web build (emscripten; see scripts/web). Everything the native build finds as packages comes from
# explicit directories here: header-only nlohmann-json, fmt and CLI11 linked into deps/include, and Box2D
# built for wasm from Debian's source package. Nothing from /usr/include reaches emcc.
set(SHIFTRACE_WEB_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Where scripts/web keeps the web build's libraries")
if(NOT EXISTS "${SHIFTRACE_WEB_DEPS}/box2d/lib/libbox2d.a")
  message(FATAL_ERROR "no Box2D built for the web in ${SHIFTRACE_WEB_DEPS}; build with scripts/web")
endif()

foreach(name nlohmann_json::nlohmann_json fmt::fmt CLI11::CLI11)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${SHIFTRACE_WEB_DEPS}/include")
endforeach()
set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
add_library(box2d::box2d STATIC IMPORTED)
set_target_properties(box2d::box2d PROPERTIES IMPORTED_LOCATION "${SHIFTRACE_WEB_DEPS}/box2d/lib/libbox2d.a"
                      INTERFACE_INCLUDE_DIRECTORIES "${SHIFTRACE_WEB_DEPS}/box2d/include")
# The page runs single-threaded and keeps its settings in the browser's storage.
add_library(Threads::Threads INTERFACE IMPORTED)
add_library(SQLite::SQLite3 INTERFACE IMPORTED)
# The browser's canvas draws in place of cairo, pango and librsvg (app/web/canvas_painter.cpp).
foreach(name PkgConfig::CAIRO PkgConfig::PANGOCAIRO PkgConfig::RSVG)
  add_library(${name} INTERFACE IMPORTED)
endforeach()

# <coroutine> comes from engine/compat; coroutines need tail calls; exceptions are caught (routines, SDK
# tasks), so they are compiled in. -Os keeps clang 14's coroutine-frame elision from miscompiling the
# routine type at -O2/-O3.
include_directories(BEFORE SYSTEM "${PROJECT_SOURCE_DIR}/engine/compat")
add_compile_options(-mtail-call -fexceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fexceptions -mtail-call)
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "" FORCE)

# The page and the routine tests are defined once the layers exist.
macro(shiftrace_web_targets)
  include("${PROJECT_SOURCE_DIR}/cmake/web_targets.cmake")
endmacro()
