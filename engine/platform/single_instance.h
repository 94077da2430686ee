// One running instance per user.
//
// The first instance holds an exclusive flock on a lock file (by default
// $XDG_RUNTIME_DIR/corveline.lock) and listens on an abstract UNIX socket
// named after that file. A second instance fails to take the lock, sends
// "raise" on the socket and is told to exit. Both the lock and the abstract
// socket vanish with the process, so an instance killed with SIGKILL leaves
// nothing behind that stops the next start.
#pragma once

enum PInstanceResult {
  PInstance_First = 0,    // this process is the one instance
  PInstance_Another = 1,  // another instance runs and was asked to come forward
  PInstance_Error = 2,    // the check could not be made (logged); run anyway
};

// `lockPath` null: $XDG_RUNTIME_DIR + "/" + `name` + ".lock"; without
// XDG_RUNTIME_DIR only the abstract socket decides.
PInstanceResult PAcquireSingleInstance(const char* name, const char* lockPath = nullptr);
// Main thread, once a frame: true when another instance sent "raise" since
// the last call. The caller then calls PBringWindowToFront.
bool PPollInstanceRaise();
// Gives the lock and the socket up (tests; the process end does the same).
void PReleaseSingleInstance();
