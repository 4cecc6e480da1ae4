#include "desktop/desktop_pads.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/user_files.h"
#include "desktop/desktop_settings.h"

namespace {

constexpr int pad_slots = 8;
// The stick counts as pushed past the first bound and as let go below the
// second, so that it does not flicker around one bound.
constexpr int32_t stick_pushed = 16000;
constexpr int32_t stick_released = 8000;

struct Pad {
  SDL_GameController* controller;
  SDL_JoystickID instance;
  int8_t stick;  // -1 left, 0 middle, +1 right
};

Pad pads[pad_slots];
DesktopEvent owed;
bool has_owed = false;
bool pads_started = false;
int open_pads = 0;

// SDL reads the joysticks at every pump of its events, several times a frame,
// and with a joystick plugged in it waits for events by polling every
// millisecond. With no pad open only a pad being plugged in is looked for,
// which sys_update_pads does once a frame; an open pad is read by SDL as
// before, so that no press between two frames is missed.
void read_pads_at_every_pump(bool read) {
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, read ? "1" : "0");
}

int slot_of(SDL_JoystickID instance) {
  for (int i = 0; i < pad_slots; ++i)
    if (pads[i].controller != nullptr && pads[i].instance == instance) return i;
  return -1;
}

DesktopEvent pad_event(DesktopEventKind kind, int slot, int32_t input) {
  return {kind, 0, false, static_cast<uint8_t>(slot), static_cast<uint8_t>(input)};
}

void add_pad(int device_index) {
  SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
  if (slot_of(instance) >= 0) return;
  for (int i = 0; i < pad_slots; ++i) {
    if (pads[i].controller != nullptr) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) {
      std::fprintf(stderr, "grelmont: cannot open the pad '%s': %s\n",
                   SDL_GameControllerNameForIndex(device_index), SDL_GetError());
      return;
    }
    pads[i] = {controller, instance, 0};
    if (open_pads++ == 0) read_pads_at_every_pump(true);
    return;
  }
}

bool remove_pad(SDL_JoystickID instance, DesktopEvent& event) {
  const int slot = slot_of(instance);
  if (slot < 0) return false;
  SDL_GameControllerClose(pads[slot].controller);
  pads[slot] = {nullptr, 0, 0};
  if (--open_pads == 0) read_pads_at_every_pump(false);
  event = pad_event(DesktopEventKind::pad_removed, slot, 0);
  return true;
}

int8_t stick_side(int8_t was, int32_t value) {
  if (value <= -stick_pushed) return -1;
  if (value >= stick_pushed) return 1;
  if (value > -stick_released && value < stick_released) return 0;
  return was;
}

int32_t stick_input(int8_t side) { return side < 0 ? pad_stick_left : pad_stick_right; }

bool stick_moved(int slot, int32_t value, DesktopEvent& event) {
  Pad& pad = pads[slot];
  const int8_t now = stick_side(pad.stick, value);
  if (now == pad.stick) return false;
  const int8_t was = pad.stick;
  pad.stick = now;
  if (was != 0) {
    event = pad_event(DesktopEventKind::pad_up, slot, stick_input(was));
    if (now != 0) {
      owed = pad_event(DesktopEventKind::pad_down, slot, stick_input(now));
      has_owed = true;
    }
    return true;
  }
  event = pad_event(DesktopEventKind::pad_down, slot, stick_input(now));
  return true;
}

// A database of every known pad's mapping is about half a megabyte.
constexpr std::size_t max_mapping_bytes = 4u << 20;

}  // namespace

bool sys_open_pads(const char* mapping_file) {
  read_pads_at_every_pump(false);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "grelmont: pads are not available: %s\n", SDL_GetError());
    return false;
  }
  pads_started = true;
  if (mapping_file != nullptr) {
    // Read as the settings are: a regular file of a bounded size, never a
    // FIFO or a device that SDL would read without end.
    void* text = nullptr;
    std::size_t size = 0;
    char why[256];
    const UserFile outcome = load_user_file(mapping_file, max_mapping_bytes, text, size, why, sizeof why);
    if (outcome == UserFile::opened) {
      if (SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text, static_cast<int>(size)), 1) < 0)
        std::fprintf(stderr, "grelmont: %s: %s\n", mapping_file, SDL_GetError());
      std::free(text);
    } else if (outcome != UserFile::absent) {
      std::fprintf(stderr, "grelmont: cannot read the pad mappings '%s': %s\n", mapping_file, why);
    }
  }
  return true;
}

bool sys_pad_event(const SDL_Event& e, DesktopEvent& event) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      event = pad_event(DesktopEventKind::other, 0, 0);
      add_pad(e.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      if (!remove_pad(e.cdevice.which, event)) event = pad_event(DesktopEventKind::other, 0, 0);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const int slot = slot_of(e.cbutton.which);
      if (slot < 0 || e.cbutton.button >= pad_button_count) {
        event = pad_event(DesktopEventKind::other, 0, 0);
      } else {
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        event = pad_event(down ? DesktopEventKind::pad_down : DesktopEventKind::pad_up, slot,
                          e.cbutton.button);
      }
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const int slot = slot_of(e.caxis.which);
      if (slot < 0 || e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX || !stick_moved(slot, e.caxis.value, event))
        event = pad_event(DesktopEventKind::other, 0, 0);
      return true;
    }
    default: return false;
  }
}

void sys_update_pads() {
  if (pads_started && open_pads == 0) SDL_GameControllerUpdate();
}

bool sys_pending_pad_event(DesktopEvent& event) {
  if (!has_owed) return false;
  has_owed = false;
  event = owed;
  return true;
}

int32_t sys_pad_input_of_name(const char* name) {
  if (SDL_strcasecmp(name, pad_stick_left_name) == 0) return pad_stick_left;
  if (SDL_strcasecmp(name, pad_stick_right_name) == 0) return pad_stick_right;
  const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name);
  return button == SDL_CONTROLLER_BUTTON_INVALID || button >= pad_button_count ? -1 : button;
}

const char* sys_pad_input_name(int32_t input) {
  if (input == pad_stick_left) return pad_stick_left_name;
  if (input == pad_stick_right) return pad_stick_right_name;
  const char* name =
      input >= 0 && input < pad_button_count ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(input)) : nullptr;
  return name != nullptr ? name : "";
}
