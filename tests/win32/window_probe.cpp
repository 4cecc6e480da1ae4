// Reports on the game's windows from inside Wine, for the test script.
//
//   window_probe window SECONDS   waits for the window of class "dd" titled
//                                 "Grelmont" and prints its class's fields
//   window_probe message SECONDS  waits for the box titled "Message" and
//                                 prints its text (UTF-8) and its buttons
//
// Exits 0 with the report, or 2 when nothing turned up in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int message_text_id = 0xFFFF;  // the static control holding a box's text

HWND wait_for_window(const char* class_name, const char* title, DWORD seconds) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowA(class_name, title);
    if (window != nullptr && IsWindowVisible(window)) return window;
    if (GetTickCount() - start >= seconds * 1000) return nullptr;
    Sleep(100);
  }
}

void print_utf8(HWND control) {
  wchar_t wide[512];
  char narrow[1024];
  int length = GetWindowTextW(control, wide, 512);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, narrow, sizeof narrow, nullptr, nullptr);
  std::fwrite(narrow, 1, static_cast<std::size_t>(bytes), stdout);
  std::fputc('\n', stdout);
}

void report_game_window(HWND window) {
  std::printf("class dd title Grelmont\n");
  std::printf("class style 0x%lx\n", static_cast<unsigned long>(GetClassLongPtrA(window, GCL_STYLE)));
  LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  // Exclusive full-screen mode takes the border off the window once the display
  // is set up, so only the bits that stay are checked.
  bool popup = (style & (WS_POPUP | WS_SYSMENU)) == (WS_POPUP | WS_SYSMENU) &&
               (style & WS_DLGFRAME) == 0;
  std::printf("popup window without caption %s\n", popup ? "yes" : "no");
  std::printf("extra bytes %d %d\n", static_cast<int>(GetClassLongPtrA(window, GCL_CBCLSEXTRA)),
              static_cast<int>(GetClassLongPtrA(window, GCL_CBWNDEXTRA)));
  std::printf("app window %s\n",
              (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0 ? "yes" : "no");
}

void report_message_box(HWND box) {
  std::printf("text ");
  print_utf8(GetDlgItem(box, message_text_id));
  std::printf("buttons");
  const int ids[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};
  for (int id : ids) {
    HWND button = GetDlgItem(box, id);
    if (button != nullptr && IsWindowVisible(button)) std::printf(" %d", id);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_probe window|message SECONDS\n");
    return 1;
  }
  auto seconds = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  bool game = std::strcmp(argv[1], "window") == 0;
  HWND window = game ? wait_for_window("dd", "Grelmont", seconds)
                     : wait_for_window("#32770", "Message", seconds);
  if (window == nullptr) {
    std::fprintf(stderr, "window_probe: no %s window after %lu s\n", argv[1],
                 static_cast<unsigned long>(seconds));
    return 2;
  }
  if (game) report_game_window(window);
  else report_message_box(window);
  return 0;
}
