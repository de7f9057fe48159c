#pragma once
// The private folder for the files the network client receives: one per process, under
// the temporary folder, open to its user only.
#include <string>

namespace vistrel {

// The folder, with a closing "/". The first call (thread-safe) makes it by mkdtemp, mode
// 0700, as "vistrel-recv-<pid>-XXXXXX" under TMPDIR, or /tmp when TMPDIR is unset or
// empty (the one environment variable the library reads). Before that it removes the
// folders of that pattern that belong to this user and to a process that no longer runs;
// a link named like one is removed as a link, never followed. At a normal end of the
// process the folder goes when it is empty. A temporary folder that is missing or not a
// folder raises EInOutError, and no folder is made anywhere else.
std::string ReceivedFilesFolder();

} // namespace vistrel
