// Changing one entry of a settings text in the INI form ("[section]" lines,
// "name = value" lines, comments after # or ;, an inline comment after a blank and ;) and keeping everything else
// byte for byte: the player's comments, own lines, blank lines, order and
// line endings. Plain text in, text out: no files.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes into `out` (room for out_size bytes, a terminating zero included)
// the text `in` (in_size bytes) with `name = value` in [section]:
// - the last line of that name in the section (the one a reader keeps) gets
//   the new value; its indentation, the name as spelled, the spaces around
//   the "=", an inline comment after the value and the line ending stay;
// - a name the section lacks is added after the section's last line that is
//   not blank, with the line ending the text uses;
// - a section the text lacks is added at its end, after a blank line, and so
//   is the section again where an added line would take the indented line
//   after it as a continuation of its value.
// Lines are taken as the reader takes them: after an entry, a line that
// starts with a blank and is not a comment continues that entry's value
// (a "[...]" one too); such lines of the changed entry go with its old value.
// Section and name compare as a reader compares them (exactly, around
// spaces). Returns the length of the new text, or -1 when it does not fit
// or when section, name or value hold a line break or a zero byte, or the
// section a ']' or the name a '='.
int64_t settings_edit_set(const char* in, std::size_t in_size, const char* section, const char* name,
                          const char* value, char* out, std::size_t out_size);

// The value of the last `name` line in [section] (what a reader keeps, an
// inline comment left out) into `out`, cut to fit; false when there is none.
bool settings_edit_get(const char* in, std::size_t in_size, const char* section, const char* name, char* out,
                       std::size_t out_size);
