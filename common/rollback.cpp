#include "common/rollback.h"

#include <cstring>
#include <type_traits>

// The checksum reads the World's bytes: they must all be field bytes.
static_assert(std::has_unique_object_representations_v<World>, "World has padding");
static_assert((history_frames & (history_frames - 1)) == 0, "history size is a power of two");
static_assert(history_frames - 1 >= 2 * (rollback_limit + max_input_delay + 1), "history too short");

namespace {

constexpr FrameInput no_input{};

uint32_t slot(uint32_t frame) { return frame % history_frames; }

const FrameInput& input_for(const Rollback& r, Side side, uint32_t frame) {
  if (frame >= r.known[side_index(side)]) return no_input;  // predicted: nothing changes
  return r.inputs[side_index(side)][slot(frame)];
}

// What a simulated frame draws: nothing for a rollback that shows no
// picture; otherwise the newest frame's picture and what it is built on.
FramePicture picture_of(const Rollback& r, bool newest) {
  if (!r.shows_pictures) return FramePicture::none;
  return newest ? FramePicture::read : FramePicture::unread;
}

// Simulates r.frame from r.world; the snapshot of its start is kept first,
// unless r.world was just restored from it.
void simulate_frame(Rollback& r, FramePicture picture, bool restored = false) {
  const uint32_t s = slot(r.frame);
  if (!restored) r.snapshots[s] = r.world;
  const FrameInput* hero = &input_for(r, Side::hero, r.frame);
  const FrameInput* invaders = &input_for(r, Side::invaders, r.frame);
  FrameInput taken[2];
  if (r.input_rule != nullptr) {
    r.input_rule(r.world, *hero, *invaders, taken);
    hero = &taken[0];
    invaders = &taken[1];
  }
  for (;;) {
    apply_input(r.world, *hero);
    apply_input(r.world, *invaders);
    if (r.step(r.world, frame_period_ms * r.frame, picture)) break;
    r.world = r.snapshots[s];
    picture = FramePicture::read;
  }
  r.events[s] = frame_events;
  ++r.frame;
}

// Simulates the frames from the first wrong one up to the present again;
// the last of them is the newest when no new frame follows.
void resolve_rollback(Rollback& r, bool last_is_newest) {
  if (r.first_wrong >= r.frame) return;
  const uint32_t present = r.frame;
  const uint32_t frames = present - r.first_wrong;
  r.world = r.snapshots[slot(r.first_wrong)];
  r.frame = r.first_wrong;
  for (bool restored = true; r.frame < present; restored = false)
    simulate_frame(r, picture_of(r, last_is_newest && r.frame + 1 == present), restored);
  r.first_wrong = r.frame;
  ++r.stats.rollbacks;
  r.stats.frames_resimulated += frames;
  if (frames > r.stats.longest_rollback) r.stats.longest_rollback = frames;
}

// Confirms the frames that both sides' real inputs now cover. A frame whose
// outcome a rollback changed since it was handed over as newest goes to the
// hook once more.
void confirm(Rollback& r) {
  uint32_t reach = r.known[0] < r.known[1] ? r.known[0] : r.known[1];
  if (reach > r.frame) reach = r.frame;
  for (; r.confirmed < reach; ++r.confirmed) {
    if (r.hook == nullptr) continue;
    const uint32_t f = r.confirmed;
    const World& after = rollback_state_at(r, f + 1);
    if (r.handed[slot(f)] && r.outcome[slot(f)] == world_checksum(after)) continue;
    r.hook(r.events[slot(f)], after, f, FrameRole::confirmed, r.hook_context);
  }
}

}  // namespace

const char* side_name(Side side) { return side == Side::hero ? "hero" : "invaders"; }

bool key_of_side(Side side, uint8_t key) {
  switch (key) {
    case key_left: case key_right: case key_up: case key_down:
    case key_shift: case key_return: case key_3:
      return side == Side::hero;
    case key_z: case key_c: case key_x: case key_a: case key_space:
    case key_d: case key_s: case key_1: case key_2:
      return side == Side::invaders;
    default:
      return false;
  }
}

bool add_key_event(FrameInput& input, uint8_t key, bool down) {
  if (input.count >= max_frame_events) return false;
  input.events[input.count++] = {key, static_cast<uint8_t>(down ? 1 : 0)};
  return true;
}

bool same_input(const FrameInput& a, const FrameInput& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i)
    if (a.events[i].key != b.events[i].key || a.events[i].down != b.events[i].down) return false;
  return true;
}

void apply_input(World& w, const FrameInput& input) {
  for (int i = 0; i < input.count; ++i) {
    if (input.events[i].down != 0) key_event_down(w, input.events[i].key);
    else key_event_up(w, input.events[i].key);
  }
}

// FNV-1a over 64-bit words and the last bytes, then a final mix.
uint64_t world_checksum(const World& w) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
  uint64_t hash = 14695981039346656037ull;
  std::size_t i = 0;
  for (; i + 8 <= sizeof(World); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 1099511628211ull;
  }
  for (; i < sizeof(World); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  hash ^= hash >> 29;
  hash *= 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 32);
}

void rollback_start(Rollback& r, Side local_side, uint32_t input_delay) {
  std::memset(&r, 0, sizeof r);
  r.local_side = local_side;
  r.shows_pictures = true;
  r.step = step_frame;
  init_world(r.world);
  if (input_delay > max_input_delay) input_delay = max_input_delay;
  for (uint32_t f = 0; f < input_delay; ++f) rollback_add_local(r, no_input);
}

void rollback_add_local(Rollback& r, const FrameInput& input) {
  uint32_t& known = r.known[side_index(r.local_side)];
  r.inputs[side_index(r.local_side)][slot(known)] = input;
  ++known;
}

bool rollback_add_remote(Rollback& r, uint32_t frame, const FrameInput& input) {
  const Side remote = other_side(r.local_side);
  uint32_t& known = r.known[side_index(remote)];
  if (frame < known) return true;
  // The slot must not hold an input or a snapshot still needed.
  if (frame > known || frame >= r.confirmed + history_frames - 1) return false;
  if (input.count > max_frame_events) return false;
  r.inputs[side_index(remote)][slot(frame)] = input;
  ++known;
  if (frame < r.frame && input.count != 0 && frame < r.first_wrong) r.first_wrong = frame;
  return true;
}

bool rollback_can_advance(const Rollback& r) {
  return r.known[side_index(r.local_side)] > r.frame &&
         r.frame < r.known[side_index(other_side(r.local_side))] + rollback_limit &&
         r.frame < r.confirmed + history_frames - max_input_delay - 1;
}

void rollback_settle(Rollback& r) {
  resolve_rollback(r, true);
  confirm(r);
}

void rollback_advance(Rollback& r) {
  resolve_rollback(r, false);
  const uint32_t f = r.frame;
  simulate_frame(r, picture_of(r, true));
  r.first_wrong = r.frame;
  if (r.hook != nullptr) {
    r.outcome[slot(f)] = world_checksum(r.world);
    r.handed[slot(f)] = true;
    r.hook(r.events[slot(f)], r.world, f, FrameRole::newest, r.hook_context);
  }
  confirm(r);
}

void rollback_force(Rollback& r, uint32_t frames) {
  if (frames > r.frame) frames = r.frame;
  if (frames > rollback_limit) frames = rollback_limit;
  const uint32_t from = r.frame - frames;
  if (from < r.first_wrong) r.first_wrong = from;
}

const World& rollback_state_at(const Rollback& r, uint32_t frame) {
  return frame >= r.frame ? r.world : r.snapshots[slot(frame)];
}

const FrameInput& rollback_input_at(const Rollback& r, Side side, uint32_t frame) {
  return input_for(r, side, frame);
}
