# The desktop program grelmont on SDL2.
# Xlib is optional: with it the renderer can tell an X server without direct
# rendering, where SDL's software renderer is the cheaper choice.
pkg_check_modules(DESKTOP_X11 IMPORTED_TARGET x11)
# Global: the tests that look into the mixer link it themselves.
pkg_check_modules(DESKTOP_MIXER REQUIRED IMPORTED_TARGET GLOBAL SDL2_mixer)
pkg_check_modules(DESKTOP_ENET REQUIRED IMPORTED_TARGET libenet)

# The renderer choice, shared with the bare presentation benchmark.
add_library(grelmont_desktop_renderer STATIC desktop_renderer.cpp)
target_include_directories(grelmont_desktop_renderer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(grelmont_desktop_renderer PUBLIC PkgConfig::SDL_DISPLAY_DEPS)
if(DESKTOP_X11_FOUND)
  target_link_libraries(grelmont_desktop_renderer PRIVATE PkgConfig::DESKTOP_X11)
  target_compile_definitions(grelmont_desktop_renderer PRIVATE GRELMONT_X11)
endif()

# The frame pacing, shared with the bare presentation benchmark.
add_library(grelmont_desktop_pacing STATIC desktop_pacing.cpp)
target_include_directories(grelmont_desktop_pacing PUBLIC ${PROJECT_SOURCE_DIR})

# The program's parts that need no SDL: settings, events, pause, high score,
# the pictures' folder.
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
add_library(grelmont_desktop_plain STATIC
  desktop_settings.cpp
  desktop_input.cpp
  desktop_pause.cpp
  desktop_record.cpp
  desktop_options.cpp
  desktop_high_score.cpp
  desktop_asset_search.cpp
  desktop_present.cpp
  desktop_frame_log.cpp
  desktop_output_file.cpp
)
target_link_libraries(grelmont_desktop_plain PUBLIC grelmont_game grelmont_session grelmont_platform
                      PkgConfig::INIH)

# The version, and the installed game's pictures: the last folder searched.
target_compile_definitions(grelmont_desktop_plain PUBLIC
  GRELMONT_VERSION="${PROJECT_VERSION}"
  GRELMONT_DATA_DIR="${CMAKE_INSTALL_PREFIX}/${GRELMONT_INSTALL_DATA_DIR}")

# Everything of the program but main, so that the tests can link its parts.
add_library(grelmont_desktop STATIC desktop_sys.cpp desktop_pads.cpp desktop_start.cpp
                              desktop_sound.cpp desktop_audio_sys.cpp desktop_signals.cpp
                              desktop_screenshot.cpp)
target_link_libraries(grelmont_desktop PUBLIC grelmont_desktop_plain grelmont_sdl_display
                      grelmont_desktop_renderer grelmont_desktop_pacing grelmont_sound
                      PkgConfig::SDL_IMAGE)
# SDL2_mixer is not linked: the sound loads it when it starts, by its soname.
target_include_directories(grelmont_desktop PRIVATE ${DESKTOP_MIXER_INCLUDE_DIRS})
target_compile_definitions(grelmont_desktop PRIVATE GRELMONT_MIXER_LIBRARY="libSDL2_mixer-2.0.so.0")

# Online sessions: the options, ENet, the session loop.
add_library(grelmont_desktop_session STATIC
  desktop_session_options.cpp
  desktop_net_sys.cpp
  desktop_session.cpp
)
target_link_libraries(grelmont_desktop_session PUBLIC grelmont_desktop grelmont_net grelmont_game
                      grelmont_session grelmont_sdl_display PkgConfig::DESKTOP_ENET)

add_executable(grelmont desktop_main.cpp)
target_link_libraries(grelmont PRIVATE grelmont_desktop_session grelmont_desktop)
