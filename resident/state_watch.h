/// A watch (inotify) on the state folder and the folder that holds it, so that a reader that asks
/// on every key whether the stored state changed looks at the state file only when it may have.
#pragma once

#pragma GCC visibility push(hidden)

// Sets the watches on the state folder at `folderPath` and on its parent, anew (the folder may
// have been removed and made again since); false when they cannot be set, and then
// stateUnchanged() answers false until they are.
bool watchStateFolder(const char* folderPath);
// True when nothing under the watched folder, nor the folder itself, has changed since the last
// watchStateFolder for the same path: no event is waiting. False on any event, on a queue that
// overflowed, or when another folder is asked for (XDG_RUNTIME_DIR changed).
bool stateUnchanged(const char* folderPath);

#pragma GCC visibility pop
