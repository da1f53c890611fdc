/// Where the resident state is kept and how it is read and replaced: a per-user folder
/// ($XDG_RUNTIME_DIR/typewarp, else /tmp/typewarp-UID) holding the state file and its lock.
#pragma once
#include "resident/state_file.h"
#include "resident/typewarp_resident.h"

#pragma GCC visibility push(hidden)

// The state folder's path, or nullptr when it is too long.
const char* stateFolderPath();
// Opens the state folder, creating it (mode 0700) when create is set. Returns a descriptor,
// or -1 when it is missing, not a folder, a symbolic link, not owned by the user or writable
// by group or others.
int openStateFolder(bool create);
// Why the state folder, the state file or its lock was refused or could not be used since the
// last clearStateRefusal, naming it; empty when nothing was refused. A folder or state file that
// does not exist yet (under an existing runtime folder) is no refusal: nothing is stored. A state
// file whose content is damaged is none either: it reads as nothing loaded.
const char* stateRefusal();
void clearStateRefusal();
// Takes the folder's exclusive lock; returns the lock's descriptor (close it to release) or -1.
// A lock file that removeStateFiles took away while this waited is no lock: -1 with stale set,
// and the caller opens the folder again.
int lockStateFolder(int folder, bool& stale);
// The stored state; a missing, unreadable or malformed state file, or one that is not the
// user's own, reads as nothing loaded.
ResidentState readStateAt(int folder);
// The state file's identity, size and times (all zero when there is none).
ResidentStamp stampStateAt(int folder);
// Replaces the state file atomically; false when it could not be stored.
bool writeStateAt(int folder, const ResidentState& state);
// With nothing loaded, nothing is kept: removes the state file, the lock file and the folder
// itself when nothing else is in it. Called under the lock; true.
bool removeStateFiles(int folder);

#pragma GCC visibility pop
