// The lasting high score: kept in $XDG_DATA_HOME/grelmont/high-score (or
// $HOME/.local/share/grelmont/high-score) as one decimal number. Plain code
// on POSIX calls: keeping a new score allocates nothing.
#pragma once

#include <cstdint>
#include <cstdio>

// Finds the store's place; false when neither variable gives one (the score
// then lasts only as long as the process).
bool open_high_score_store();

// The kept score, 0 when there is none. A damaged file is reported on
// `messages` and renamed to high-score.damaged, and the score starts from 0.
// A file that cannot be read (or is no regular file: a FIFO, a folder) is
// reported and never replaced.
int32_t load_high_score(std::FILE* messages);

// Writes the score when it is above the one kept: under a lock
// (high-score.lock) that orders the writes of several instances, the file is
// read again and only a higher score replaces it; written to a temporary
// file of the process's own, then renamed over the old one, so that the file
// is never half written. A failure is reported once on `messages`.
void keep_high_score(int32_t score, std::FILE* messages);

// The store's file, "" before open_high_score_store.
const char* high_score_path();
