// Starts a program that runs on its own: no shell, never waited for, and collected by the child
// drain once it ends, so that it leaves no zombie behind.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// words[0] is the program (a bare name is looked for in the program's own folder, then on PATH:
// vl::ProgramToStart), the rest its arguments. The child gets a session of its own, /dev/null as
// standard input and, when quiet, as standard output and error too; it starts in workingFolder
// unless that is empty. Its pid, or 0 when it could not be started.
pid_t SpawnDetached(const std::vector<std::string>& words, bool quiet, const std::string& workingFolder = {});
