#include "windows/shell.h"

#include <mmsystem.h>

#include <cstdlib>

#include "game/frame_period.h"
#include "windows/display.h"

HWND main_window = nullptr;
World game_world;


// The text is Shift-JIS: shown through the wide-character box, it reads the
// same whatever the system's code page.
void fatal_exit(const char* text) {
  release_display();
  if (text != nullptr) {
    static wchar_t wide[512];
    shift_jis_to_wide(text, wide, 512);
    MessageBoxW(main_window, wide, L"Message", MB_OK);
  }
  std::exit(1);
}

void pump_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (GetMessageA(&message, nullptr, 0, 0) == 0) fatal_exit(nullptr);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The wait is busy: a sleeping wait would be rounded up to the system timer's
// granularity and slow the game down. The elapsed time is taken in unsigned
// arithmetic so that the clock's wrap does no harm.
void frame_loop() {
  for (;;) {
    frame_step(game_world, timeGetTime());
    flip_frame();
    do {
      pump_messages();
    } while (timeGetTime() - game_world.frame_start_ms < frame_period_ms);
  }
}
