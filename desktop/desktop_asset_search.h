// Where the desktop program finds its pictures: the folder given with
// --assets, or else the first of the working directory, the executable's
// folder and the installed data folder that holds both pictures. Plain code.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr int asset_folder_room = 3;

struct AssetFolders {
  char paths[asset_folder_room][4096];
  const char* roles[asset_folder_room];  // how each was chosen, for the messages
  int count;
};

// The folders to search, in order. `given` is the --assets folder or nullptr;
// `installed` the data folder of an installed game.
void asset_folders(const char* given, const char* installed, AssetFolders& folders);

// The first folder holding both pictures, or nullptr. When none does, the
// game's message names `missing` (the picture found in no folder, or else
// the backdrop) and `messages` gets each folder searched and what it lacks.
const char* find_asset_folder(const AssetFolders& folders, const char*& missing, std::FILE* messages);

// After the loaders refused a picture of `folder`: names the picture (the one
// the game's message `error` begins with) and why it was refused, using
// `loader_reason` when the file itself reads well.
void report_refused_picture(const AssetFolders& folders, const char* folder, const char* error,
                            const char* loader_reason, std::FILE* messages);
