// grelmont.exe: registers the window class, opens the window, sets up the
// display, loads the pictures and runs the game until a way out is taken.
#include "windows/assets.h"
#include "windows/display.h"
#include "windows/shell.h"
#include "windows/window_proc.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  WNDCLASSA window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = "dd";
  if (RegisterClassA(&window_class) == 0) return 0;

  main_window = CreateWindowExA(WS_EX_APPWINDOW, "dd", "Grelmont", WS_POPUPWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, screen_width, screen_height, nullptr, nullptr,
                                instance, nullptr);
  ShowWindow(main_window, show_command);
  UpdateWindow(main_window);

  char error[256];
  if (!init_display(main_window, error, sizeof error)) fatal_exit(error);
  load_assets();
  init_world(game_world);
  frame_loop();
}
