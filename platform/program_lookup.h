// Where a program named in a command line is found. A process start without an application name
// looks in the program's own folder first and then on the search path, so a tool installed beside
// Vistaloom runs by its bare name.
#pragma once

#include <string>

namespace vl {

// The path to start for the name: a name with a "/" as given (absolute, or relative to the current
// folder); a bare name as the executable file of that name in the program's own folder when there
// is one; otherwise the name itself, for posix_spawnp to look up on PATH.
std::string ProgramToStart(const std::string& name);

} // namespace vl
