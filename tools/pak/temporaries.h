// The hidden temporary file that an archive is written to before it takes its name
// (hostio::Output: ".NAME.<12 hex digits>.tmp" in the folder of NAME, a link followed).
// pak create holds a lock on its own while it writes, so that a later run can tell a
// leftover of a run that was killed outright (SIGKILL, a power cut) from the file of a
// run still at work.
#pragma once

#include <string>

namespace pak {

// Removes the leftover temporary files of `archive_path` whose writer is gone; returns how
// many. Those of a pak create still writing (their lock is held) stay.
int remove_leftover_temporaries(const std::string& archive_path);

// Called once the output of `archive_path` is open: locks this process's temporary file
// of it and, until release_temporary(), makes SIGINT, SIGTERM and SIGHUP remove it before
// they end the process as they would have. Must be called before any other thread starts
// (the signals are taken by a thread of its own). Does nothing for an output written
// through (standard output, a device, a FIFO), which has no temporary file.
void guard_temporary(const std::string& archive_path);

// The temporary file has taken its name or been removed: a signal from now on only ends
// the process.
void release_temporary();

}  // namespace pak
