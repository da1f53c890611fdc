/// Where the resident state is kept and how it is read and replaced: a per-user folder
/// ($XDG_RUNTIME_DIR/typewarp, else /tmp/typewarp-UID) holding the state file and its lock.
#pragma once
#include "platform/staged_file.h"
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
// Takes the folder's exclusive lock (its lock file), held while lock lives; false when it cannot
// be taken. A lock file that removeStateFiles took away while this waited is no lock: false with
// stale set, and the caller opens the folder again.
bool lockStateFolder(int folder, FolderLock& lock, bool& stale);
// The stored state; a missing, unreadable or malformed state file, or one that is not the
// user's own, reads as nothing loaded.
ResidentState readStateAt(int folder);
// The state file's identity, size and times (all zero when there is none).
ResidentStamp stampStateAt(int folder);
// Replaces the state file atomically through the staged writer (mode 0600, never through a
// symbolic link); false when it could not be stored.
bool writeStateAt(int folder, const ResidentState& state);
// With nothing loaded, nothing is kept: removes the state file and, unless a typewarp-shell
// session still follows the state (its mark is locked), the lock file and the folder itself when
// nothing else is in it; the marks of sessions that ended go too. Called under the lock; true.
bool removeStateFiles(int folder);
// What the last removeStateFiles left and why, naming the folder; empty when it left nothing.
const char* stateKept();
// Marks this process as a session that follows the state, until unmarkSession or its end: a
// file in the state folder named after the process, locked while it lives.
void markSession();
void unmarkSession();

#pragma GCC visibility pop
