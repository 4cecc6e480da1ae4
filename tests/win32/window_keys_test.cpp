// The window procedure's key handling, through real messages to a window of
// the game's procedure. Each case starts with A, Left and S held and the S
// latch set, sends one message and checks the key state afterwards.
#include <cstdio>

#include "windows/shell.h"
#include "windows/window_proc.h"

namespace {

// Sends one window message per table row to the game's window procedure and compares the shared
// game_world with the row's expected key state. run_case resets the world before each message, so
// rows do not depend on their order. The messages are sent, not posted, and the window belongs to
// this thread, so the procedure has finished when the state is read and no message loop is needed.
// The procedure's return values are checked last, and the exit code is 0 only when nothing failed.
struct KeyCase {
  const char* name;
  UINT message;
  WPARAM wparam;
  bool a, left, s, d;  // held afterwards
  int32_t latch_s, latch_space;
};

// D starts released, so a true in its column shows that the message itself set it. latch_s stays 1
// in every row: deactivation clears the held keys but not a latched press.
constexpr KeyCase cases[] = {
    {"key down sets its entry", WM_KEYDOWN, key_d, true, true, true, true, 1, 0},
    {"key down of Space latches", WM_KEYDOWN, key_space, true, true, true, false, 1, 1},
    {"key up clears its entry", WM_KEYUP, key_a, false, true, true, false, 1, 0},
    {"system key up clears its entry", WM_SYSKEYUP, key_a, false, true, true, false, 1, 0},
    {"system key down sets nothing", WM_SYSKEYDOWN, key_d, true, true, true, false, 1, 0},
    {"deactivating the program clears held keys", WM_ACTIVATEAPP, FALSE, false, false, false,
     false, 1, 0},
    {"activating the program keeps held keys", WM_ACTIVATEAPP, TRUE, true, true, true, false, 1, 0},
    {"deactivating the window clears held keys", WM_ACTIVATE, WA_INACTIVE, false, false, false,
     false, 1, 0},
    {"activating the window keeps held keys", WM_ACTIVATE, WA_ACTIVE, true, true, true, false, 1,
     0},
};

HWND make_window() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "keys_test";
  RegisterClassA(&window_class);
  // The window is created without WS_VISIBLE and is not shown later; the cases need only its
  // procedure.
  return CreateWindowExA(0, "keys_test", "keys", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                         window_class.hInstance, nullptr);
}

bool run_case(HWND window, const KeyCase& c) {
  init_world(game_world);
  // The starting keys go straight into the world, so the case's own message is the only one it
  // tests.
  key_event_down(game_world, key_a);
  key_event_down(game_world, key_left);
  key_event_down(game_world, key_s);
  SendMessageA(window, c.message, c.wparam, 0);
  const World& w = game_world;
  // All four keys and both latches are compared, so a message that changes a key it should leave
  // alone fails too.
  bool ok = held(w, key_a) == c.a && held(w, key_left) == c.left && held(w, key_s) == c.s &&
            held(w, key_d) == c.d && w.latch_s == c.latch_s && w.latch_space == c.latch_space;
  if (!ok) {
    std::printf("FAIL %s: A %d Left %d S %d D %d latch_s %d latch_space %d\n", c.name,
                held(w, key_a), held(w, key_left), held(w, key_s), held(w, key_d), w.latch_s,
                w.latch_space);
  }
  return ok;
}

bool check_results(HWND window) {
  LRESULT key_up = SendMessageA(window, WM_KEYUP, key_a, 0);
  LRESULT cursor = SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
  // Returning 1 for WM_SETCURSOR tells Windows the cursor has been dealt with, and a null
  // GetCursor shows that it is hidden.
  bool ok = key_up == 1 && cursor == 1 && GetCursor() == nullptr;
  if (!ok) std::printf("FAIL results: key up %lld, set cursor %lld\n", key_up, cursor);
  return ok;
}

}  // namespace

int main() {
  HWND window = make_window();
  if (window == nullptr) {
    std::printf("FAIL no window\n");
    return 1;
  }
  int failures = 0;
  for (const KeyCase& c : cases) failures += run_case(window, c) ? 0 : 1;
  failures += check_results(window) ? 0 : 1;
  std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
  return failures == 0 ? 0 : 1;
}
