// Linked into a test build of the desktop program: plugs in SDL virtual
// joysticks and works their buttons and axes from commands, one a line, read
// from the FIFO named by GRELMONT_PAD_COMMANDS:
//   attach | detach N | press N BUTTON | release N BUTTON | axis N AXIS VALUE
// Pads are numbered from 0 in the order attached; buttons and axes by SDL's
// game-controller numbers. Each command done is written as a line to the
// file named by GRELMONT_PAD_LOG; "attach" is done once the program has
// opened the pad as a game controller, a press, release or axis once SDL has
// queued its event for the program. SDL reads a virtual pad's state when the
// program pumps its events: a press and a release set between two pumps
// would otherwise be no event at all.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int room = 4;

SDL_Joystick* joysticks[room];
SDL_JoystickID instances[room];
int attached = 0;
std::atomic<int> events_of[room];

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }  // button and axis events queued for each pad

int watch_events(void*, SDL_Event* event) {
  SDL_JoystickID which = -1;
  switch (event->type) {
    case SDL_JOYBUTTONDOWN: case SDL_JOYBUTTONUP: which = event->jbutton.which; break;
    case SDL_JOYAXISMOTION: which = event->jaxis.which; break;
    case SDL_CONTROLLERBUTTONDOWN: case SDL_CONTROLLERBUTTONUP: which = event->cbutton.which; break;
    case SDL_CONTROLLERAXISMOTION: which = event->caxis.which; break;
    default: return 1;
  }
  for (int pad = 0; pad < attached; ++pad)
    if (instances[pad] == which) ++events_of[pad];
  return 1;
}

// Waits, up to five seconds, for an event of the pad after `before` of them.
void wait_for_event(int pad, int before) {
  for (int tries = 0; tries < 500 && events_of[pad].load() == before; ++tries) pause_briefly();
}


// The answer to a command, or nullptr when it failed.
const char* attach() {
  if (attached == room) return nullptr;
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "Virtual test pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0 || !SDL_IsGameController(index)) return nullptr;
  joysticks[attached] = SDL_JoystickOpen(index);
  if (joysticks[attached] == nullptr) return nullptr;
  instances[attached] = SDL_JoystickInstanceID(joysticks[attached]);
  for (int tries = 0; SDL_GameControllerFromInstanceID(instances[attached]) == nullptr; ++tries) {
    if (tries == 3000) return nullptr;
    pause_briefly();
  }
  ++attached;
  return "attached";
}

const char* run(const char* line) {
  char verb[16] = "";
  int pad = -1;
  int which = -1;
  int value = 0;
  const int fields = std::sscanf(line, "%15s %d %d %d", verb, &pad, &which, &value);
  if (std::strcmp(verb, "attach") == 0) return attach();
  if (fields < 2 || pad < 0 || pad >= attached) return nullptr;
  if (std::strcmp(verb, "detach") == 0) {
    SDL_JoystickClose(joysticks[pad]);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instances[pad]) return SDL_JoystickDetachVirtual(i) == 0 ? "detached" : nullptr;
    }
    return nullptr;
  }
  if (fields < 3) return nullptr;
  if (std::strcmp(verb, "press") == 0 || std::strcmp(verb, "release") == 0) {
    const Uint8 state = std::strcmp(verb, "press") == 0 ? SDL_PRESSED : SDL_RELEASED;
    const int before = events_of[pad].load();
    if (SDL_JoystickSetVirtualButton(joysticks[pad], which, state) != 0) return nullptr;
    wait_for_event(pad, before);
    return state == SDL_PRESSED ? "press" : "release";
  }
  if (std::strcmp(verb, "axis") == 0 && fields == 4) {
    const int before = events_of[pad].load();
    if (SDL_JoystickSetVirtualAxis(joysticks[pad], which, static_cast<Sint16>(value)) != 0) return nullptr;
    wait_for_event(pad, before);
    return "axis";
  }
  return nullptr;
}

void feed(const char* commands_path, const char* log_path) {
  while (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) pause_briefly();
  SDL_AddEventWatch(watch_events, nullptr);
  std::FILE* commands = std::fopen(commands_path, "r");
  std::FILE* log = std::fopen(log_path, "a");
  if (commands == nullptr || log == nullptr) return;
  std::setvbuf(log, nullptr, _IOLBF, 0);
  char line[128];
  while (std::fgets(line, sizeof line, commands) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    const char* answer = run(line);
    std::fprintf(log, "%s: %s%s%s\n", line, answer != nullptr ? answer : "failed",
                 answer != nullptr ? "" : ": ", answer != nullptr ? "" : SDL_GetError());
  }
  std::fclose(commands);
  std::fclose(log);
}

// Starts the feeder before main, so that the program itself is unchanged.
const bool started = [] {
  const char* commands = std::getenv("GRELMONT_PAD_COMMANDS");
  const char* log = std::getenv("GRELMONT_PAD_LOG");
  if (commands != nullptr && log != nullptr) std::thread(feed, commands, log).detach();
  return true;
}();

}  // namespace
