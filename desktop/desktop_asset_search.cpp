/*
 * Builds a short list of candidate folders, picks the first that holds both pictures, and explains
 * failures on `messages`. asset_folders must fill the list before the other two functions use it.
 * The search tests only that the pictures exist; their contents are examined in
 * report_refused_picture, after a loader has turned one down. The folder returned points into the
 * AssetFolders, so that must outlive it.
 */
#include "desktop/desktop_asset_search.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "draw/bitmap_check.h"
#include "draw/palette_file.h"

namespace {

// The order matters: index 0 is the sheet, which file_fault also checks for its palette, and index
// 1 the backdrop.
constexpr const char* picture_names[] = {"GM2.bmp", "cell111.bmp"};

void add_folder(AssetFolders& folders, const char* path, const char* role) {
  if (folders.count == asset_folder_room || path == nullptr || path[0] == '\0') return;
  const int n = std::snprintf(folders.paths[folders.count], sizeof folders.paths[0], "%s", path);
  // A path that was cut would name some other folder, so it is left out of the list.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof folders.paths[0]) return;
  folders.roles[folders.count++] = role;
}

void picture_path(const char* folder, const char* name, char* path, std::size_t size) {
  const std::size_t length = std::strlen(folder);
  std::snprintf(path, size, "%s%s%s", folder, length > 0 && folder[length - 1] == '/' ? "" : "/", name);
}

bool has_picture(const char* folder, const char* name) {
  // Room for the longest stored folder (4095 characters), a slash, the name and the end.
  char path[4200];
  picture_path(folder, name, path, sizeof path);
  return access(path, F_OK) == 0;
}

void list_folders(const AssetFolders& folders, std::FILE* messages) {
  std::fprintf(messages, "grelmont: folders searched:\n");
  for (int i = 0; i < folders.count; ++i) {
    std::fprintf(messages, "  %s (%s): ", folders.paths[i], folders.roles[i]);
    const bool sheet = has_picture(folders.paths[i], picture_names[0]);
    const bool backdrop = has_picture(folders.paths[i], picture_names[1]);
    if (sheet && backdrop) std::fprintf(messages, "both pictures\n");
    else if (!sheet && !backdrop) std::fprintf(messages, "no %s, no %s\n", picture_names[0], picture_names[1]);
    else std::fprintf(messages, "no %s\n", picture_names[sheet ? 1 : 0]);
  }
}

// Why the file itself cannot serve, or nullptr when it reads well: the
// bitmap check's own reason first.
const char* file_fault(const char* path, bool is_sheet) {
  // Opened first only to get the system's reason, such as a missing permission, before the
  // bitmap's format is looked at.
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  BitmapLayout layout;
  if (check_bitmap_file(path, layout) != BitmapCheck::ok && layout.refusal != nullptr) return layout.refusal;
  PaletteEntry entries[256];
  if (is_sheet && read_palette_file(path, entries) != PaletteFileResult::ok)
    return "not an 8-bit bitmap with a full 256-colour table";
  return nullptr;
}

}  // namespace

void asset_folders(const char* given, const char* installed, AssetFolders& folders) {
  folders.count = 0;
  if (given != nullptr) {
    // A given folder is the only one searched, so a mistake in it is reported rather than hidden
    // by pictures found elsewhere.
    add_folder(folders, given, "given with --assets");
    return;
  }
  char here[4096];
  if (getcwd(here, sizeof here) != nullptr) add_folder(folders, here, "working directory");
  char program[4096];
  // readlink writes no terminating NUL, so one byte is kept back for it.
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n > 0) {
    program[n] = '\0';
    char* slash = std::strrchr(program, '/');
    if (slash != nullptr) {
      *slash = '\0';
      // For a program directly under the root, cutting at the slash leaves an empty text, which
      // add_folder would skip.
      add_folder(folders, program[0] != '\0' ? program : "/", "beside the program");
    }
  }
  add_folder(folders, installed, "installed data");
}

const char* find_asset_folder(const AssetFolders& folders, const char*& missing, std::FILE* messages) {
  bool found_anywhere[2] = {false, false};
  for (int i = 0; i < folders.count; ++i) {
    const bool sheet = has_picture(folders.paths[i], picture_names[0]);
    const bool backdrop = has_picture(folders.paths[i], picture_names[1]);
    if (sheet && backdrop) return folders.paths[i];
    found_anywhere[0] = found_anywhere[0] || sheet;
    found_anywhere[1] = found_anywhere[1] || backdrop;
  }
  // When each picture exists but in different folders, both flags are set and the backdrop is
  // named.
  missing = !found_anywhere[0] ? picture_names[0] : picture_names[1];
  std::fprintf(messages, "grelmont: cannot find %s and %s together in one folder\n", picture_names[0],
               picture_names[1]);
  list_folders(folders, messages);
  return nullptr;
}

void report_refused_picture(const AssetFolders& folders, const char* folder, const char* error,
                            const char* loader_reason, std::FILE* messages) {
  for (int i = 0; i < 2; ++i) {
    char path[4200];
    picture_path(folder, picture_names[i], path, sizeof path);
    const std::size_t length = std::strlen(path);
    // The message must begin with this exact path and then a space, so a longer file name that
    // starts the same does not match. Reading error[length] stays within the text, because the
    // comparison has already matched that many characters.
    if (std::strncmp(error, path, length) != 0 || error[length] != ' ') continue;
    const char* fault = file_fault(path, i == 0);
    std::fprintf(messages, "grelmont: cannot load %s: %s\n", path,
                 fault != nullptr ? fault : loader_reason);
  }
  list_folders(folders, messages);
}
