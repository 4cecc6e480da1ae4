# The asset generator's sources and the headers they include, for both build
# recipes: tools/CMakeLists.txt and the host-compiler step of the Windows build.
set(make_assets_sources
  ${CMAKE_CURRENT_LIST_DIR}/make_assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sprites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backdrop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svg_writer.cpp)
set(make_assets_headers
  ${CMAKE_CURRENT_LIST_DIR}/palette.h
  ${CMAKE_CURRENT_LIST_DIR}/raster.h
  ${CMAKE_CURRENT_LIST_DIR}/sprites.h
  ${CMAKE_CURRENT_LIST_DIR}/backdrop.h
  ${CMAKE_CURRENT_LIST_DIR}/bmp_writer.h
  ${CMAKE_CURRENT_LIST_DIR}/svg_writer.h
  ${CMAKE_CURRENT_LIST_DIR}/../game/palette_roles.h
  ${CMAKE_CURRENT_LIST_DIR}/../game/sprite_sheet.h
  ${CMAKE_CURRENT_LIST_DIR}/../game/star_headings.h)
