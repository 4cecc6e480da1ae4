/*
 * Keeps the boxes in an open-addressed hash table with linear probing. A lookup walks from the
 * rectangle's home slot to its entry or a free one; on a miss it scans the pixels and stores the
 * box. Entries go only all together, so no gap cuts a probe chain short.
 */
#include "draw/opaque_bounds.h"

#include <cstddef>
#include <cstring>

namespace {

struct Entry {
  const void* surface;  // nullptr: free
  uint32_t version;
  uint8_t key;
  int32_t x, y, width, height;
  OpaqueBox box;
};

constexpr uint32_t entry_room = 512;  // a power of two, kept at most half full
Entry entries[entry_room];
uint32_t entries_used = 0;

bool same_rectangle(const Entry& e, const KeyedRectangle& r) {
  return e.surface == r.surface && e.x == r.x && e.y == r.y && e.width == r.width && e.height == r.height;
}

uint32_t slot_of(const KeyedRectangle& r) {
  const uint32_t h = static_cast<uint32_t>(r.x) * 73856093u ^ static_cast<uint32_t>(r.y) * 19349663u ^
                     static_cast<uint32_t>(r.width) * 83492791u ^ static_cast<uint32_t>(r.height) * 2654435761u;
  return (h ^ h >> 15) & (entry_room - 1);
}

OpaqueBox find_box(const KeyedRectangle& r) {
  // Starts inside out, so the first opaque pixel sets every edge: in an 8 x 8 rectangle a lone one
  // at (3, 2) gives 3, 2, 4, 3.
  OpaqueBox box{r.width, r.height, 0, 0};
  const uint8_t* row = r.pixels + static_cast<std::ptrdiff_t>(r.y) * r.pitch + r.x;
  for (int32_t y = 0; y < r.height; ++y, row += r.pitch) {
    for (int32_t x = 0; x < r.width; ++x) {
      if (row[x] == r.key) continue;
      if (x < box.left) box.left = x;
      if (x + 1 > box.right) box.right = x + 1;
      if (y < box.top) box.top = y;
      box.bottom = y + 1;
    }
  }
  if (box.left >= box.right) box = OpaqueBox{0, 0, 0, 0};
  return box;
}

}  // namespace

OpaqueBox opaque_box(const KeyedRectangle& r) {
  uint32_t slot = slot_of(r);
  for (;; slot = (slot + 1) & (entry_room - 1)) {
    Entry& e = entries[slot];
    if (e.surface == nullptr) break;
    if (!same_rectangle(e, r)) continue;
    if (e.version == r.version && e.key == r.key) return e.box;
    // The source changed since: the boxes found before may all be stale.
    forget_opaque_boxes();
    break;
  }
  // The 257th entry empties the table first: with no free slot left, a probe for a new rectangle
  // would never end.
  if (2 * (entries_used + 1) > entry_room) forget_opaque_boxes();
  // Starts again from the home slot, since after a clear an entry stored further along would not
  // be found.
  slot = slot_of(r);
  while (entries[slot].surface != nullptr) slot = (slot + 1) & (entry_room - 1);
  entries[slot] = Entry{r.surface, r.version, r.key, r.x, r.y, r.width, r.height, find_box(r)};
  ++entries_used;
  return entries[slot].box;
}

void forget_opaque_boxes() {
  std::memset(entries, 0, sizeof entries);
  entries_used = 0;
}
