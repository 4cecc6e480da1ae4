// The files a program reads from places a user controls (settings, the high
// score, sounds) and the folders it makes for its own data. A path there may
// name a FIFO, a device or a huge file: only regular files are read, never
// more than a bound, and opening never waits for a writer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

enum class UserFile : uint8_t { opened, absent, not_regular, too_large, failed };

// Opens a regular file of at most `limit` bytes for reading; on `opened`,
// `fd` and `size` are set and the caller closes `fd`. On `failed`, errno
// says why.
UserFile open_user_file(const char* path, std::size_t limit, int& fd, std::size_t& size);

// Reads such a file whole into `buffer` (of `limit` bytes); a file that grows
// past the bound while it is read counts as too large.
UserFile read_user_file(const char* path, char* buffer, std::size_t limit, std::size_t& size);

// Reads such a file whole into memory of its own (std::malloc'ed, which the
// caller frees; at least one byte). On anything but `opened`, `why` says why.
UserFile load_user_file(const char* path, std::size_t limit, void*& bytes, std::size_t& size, char* why,
                        std::size_t why_size);

// Why the file was not read, for a message: "is not a regular file",
// "is larger than N bytes", or the error's text (errno as left by the call).
void user_file_reason(UserFile outcome, std::size_t limit, int error_number, char* text, std::size_t text_size);

// The bound of a sound effect's file: the longest effect lasts seconds, and
// this holds more than forty at 44.1 kHz, 16-bit mono.
constexpr std::size_t max_sound_file_bytes = 4u << 20;

// The user's data folders (settings, high score, screenshots) are private.
constexpr mode_t private_folder_mode = 0700;

// Makes the folder and every missing one above it with `mode`; false when
// one cannot be made (errno says why) or the path is too long.
bool make_folders(const char* folder, mode_t mode = private_folder_mode);

// Makes every missing folder of a file's path.
bool make_parent_folders(const char* file_path, mode_t mode = private_folder_mode);
