# The desktop program grelmont on SDL2.
pkg_check_modules(DESKTOP_X11 REQUIRED IMPORTED_TARGET x11)

# The renderer choice, shared with the bare presentation benchmark.
add_library(grelmont_desktop_renderer STATIC desktop_renderer.cpp)
target_include_directories(grelmont_desktop_renderer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(grelmont_desktop_renderer PUBLIC PkgConfig::SDL_DISPLAY_DEPS PkgConfig::DESKTOP_X11)

# Everything of the program but main, so that the tests can link its parts.
add_library(grelmont_desktop STATIC
  desktop_keys.cpp
  desktop_input.cpp
  desktop_record.cpp
  desktop_options.cpp
  desktop_present.cpp
  desktop_frame_log.cpp
  desktop_sys.cpp
)
target_link_libraries(grelmont_desktop PUBLIC grelmont_game grelmont_sdl_display grelmont_desktop_renderer)

add_executable(grelmont desktop_main.cpp)
# The runner's trace writer gives --dump-final the runner's own trace line.
target_link_libraries(grelmont PRIVATE grelmont_desktop grelmont_replay_core)
